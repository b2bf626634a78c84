// The program's tests run under Qt's offscreen platform, in one application per process.
#include <cstdlib>

#include <gtest/gtest.h>

#include "ui/platform/platform.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  if (!plat::Initialize(argc, argv)) return 1;
  return RUN_ALL_TESTS();
}
