// libFuzzer target: names and entry texts through the file list's entry grammar.
#include "fuzz/form_check.h"
#include "fuzz/fuzz_main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return relfuzz::Report(relfuzz::CheckEntry(data, size));
}
