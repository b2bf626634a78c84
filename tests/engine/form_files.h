// Small form files and pictures for the engine tests, in a temporary current directory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fit.h"
#include "engine/slot.h"

namespace emb::test {

using Bytes = std::vector<unsigned char>;

// A fresh directory, made current for the test (forms are opened by bare name), removed after.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "emb-engine-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    saved_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::filesystem::path dir_;

 private:
  std::filesystem::path saved_;
};

// Bytes that differ from their neighbours, so a stray write anywhere shows.
inline Bytes Filler(std::size_t size, unsigned seed = 7) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 37 + seed * 11 + 5);
  return bytes;
}

inline void Put16(Bytes& bytes, std::size_t at, std::uint16_t value) {
  bytes.at(at) = static_cast<unsigned char>(value & 0xFF);
  bytes.at(at + 1) = static_cast<unsigned char>(value >> 8);
}

inline std::size_t AreaBytes(int W, int H) {
  return W > 0 && H > 0 ? static_cast<std::size_t>(RowBytesFor(W)) * static_cast<std::size_t>(H) : 0;
}

// Filler, the pointer P at 264, W and H at P + 4 and P + 6, room for the bits and `after`
// more filler bytes behind them.
inline Bytes MakeForm(std::uint16_t P, std::int16_t W, std::int16_t H, std::size_t after = 40) {
  std::size_t size = std::max<std::size_t>(266, std::size_t{P} + 8 + AreaBytes(W, H) + after);
  Bytes bytes = Filler(size);
  Put16(bytes, 264, P);
  if (P != 0) {
    Put16(bytes, std::size_t{P} + 4, static_cast<std::uint16_t>(W));
    Put16(bytes, std::size_t{P} + 6, static_cast<std::uint16_t>(H));
  }
  return bytes;
}

inline void WriteBytes(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << name;
}

inline Bytes ReadBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// `bytes` with `image` laid over it from `at` on: what a paste should leave.
inline Bytes Overlaid(Bytes bytes, std::size_t at, const Bytes& image) {
  if (bytes.size() < at + image.size()) bytes.resize(at + image.size());
  std::copy(image.begin(), image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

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
      logo.bits[static_cast<std::size_t>(k) * logo.bytesPerRow + j] = static_cast<unsigned char>(k * 16 + j + 1);
  return logo;
}

inline Bytes ImageBytes(const SlotImage& image) {
  return Bytes(image.bytes.data(), image.bytes.data() + image.bytes.size());
}

}  // namespace emb::test
