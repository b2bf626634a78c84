// The fitting rule stated pixel by pixel, independently of how the engine moves bytes: the
// oracle of the engine's and the program's tests and of the fuzz model (fuzz/form_model.h),
// which the reliability tests replay.
#pragma once

#include <algorithm>
#include <cstddef>

#include "engine/fit.h"
#include "tests/support/forms.h"

namespace emb::test {

// Bytes a row of `width` pixels needs, one bit each.
inline int PackedRowBytes(int width) { return width / 8 + (width % 8 != 0); }

// Pixel (x, y) of the picture as the platform lays it out: rows of PackedRowBytes of its width
// rounded up to even (its bytesPerRow is not looked at), most significant bit leftmost, 1
// white. Bits the picture does not hold are black.
inline bool PictureWhite(const LogoBitmap& logo, int x, int y) {
  const int packed = PackedRowBytes(logo.width);
  const std::size_t rowLength = static_cast<std::size_t>(packed + (packed & 1));
  const std::size_t at = static_cast<std::size_t>(y) * rowLength + static_cast<std::size_t>(x / 8);
  if (at >= logo.bits.size()) return false;
  return ((logo.bits[at] >> (7 - x % 8)) & 1) != 0;
}

struct Fitted {
  OutcomeCode code;
  forms::Bytes image;
};

// The slot's pixel (x, y) is the picture's pixel where the picture covers it (y below the
// picture's height and the slot's H, x left of the picture's width: the byte column x / 8 is
// then inside both), and white everywhere else: to the right of the picture, also within its
// last byte, and below it. Clipped right when the picture's packed row (PackedRowBytes of its
// width) is longer than B, at the bottom when its height exceeds H. The plane count is not
// looked at: the engine turns away a picture of other than one plane before it fits anything.
inline Fitted ReferenceFit(int B, int H, const LogoBitmap& logo) {
  // White everywhere, then the picture's black pixels where it covers the slot.
  Fitted fitted{LogoPasted, forms::Bytes(static_cast<std::size_t>(B) * H, 0xFF)};
  const int coveredRows = std::min(H, logo.height), coveredColumns = std::min(8 * B, logo.width);
  for (int y = 0; y < coveredRows; ++y)
    for (int x = 0; x < coveredColumns; ++x)
      if (!PictureWhite(logo, x, y))
        fitted.image[static_cast<std::size_t>(y) * B + x / 8] &=
            static_cast<unsigned char>(~(0x80 >> (x % 8)));
  bool right = PackedRowBytes(logo.width) > B;
  bool bottom = logo.height > H;
  fitted.code = right && bottom ? ClippedRightAndBottom
                : right         ? ClippedRight
                : bottom        ? ClippedBottom
                                : LogoPasted;
  return fitted;
}

}  // namespace emb::test
