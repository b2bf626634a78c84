// Fitting the clipboard picture to a form's logo area: placed top-left, padded with white,
// clipped in whole bytes, never scaled.
#pragma once

#include <vector>

#include "memory.h"
#include "outcome.h"

namespace emb {

// The picture as the platform describes it. Rows top to bottom, each padded to an even number
// of bytes, most significant bit leftmost, 1 = white, 0 = black. Plain data: no GUI in here.
struct LogoBitmap {
  int width = 0;   // pixels
  int height = 0;  // rows
  // PictureRowLength(width), as the converter sets it. FitLogo steps through the bits by the
  // width's own row length; this one describes the bits to the rest (the undo journal keeps it).
  int bytesPerRow = 0;
  // 1 exactly when the picture is black and white; 0 when it could not be had for lack of
  // memory (FitLogo then gives OutOfMemory).
  int planes = 0;
  std::vector<unsigned char> bits;
};

// The bytes of one row of a one-bit picture `width` (>= 0) pixels wide, and that rounded up to
// an even count: the platform's row length, from one row of the picture's bits to the next.
constexpr int PictureRowBytes(int width) { return width / 8 + (width % 8 != 0 ? 1 : 0); }
constexpr int PictureRowLength(int width) {
  const int bytes = PictureRowBytes(width);
  return bytes + (bytes & 1);
}

// B x H bytes, rows back to back, same bit convention. Valid after the outcomes of
// OutcomeHasLogo.
struct SlotImage {
  WorkMemory bytes;
};

// Text of the box shown when the picture is not black and white.
extern const char NotMonochromeText[];

// The routine that shows that box (owner: the main window, no caption, OK), called with the
// context it was handed in with. The engine's caller hands it in; without one the box is simply
// not shown.
using AlertRoutine = void (*)(void* context, const char* text);
void SetMonochromeAlert(AlertRoutine routine, void* context = nullptr);

// Between these two calls (one batch) the box is shown once, for the first form it refuses:
// the picture is the same for every form, and a folder of forms must not ask for an OK per
// form. Every form refused still gets NotMonochrome.
void BeginAlertBatch();
void EndAlertBatch();

// Fits the picture to an area of B bytes per row and H rows. Returns LogoPasted, a clipped
// outcome, NotMonochrome or OutOfMemory (also, without the box, for a picture of plane count 0);
// after the outcomes of OutcomeHasLogo `image` holds exactly B x H bytes.
OutcomeCode FitLogo(int B, int H, const LogoBitmap& logo, SlotImage& image);

}  // namespace emb
