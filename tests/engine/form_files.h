// Small form files and pictures for the engine tests, in a temporary current directory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fit.h"
#include "engine/slot.h"
#include "tests/support/forms.h"
#include "tests/support/temp_folder.h"

namespace emb::test {

using forms::Bytes;

// A fresh directory, made current for the test (forms are opened by bare name), removed after.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    dir_ = folder_.Root();
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    // A batch's undo journal goes into a folder of the test's own, beside the current one.
    ::setenv("XDG_STATE_HOME", (dir_.string() + "-state").c_str(), 1);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_.string() + "-state", ignored);
  }
  std::filesystem::path dir_;

 private:
  TempFolder folder_{"emb-engine"};
  std::filesystem::path saved_;
};

using forms::Filler;
using forms::Overlaid;
using forms::Put16;

inline std::size_t AreaBytes(int W, int H) { return forms::AreaBytes(W, H); }

// A whole form: filler, the pointer P at 264, W and H at P + 4 and P + 6, room for the bits
// and `after` more filler bytes behind them.
inline Bytes MakeForm(std::uint16_t P, std::int16_t W, std::int16_t H, std::size_t after = 40) {
  return forms::Form(forms::WholeFormSize(P, W, H, after), P, W, H, 7);
}

inline void WriteBytes(const std::string& name, const Bytes& bytes) {
  ASSERT_TRUE(forms::WriteFile(name, bytes)) << name;
}

inline Bytes ReadBytes(const std::string& name) { return forms::ReadFile(name); }

inline int EvenRowBytes(int width) {
  int bytes = RowBytesFor(width);
  return bytes + (bytes & 1);
}

// A black-and-white picture whose bits are numbered: byte j of row k is k * 16 + j + 1, so
// every copied byte tells where it came from.
inline LogoBitmap NumberedPicture(int width, int height) {
  LogoBitmap logo;
  logo.width = width;
  logo.height = height;
  logo.bytesPerRow = EvenRowBytes(width);
  logo.planes = 1;
  logo.bits.resize(static_cast<std::size_t>(logo.bytesPerRow) * height);
  for (int k = 0; k < height; ++k)
    for (int j = 0; j < logo.bytesPerRow; ++j)
      logo.bits[static_cast<std::size_t>(k) * logo.bytesPerRow + j] =
          static_cast<unsigned char>(k * 16 + j + 1);
  return logo;
}

inline Bytes ImageBytes(const SlotImage& image) {
  return Bytes(image.bytes.data(), image.bytes.data() + image.bytes.size());
}

}  // namespace emb::test
