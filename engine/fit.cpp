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
void* monochromeContext = nullptr;

// Rows of a logo are often a handful of bytes: moves of fixed size (overlapping for the odd
// counts) are much cheaper there than calls of memcpy and memset.
template <class Word>
void MoveWord(unsigned char* to, const unsigned char* from) {
  Word word;
  std::memcpy(&word, from, sizeof word);
  std::memcpy(to, &word, sizeof word);
}

void CopyBytes(unsigned char* to, const unsigned char* from, std::size_t count) {
  if (count >= 16) {
    std::memcpy(to, from, count);
  } else if (count >= 8) {
    MoveWord<std::uint64_t>(to, from);
    MoveWord<std::uint64_t>(to + count - 8, from + count - 8);
  } else if (count >= 4) {
    MoveWord<std::uint32_t>(to, from);
    MoveWord<std::uint32_t>(to + count - 4, from + count - 4);
  } else if (count >= 2) {
    MoveWord<std::uint16_t>(to, from);
    MoveWord<std::uint16_t>(to + count - 2, from + count - 2);
  } else if (count == 1) {
    *to = *from;
  }
}

void FillWhite(unsigned char* to, std::size_t count) {
  static const unsigned char white[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  if (count >= 16) {
    std::memset(to, 0xFF, count);
  } else {
    CopyBytes(to, white, count);
  }
}

// Copies `count` bytes of the picture's bits from `offset`; bytes the picture does not hold
// read as 0 (black), as bits the platform never delivered would.
void CopyPictureBytes(const LogoBitmap& logo, std::size_t offset, std::size_t count,
                      unsigned char* to) {
  std::size_t held = logo.bits.size() > offset ? logo.bits.size() - offset : 0;
  std::size_t copied = std::min(held, count);
  if (copied != 0) CopyBytes(to, logo.bits.data() + offset, copied);
  if (copied != count) std::memset(to + copied, 0, count - copied);
}

bool alertBatch = false;  // a batch runs ...
bool alertShown = false;  // ... and has shown its box

}  // namespace

void BeginAlertBatch() {
  alertBatch = true;
  alertShown = false;
}

void EndAlertBatch() { alertBatch = false; }

void SetMonochromeAlert(AlertRoutine routine, void* context) {
  monochromeAlert = routine;
  monochromeContext = context;
}

OutcomeCode FitLogo(int B, int H, const LogoBitmap& logo, SlotImage& image) {
  image.bytes.reset();
  if (logo.planes == 0) return OutOfMemory;  // the picture itself could not be had
  if (logo.planes != 1) {
    if (monochromeAlert != nullptr && !(alertBatch && alertShown)) {
      alertShown = true;
      monochromeAlert(monochromeContext, NotMonochromeText);
    }
    return NotMonochrome;
  }
  if (B < 0 || H < 0) return OutOfMemory;  // no such area can be had

  const std::size_t rowBytes = static_cast<std::size_t>(B);
  const std::size_t rows = static_cast<std::size_t>(H);
  WorkMemory slot(rowBytes * rows);
  if (!slot.ok()) return OutOfMemory;

  // Values derived from the picture. A negative size counts as empty.
  const int width = std::max(logo.width, 0);
  const std::int64_t height = std::max(logo.height, 0);
  const int r = width % 8;
  const std::int64_t pictureRowBytes = PictureRowBytes(width);
  const std::int64_t sourceRowLength = PictureRowLength(width);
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
    if (stride == rowBytes) {
      // Source rows are as long as the area's: one copy, then the right edge of each row (the
      // edge mask, and white over a padding byte that came along).
      CopyPictureBytes(logo, 0, copyRows * rowBytes, out);
      if (edgeMask != 0 || copied != rowBytes) {
        for (std::size_t k = 0; k < copyRows; ++k) {
          unsigned char* row = out + k * rowBytes;
          row[copied - 1] |= edgeMask;
          FillWhite(row + copied, rowBytes - copied);
        }
      }
    } else {
      for (std::size_t k = 0; k < copyRows; ++k) {
        unsigned char* row = out + k * rowBytes;
        CopyPictureBytes(logo, k * stride, copied, row);
        if (copied != 0) row[copied - 1] |= edgeMask;
        FillWhite(row + copied, rowBytes - copied);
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
