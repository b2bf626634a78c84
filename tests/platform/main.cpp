// The layer's tests run with a QApplication on Qt's offscreen platform.
#include <cstdlib>

#include <gtest/gtest.h>

#include "ui/platform/platform.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();  // listing needs no display
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  plat::Initialize(argc, argv);
  return RUN_ALL_TESTS();
}
