// libFuzzer target: DOS paths and listing paths through a fake Wine prefix's drive map.
#include "fuzz/form_check.h"
#include "fuzz/fuzz_main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return relfuzz::Report(relfuzz::CheckDosPath(data, size));
}
