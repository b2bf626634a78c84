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
#include <sys/types.h>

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

// How a form is opened: for update (paste and view, as the program always does, so a
// write-protected form gives ReadError in both), or only to look at its logo area.
enum OpenMode : int { ForUpdate = 0, ForReading = 1 };

// The result of OpenLogoSlot and ReadSlotImage when the slot could be read. Not an outcome of
// its own: it shares the value 0 with LogoPasted, but says only that the slot was found.
inline constexpr OutcomeCode SlotReady = 0;

// Shows a fitted image of B x H bytes (view mode), with the context handed to PasteOrView.
using PreviewRoutine = void (*)(void* context, std::span<const unsigned char> image, int B, int H);

// The errno of the file call that just failed, as a form's reason: an interruption is none.
int FailedCallError();

// Writes a form's fitted bytes at `position`: true when all of them went out, else false with
// `error` the errno of the write that failed (0 for one that moved nothing).
bool WriteLogoBits(int fd, std::span<const unsigned char> bytes, off_t position, int& error);

// B from W: W / 8 truncated toward zero, plus 1 when W is not a multiple of 8.
int RowBytesFor(int widthPixels);

// The width in pixels the preview shows of a slot image of B bytes a row: B x 8, or
// (B - 1) x 8 when B is odd (the preview's rows are a whole number of 16-bit words, so the
// last byte of an odd row is not shown).
int PreviewWidth(int B);

// Opens the form named (relative to the current directory) and reads its slot. Returns SlotReady
// with `fd` open, or 1 (ReadError) or 2 (NoLogoSpace) with `fd` = -1 and the file closed.
OutcomeCode OpenLogoSlot(const std::string& fileName, int& fd, SlotGeometry& slot,
                         OpenMode mode = ForUpdate);

// Reads the slot of a form already open, leaving it open: SlotReady, NoLogoSpace or ReadError,
// with `error` the errno of a read that failed (0 when the file ended too soon).
OutcomeCode ReadSlotOf(int fd, SlotGeometry& slot, int& error);

// Reads the B x H bytes the form's logo area holds now, opening the form read-only. SlotReady
// with `slot` and `bits` filled; ReadError (also when the file ends inside the area),
// NoLogoSpace or OutOfMemory otherwise. The file is closed in every case. With `systemError`,
// the reason as for PasteOrView.
OutcomeCode ReadSlotImage(const std::string& fileName, SlotGeometry& slot, WorkMemory& bits,
                          int* systemError = nullptr);

// Called by a batch's paste just before the form is opened: where several forms are in flight,
// the batch waits here while another entry naming the same file is still being worked on.
using OpeningRoutine = void (*)(void* context, const char* fileName);

// Called by a batch's paste with the form just opened, before anything of it is read.
using OpenedRoutine = void (*)(void* context, int fd);

// Called by a batch's paste with the form open, its new bytes fitted and none of them written
// yet (the write-ahead of the undo journal): `position` is where the B x H `bytes` go. 0 to
// go on; WriteTaken when the batch has copied the bytes and writes them itself later (the form
// is then left open in `keptFd` as if written); anything else leaves the form unwritten, with
// WriteError.
inline constexpr int WriteTaken = -1;
using WriteAheadRoutine = int (*)(void* context, int fd, const char* fileName, off_t position,
                                  std::span<const unsigned char> bytes, const SlotGeometry& slot);

// What a batch's paste calls back on the way through one form; any routine may be null.
struct PasteHooks {
  OpeningRoutine opening = nullptr;
  OpenedRoutine opened = nullptr;
  WriteAheadRoutine writeAhead = nullptr;
  void* context = nullptr;
};

// The paste of one form of a batch: as PasteOrView in Paste mode, with the hooks called on the
// way. When the form got its logo (OutcomeHasLogo), its descriptor is left open in `keptFd` for
// the batch's flush, which closes it; otherwise `keptFd` is -1 and the file closed.
OutcomeCode PasteIntoForm(const LogoBitmap& logo, const std::string& fileName,
                          const PasteHooks& hooks, int& keptFd, int* systemError = nullptr);

// Opens the form, fits the picture to its slot, then writes it (Paste) or hands it with
// `context` to `preview` (View), and closes the file. The only way into the engine for a
// single file. With `systemError`: the errno of the open, read, write or close whose failure
// gave the outcome, 0 where none failed (a file that ends too soon, a write the journal
// refused, every outcome with a logo); the outcome is the same either way.
OutcomeCode PasteOrView(const LogoBitmap& logo, const std::string& fileName, ApplyMode mode,
                        PreviewRoutine preview, void* context = nullptr,
                        int* systemError = nullptr);

}  // namespace emb
