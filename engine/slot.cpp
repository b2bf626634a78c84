// The logo slot of a form file, and the per-file paste or view.
#include "engine/slot.h"

#include "engine/fileio.h"

#include <utility>

namespace emb {

namespace {

std::uint16_t Word(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

OutcomeCode CloseWith(int& fd, OutcomeCode code) {
  Files().close(fd);
  fd = -1;
  return code;
}

}  // namespace

int RowBytesFor(int widthPixels) { return widthPixels / 8 + (widthPixels % 8 != 0 ? 1 : 0); }

int PreviewWidth(int B) { return B <= 0 ? 0 : (B - B % 2) * 8; }

namespace {

OutcomeCode OpenSlot(const std::string& fileName, int& fd, SlotGeometry& slot, OpenMode mode,
                     const PasteHooks* hooks) {
  fd = -1;
  slot = SlotGeometry{};
  // A name with a NUL in it would open some other file than the one named.
  if (fileName.find('\0') != std::string::npos) return ReadError;
  if (hooks != nullptr && hooks->opening != nullptr) hooks->opening(hooks->context, fileName.c_str());
  fd = mode == ForReading ? Files().openForReading(fileName.c_str())
                          : Files().open(fileName.c_str());
  if (fd < 0) {
    fd = -1;
    return ReadError;
  }
  if (hooks != nullptr && hooks->opened != nullptr) hooks->opened(hooks->context, fd);

  // How much of the pointer arrives is not examined: missing bytes stay 0.
  unsigned char pointer[2] = {0, 0};
  ReadFully(fd, pointer, 2, SlotPointerOffset);
  slot.slotPointer = Word(pointer);
  if (slot.slotPointer == 0) return CloseWith(fd, NoLogoSpace);

  const off_t record = static_cast<off_t>(slot.slotPointer);
  // W and H in one read: fewer than all four bytes means one of them is missing.
  unsigned char size[4] = {0, 0, 0, 0};
  if (ReadFully(fd, size, 4, record + 4) != 4) return CloseWith(fd, ReadError);
  slot.widthPixels = static_cast<std::int16_t>(Word(size));
  slot.rows = static_cast<std::int16_t>(Word(size + 2));
  // A negative size describes no area at all; nothing may be written for it.
  if (slot.widthPixels < 0 || slot.rows < 0) return CloseWith(fd, ReadError);
  slot.rowBytes = static_cast<std::int16_t>(RowBytesFor(slot.widthPixels));
  return SlotReady;
}

}  // namespace

OutcomeCode OpenLogoSlot(const std::string& fileName, int& fd, SlotGeometry& slot,
                         OpenMode mode) {
  return OpenSlot(fileName, fd, slot, mode, nullptr);
}

OutcomeCode ReadSlotImage(const std::string& fileName, SlotGeometry& slot, WorkMemory& bits) {
  bits.reset();
  int fd = -1;
  OutcomeCode code = OpenLogoSlot(fileName, fd, slot, ForReading);
  if (code != SlotReady) return code;
  const std::size_t size =
      static_cast<std::size_t>(slot.rowBytes) * static_cast<std::size_t>(slot.rows);
  WorkMemory area(size);
  if (!area.ok()) return CloseWith(fd, OutOfMemory);
  const off_t start = static_cast<off_t>(slot.slotPointer) + 8;
  // The file ending inside its logo area is a read error like any other.
  if (ReadFully(fd, area.data(), size, start) != size)
    return CloseWith(fd, ReadError);
  Files().close(fd);  // only read: a failing close loses nothing
  bits = std::move(area);
  return SlotReady;
}

namespace {

// The paste or view of one form. With `keep`, a form written without fault stays open there
// (for a flush of its own), and the close is the flush's business.
OutcomeCode Apply(const LogoBitmap& logo, const std::string& fileName, ApplyMode mode,
                  PreviewRoutine preview, void* context, const PasteHooks* hooks, int* keep) {
  if (keep != nullptr) *keep = -1;
  int fd = -1;
  SlotGeometry slot;
  OutcomeCode code = OpenSlot(fileName, fd, slot, ForUpdate, hooks);
  if (code != SlotReady) return code;

  SlotImage image;
  code = FitLogo(slot.rowBytes, slot.rows, logo, image);
  if (code == NotMonochrome || code == OutOfMemory) return CloseWith(fd, code);

  bool written = false;
  if (mode == Paste) {
    const off_t bits = static_cast<off_t>(slot.slotPointer) + 8;
    const int ahead = hooks != nullptr && hooks->writeAhead != nullptr
                          ? hooks->writeAhead(hooks->context, fd, fileName.c_str(), bits,
                                              image.bytes.bytes(), slot)
                          : 0;
    if (ahead == WriteTaken && keep != nullptr) {
      written = true;
    } else if (ahead != 0) {
      code = WriteError;
    } else if (WriteFully(fd, image.bytes.data(), image.bytes.size(), bits) !=
               image.bytes.size()) {
      code = WriteError;
    } else {
      written = true;
    }
  } else if (preview != nullptr) {
    preview(context, image.bytes.bytes(), slot.rowBytes, slot.rows);
  }

  if (written && keep != nullptr) {
    *keep = fd;
    return code;
  }
  // After a write, a failing close may mean the bytes were not accepted: never call it a logo.
  if (Files().close(fd) != 0 && written) code = WriteError;
  return code;
}

}  // namespace

OutcomeCode PasteIntoForm(const LogoBitmap& logo, const std::string& fileName,
                          const PasteHooks& hooks, int& keptFd) {
  return Apply(logo, fileName, Paste, nullptr, nullptr, &hooks, &keptFd);
}

OutcomeCode PasteOrView(const LogoBitmap& logo, const std::string& fileName, ApplyMode mode,
                        PreviewRoutine preview, void* context) {
  return Apply(logo, fileName, mode, preview, context, nullptr, nullptr);
}

}  // namespace emb
