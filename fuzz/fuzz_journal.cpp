// libFuzzer target: undo journals read and applied over a few real files.
#include "fuzz/form_check.h"
#include "fuzz/fuzz_main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return relfuzz::Report(relfuzz::CheckJournal(data, size));
}
