// The form file's logo slot and the per-file paste or view.
//
// A form file (.tbf) holds at offset 264 a 16-bit little-endian pointer P to its logo record;
// P = 0 means no logo area. At P + 4 and P + 6 stand the signed width W and height H; the logo
// bits follow at P + 8, B = ceil(W / 8) bytes per row, H rows back to back. Nothing else of the
// file is read or written.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "fit.h"
#include "outcome.h"

namespace emb {

inline constexpr long SlotPointerOffset = 264;

struct SlotGeometry {
  std::uint16_t slotPointer = 0;  // P
  std::int16_t widthPixels = 0;   // W
  std::int16_t rows = 0;          // H
  std::int16_t rowBytes = 0;      // B
};

enum ApplyMode : int { Paste = 0, View = 1 };

// Shows a fitted image of B x H bytes (view mode).
using PreviewRoutine = void (*)(std::span<const unsigned char> image, int B, int H);

// B from W: W / 8 truncated toward zero, plus 1 when W is not a multiple of 8.
int RowBytesFor(int widthPixels);

// Opens the form named (relative to the current directory) and reads its slot. Returns 0 with
// `fd` open, or 1 (ReadError) or 2 (NoLogoSpace) with `fd` = -1 and the file closed.
OutcomeCode OpenLogoSlot(const std::string& fileName, int& fd, SlotGeometry& slot);

// Opens the form, fits the picture to its slot, then writes it (Paste) or hands it to `preview`
// (View), and closes the file. The only way into the engine for a single file.
OutcomeCode PasteOrView(const LogoBitmap& logo, const std::string& fileName, ApplyMode mode,
                        PreviewRoutine preview);

}  // namespace emb
