// The fitting rule stated pixel by pixel, independently of how the engine moves bytes.
#pragma once

#include <algorithm>

#include "form_files.h"

namespace emb::test {

// Pixel (x, y) of the picture as the platform lays it out: rows ceil(width / 8) bytes rounded
// up to even, most significant bit leftmost, 1 white. Bits the picture does not hold are black.
inline bool PictureWhite(const LogoBitmap& logo, int x, int y) {
  std::size_t rowLength = static_cast<std::size_t>(EvenRowBytes(logo.width));
  std::size_t at = static_cast<std::size_t>(y) * rowLength + static_cast<std::size_t>(x / 8);
  if (at >= logo.bits.size()) return false;
  return ((logo.bits[at] >> (7 - x % 8)) & 1) != 0;
}

struct Fitted {
  OutcomeCode code;
  Bytes image;
};

// The slot's pixel (x, y) is the picture's pixel where the picture covers it (y below the
// picture's height and the slot's H, x left of the picture's width: the byte column x / 8 is
// then inside both), and white everywhere else: to the right of the picture, also within its
// last byte, and below it. Clipped right when the picture's bytes per row exceed B, at the
// bottom when its height exceeds H.
inline Fitted ReferenceFit(int B, int H, const LogoBitmap& logo) {
  Fitted fitted{LogoPasted, Bytes(static_cast<std::size_t>(B) * H, 0)};
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < 8 * B; ++x) {
      bool covered = y < logo.height && x < logo.width;
      bool white = covered ? PictureWhite(logo, x, y) : true;
      if (white) fitted.image[static_cast<std::size_t>(y) * B + x / 8] |= 0x80 >> (x % 8);
    }
  }
  bool right = RowBytesFor(logo.width) > B;
  bool bottom = logo.height > H;
  fitted.code = right && bottom ? ClippedRightAndBottom
                : right         ? ClippedRight
                : bottom        ? ClippedBottom
                                : LogoPasted;
  return fitted;
}

}  // namespace emb::test
