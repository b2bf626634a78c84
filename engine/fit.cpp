// Fitting the picture to a logo area: top-left, white padding, clipping in whole bytes.
#include "engine/fit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace emb {

const char NotMonochromeText[] = "Logo must be black and white only";

namespace {

AlertRoutine monochromeAlert = nullptr;

// Copies `count` bytes of the picture's bits from `offset`; bytes the picture does not hold
// read as 0 (black), as bits the platform never delivered would.
void CopyPictureBytes(const LogoBitmap& logo, std::size_t offset, std::size_t count,
                      unsigned char* to) {
  std::size_t held = logo.bits.size() > offset ? logo.bits.size() - offset : 0;
  std::size_t copied = std::min(held, count);
  if (copied != 0) std::memcpy(to, logo.bits.data() + offset, copied);
  if (copied != count) std::memset(to + copied, 0, count - copied);
}

}  // namespace

void SetMonochromeAlert(AlertRoutine routine) { monochromeAlert = routine; }

OutcomeCode FitLogo(int B, int H, const LogoBitmap& logo, SlotImage& image) {
  image.bytes.reset();
  if (logo.planes != 1) {
    if (monochromeAlert != nullptr) monochromeAlert(NotMonochromeText);
    return NotMonochrome;
  }
  if (B < 0 || H < 0) return OutOfMemory;  // no such area can be had

  const std::size_t rowBytes = static_cast<std::size_t>(B);
  const std::size_t rows = static_cast<std::size_t>(H);
  WorkMemory slot(rowBytes * rows);
  if (!slot.ok()) return OutOfMemory;

  // Values derived from the picture, in wide integers. A negative size counts as empty.
  const std::int64_t width = std::max(logo.width, 0);
  const std::int64_t height = std::max(logo.height, 0);
  const std::int64_t r = width % 8;
  const std::int64_t pictureRowBytes = width / 8 + (r != 0 ? 1 : 0);
  const std::int64_t sourceRowLength = pictureRowBytes + (pictureRowBytes & 1);
  const unsigned char edgeMask = r != 0 ? static_cast<unsigned char>(0xFF >> r) : 0;

  OutcomeCode outcome = LogoPasted;
  std::size_t copyRows = rows;
  if (height <= H) {
    copyRows = static_cast<std::size_t>(height);
  } else {
    outcome = ClippedBottom;
  }

  unsigned char* out = slot.data();
  const std::size_t stride = static_cast<std::size_t>(sourceRowLength);
  if (pictureRowBytes <= B) {
    const std::size_t copied = static_cast<std::size_t>(pictureRowBytes);
    if (copied == rowBytes && stride == rowBytes && edgeMask == 0) {
      // Rows of the picture and of the area coincide: one copy does it.
      CopyPictureBytes(logo, 0, copyRows * rowBytes, out);
    } else {
      for (std::size_t k = 0; k < copyRows; ++k) {
        unsigned char* row = out + k * rowBytes;
        CopyPictureBytes(logo, k * stride, copied, row);
        if (copied != 0) row[copied - 1] |= edgeMask;
        std::memset(row + copied, 0xFF, rowBytes - copied);
      }
    }
  } else {
    outcome = outcome == ClippedBottom ? ClippedRightAndBottom : ClippedRight;
    for (std::size_t k = 0; k < copyRows; ++k) {
      CopyPictureBytes(logo, k * stride, rowBytes, out + k * rowBytes);
    }
  }
  std::memset(out + copyRows * rowBytes, 0xFF, (rows - copyRows) * rowBytes);

  image.bytes = std::move(slot);
  return outcome;
}

}  // namespace emb
