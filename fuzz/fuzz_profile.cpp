// libFuzzer target: profile text through the profile reader.
#include "fuzz/form_check.h"
#include "fuzz/fuzz_main.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return relfuzz::Report(relfuzz::CheckProfile(data, size));
}
