// The layer's tests run with a QApplication on Qt's offscreen platform.
#include <cstdlib>

#include <gtest/gtest.h>

#include "ui/platform/platform.h"

// Under the leak checker: font configuration keeps caches it never frees; they are not ours.
extern "C" __attribute__((used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // listing needs no display
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  plat::Initialize(argc, argv);
  return RUN_ALL_TESTS();
}
