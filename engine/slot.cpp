// The logo slot of a form file, and the per-file paste or view.
#include "engine/slot.h"

#include "engine/fileio.h"

#include <cerrno>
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

// ReadFully and WriteFully, with `error` set to the errno of a call that failed, or 0 when a
// read found the end of the file.
std::size_t ReadAll(int fd, void* buffer, std::size_t count, off_t offset, int& error) {
  errno = 0;
  const std::size_t n = ReadFully(fd, buffer, count, offset);
  error = n == count ? 0 : FailedCallError();
  return n;
}

void Give(int* out, int error) {
  if (out != nullptr) *out = error;
}

}  // namespace

int FailedCallError() { return errno == EINTR ? 0 : errno; }

bool WriteLogoBits(int fd, std::span<const unsigned char> bytes, off_t position, int& error) {
  errno = 0;
  const bool whole = WriteFully(fd, bytes.data(), bytes.size(), position) == bytes.size();
  error = whole ? 0 : FailedCallError();
  return whole;
}

int RowBytesFor(int widthPixels) { return widthPixels / 8 + (widthPixels % 8 != 0 ? 1 : 0); }

int PreviewWidth(int B) { return B <= 0 ? 0 : (B - B % 2) * 8; }

namespace {

OutcomeCode OpenSlot(const std::string& fileName, int& fd, SlotGeometry& slot, OpenMode mode,
                     const PasteHooks* hooks, int& error) {
  fd = -1;
  slot = SlotGeometry{};
  error = 0;
  // A name with a NUL in it would open some other file than the one named.
  if (fileName.find('\0') != std::string::npos) return ReadError;
  if (hooks != nullptr && hooks->opening != nullptr)
    hooks->opening(hooks->context, fileName.c_str());
  fd = mode == ForReading ? Files().openForReading(fileName.c_str())
                          : Files().open(fileName.c_str());
  if (fd < 0) {
    error = FailedCallError();
    fd = -1;
    return ReadError;
  }
  if (hooks != nullptr && hooks->opened != nullptr) hooks->opened(hooks->context, fd);
  const OutcomeCode code = ReadSlotOf(fd, slot, error);
  return code == SlotReady ? code : CloseWith(fd, code);
}

}  // namespace

OutcomeCode ReadSlotOf(int fd, SlotGeometry& slot, int& error) {
  slot = SlotGeometry{};
  error = 0;
  // How much of the pointer arrives is not examined: missing bytes stay 0.
  unsigned char pointer[2] = {0, 0};
  ReadAll(fd, pointer, 2, SlotPointerOffset, error);
  slot.slotPointer = Word(pointer);
  if (slot.slotPointer == 0) return NoLogoSpace;

  const off_t record = static_cast<off_t>(slot.slotPointer);
  // W and H in one read: fewer than all four bytes means one of them is missing.
  unsigned char size[4] = {0, 0, 0, 0};
  if (ReadAll(fd, size, 4, record + 4, error) != 4) return ReadError;
  slot.widthPixels = static_cast<std::int16_t>(Word(size));
  slot.rows = static_cast<std::int16_t>(Word(size + 2));
  // A negative size describes no area at all; nothing may be written for it.
  if (slot.widthPixels < 0 || slot.rows < 0) return ReadError;
  slot.rowBytes = static_cast<std::int16_t>(RowBytesFor(slot.widthPixels));
  return SlotReady;
}

OutcomeCode OpenLogoSlot(const std::string& fileName, int& fd, SlotGeometry& slot, OpenMode mode) {
  int error = 0;
  return OpenSlot(fileName, fd, slot, mode, nullptr, error);
}

OutcomeCode ReadSlotImage(const std::string& fileName, SlotGeometry& slot, WorkMemory& bits,
                          int* systemError) {
  bits.reset();
  int fd = -1;
  int error = 0;
  Give(systemError, 0);
  OutcomeCode code = OpenSlot(fileName, fd, slot, ForReading, nullptr, error);
  if (code != SlotReady) {
    Give(systemError, error);
    return code;
  }
  const std::size_t size =
      static_cast<std::size_t>(slot.rowBytes) * static_cast<std::size_t>(slot.rows);
  WorkMemory area(size);
  if (!area.ok()) return CloseWith(fd, OutOfMemory);
  const off_t start = static_cast<off_t>(slot.slotPointer) + 8;
  // The file ending inside its logo area is a read error like any other.
  if (ReadAll(fd, area.data(), size, start, error) != size) {
    Give(systemError, error);
    return CloseWith(fd, ReadError);
  }
  Files().close(fd);  // only read: a failing close loses nothing
  bits = std::move(area);
  return SlotReady;
}

namespace {

// The paste or view of one form. With `keep`, a form written without fault stays open there
// (for a flush of its own), and the close is the flush's business.
// `error` gets the errno of the call that failed, 0 where none did.
OutcomeCode Apply(const LogoBitmap& logo, const std::string& fileName, ApplyMode mode,
                  PreviewRoutine preview, void* context, const PasteHooks* hooks, int* keep,
                  int& error) {
  if (keep != nullptr) *keep = -1;
  int fd = -1;
  SlotGeometry slot;
  OutcomeCode code = OpenSlot(fileName, fd, slot, ForUpdate, hooks, error);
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
      code = WriteError;  // the journal's failure, not one of this form's calls
    } else if (!WriteLogoBits(fd, image.bytes.bytes(), bits, error)) {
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
  if (Files().close(fd) != 0 && written) {
    error = FailedCallError();
    code = WriteError;
  }
  return code;
}

}  // namespace

OutcomeCode PasteIntoForm(const LogoBitmap& logo, const std::string& fileName,
                          const PasteHooks& hooks, int& keptFd, int* systemError) {
  int error = 0;
  const OutcomeCode code = Apply(logo, fileName, Paste, nullptr, nullptr, &hooks, &keptFd, error);
  Give(systemError, error);
  return code;
}

OutcomeCode PasteOrView(const LogoBitmap& logo, const std::string& fileName, ApplyMode mode,
                        PreviewRoutine preview, void* context, int* systemError) {
  int error = 0;
  const OutcomeCode code = Apply(logo, fileName, mode, preview, context, nullptr, nullptr, error);
  Give(systemError, error);
  return code;
}

}  // namespace emb
