// Form files for the tests, the fuzz harness and the benchmarks: one builder of their bytes and
// plain whole-file reading and writing. Standard C++ only, no test framework.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace forms {

using Bytes = std::vector<unsigned char>;

inline constexpr std::size_t PointerOffset = 264;

// Bytes that differ from their neighbours, so that a stray write anywhere shows; another seed
// gives other bytes.
inline Bytes Filler(std::size_t size, unsigned seed = 0) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<unsigned char>(i * 37 + seed * 11 + 5);
  return bytes;
}

// A little-endian word at `at`; a byte that falls beyond the end is left out.
inline void Put16(Bytes& bytes, std::size_t at, unsigned value) {
  if (at < bytes.size()) bytes[at] = static_cast<unsigned char>(value & 0xFF);
  if (at + 1 < bytes.size()) bytes[at + 1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

// B x H of a logo area W pixels wide and H rows high (0 unless both are positive).
inline std::size_t AreaBytes(int W, int H) {
  if (W <= 0 || H <= 0) return 0;
  return static_cast<std::size_t>(W / 8 + (W % 8 != 0)) * static_cast<std::size_t>(H);
}

// `size` bytes of filler with the slot pointer P at 264 and, when P is not 0, the width W and
// height H at P + 4 and P + 6. Whatever of them lies beyond `size` is cut off, so short and
// truncated forms come from the same builder.
inline Bytes Form(std::size_t size, unsigned P, int W, int H, unsigned seed = 0) {
  Bytes bytes = Filler(size, seed);
  Put16(bytes, PointerOffset, P);
  if (P != 0) {
    Put16(bytes, std::size_t{P} + 4, static_cast<unsigned>(W) & 0xFFFF);
    Put16(bytes, std::size_t{P} + 6, static_cast<unsigned>(H) & 0xFFFF);
  }
  return bytes;
}

// The size of a whole form: the pointer, the record, the logo bits and `after` bytes behind
// them.
inline std::size_t WholeFormSize(unsigned P, int W, int H, std::size_t after) {
  return std::max<std::size_t>(PointerOffset + 2, std::size_t{P} + 8 + AreaBytes(W, H) + after);
}

// `bytes` with `image` laid over it from `at` on: what a paste leaves.
inline Bytes Overlaid(Bytes bytes, std::size_t at, const Bytes& image) {
  if (bytes.size() < at + image.size()) bytes.resize(at + image.size());
  std::copy(image.begin(), image.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

inline bool WriteFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out.good();
}

// The whole file; empty when it cannot be read.
inline Bytes ReadFile(const std::string& path) {
  Bytes bytes;
  std::ifstream in(path, std::ios::binary);
  char chunk[1 << 16];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    bytes.insert(bytes.end(), chunk, chunk + in.gcount());
  return bytes;
}

}  // namespace forms
