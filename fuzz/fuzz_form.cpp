// libFuzzer target: form file and picture through PasteOrView and BatchPaste.
#include "fuzz/form_check.h"
#include "fuzz/fuzz_main.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  relfuzz::EnterScratch();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return relfuzz::Report(relfuzz::CheckForm(data, size));
}
