// Journal harness: the input as an undo journal, read and applied by Undo over a few real files
// in a temporary folder, which must keep every byte outside their logo areas.
//
// Input: byte 0 holds flags (bit 0: the forms hold the picture pasted, else their own bytes;
// bit 1: after the picture, the rest is the journal's bytes as they stand), then the picture
// (u8 width, u8 height, u8 planes). Otherwise the rest describes a journal that the format's
// own encoder writes, so that its checksums hold: u8 form count (up to 6), then per form u8
// flags, u8 file, i8 position change, i8 B change, i8 H change, i8 size change, u8 old length,
// then u8 end flags, u16 place and u8 mask of one byte flipped in the whole (mask 0: none), and
// any bytes left go after it. A form's flags: 1 device and inode from the input, 2 a huge area,
// 4 old bytes from the input, 8 a digest that fits nothing, 16 a relative path, 32 the old bytes
// of the form before, 64 the digest of the bytes at the area now.
// Files: A.TBF (its area within it), B.TBF (its area runs past its end), NOFORM (no logo area),
// LINK.TBF (our link to A.TBF), and a name that is no file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/digest.h"
#include "engine/fileio.h"
#include "engine/journal_format.h"
#include "engine/journal_result.h"
#include "engine/slot.h"
#include "engine/undo.h"
#include "fuzz/form_check.h"

namespace relfuzz {
namespace {

using Bytes = std::vector<unsigned char>;

// A file of the folder and what it holds before each run.
struct Planted {
  const char* name;
  Bytes original;
  std::uint64_t position = 0;  // of the logo area; 0 for a file with none
  std::uint32_t B = 0, H = 0;
};

// A form: filler numbered by place, P at 264, W and H at P + 4, `size` bytes in all.
Bytes Form(std::size_t size, unsigned P, int W, int H) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
  auto put = [&bytes](std::size_t at, unsigned value) {
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
  };
  put(264, P);
  put(P + 4, static_cast<unsigned>(W));
  put(P + 6, static_cast<unsigned>(H));
  return bytes;
}

std::string folder;
std::vector<Planted> files;

bool WriteAll(const std::string& path, const Bytes& bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && whole;
}

Bytes ReadAll(const std::string& path) {
  Bytes bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  unsigned char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  ::close(fd);
  return bytes;
}

void RemoveFolder() {
  for (const Planted& file : files) ::unlink((folder + "/" + file.name).c_str());
  for (const char* name : {"LINK.TBF", "J.jrnl"}) ::unlink((folder + "/" + name).c_str());
  if (!folder.empty()) ::rmdir(folder.c_str());
}

// The folder, made once per process; false when it could not be.
bool Folder() {
  if (!folder.empty()) return true;
  const char* base = std::getenv("TMPDIR");
  std::string root = std::string(base && *base ? base : "/tmp") + "/emblazer-journal-XXXXXX";
  if (!::mkdtemp(root.data())) return false;
  folder = root;
  std::atexit(RemoveFolder);
  Bytes b = Form(300, 280, 24, 4);  // area 288..300: past the end at 296
  b.resize(296);
  files = {{"A.TBF", Form(340, 300, 20, 10), 308, 3, 10},
           {"B.TBF", b, 288, 3, 4},
           {"NOFORM", Bytes(300, 0x5A)}};
  return ::symlink("A.TBF", (folder + "/LINK.TBF").c_str()) == 0;
}

struct Input {
  const std::uint8_t* at;
  std::size_t left;
  std::uint8_t U8() {
    if (left == 0) return 0;
    --left;
    return *at++;
  }
  int S8() { return static_cast<std::int8_t>(U8()); }
};

emb::LogoBitmap Picture(Input& in) {
  emb::LogoBitmap logo;
  logo.width = in.U8() % 64;
  logo.height = in.U8() % 32;
  logo.bytesPerRow = emb::PictureRowLength(logo.width);
  const std::uint8_t planes = in.U8();
  logo.planes = planes < 250 ? 1 : planes - 250;
  logo.bits.resize(static_cast<std::size_t>(logo.bytesPerRow) * logo.height);
  for (std::size_t i = 0; i < logo.bits.size(); ++i)
    logo.bits[i] = static_cast<unsigned char>(i * 37);
  return logo;
}

// The journal the structured part of the input describes.
Bytes Structured(Input& in, const emb::LogoBitmap& logo) {
  Bytes whole, record;
  emb::EncodeHead(whole);
  emb::EncodeBatch(record, 1, folder, logo);
  whole.insert(whole.end(), record.begin(), record.end());
  const int count = in.U8() % 7;
  std::vector<Bytes> olds(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::uint8_t flags = in.U8();
    const std::uint8_t which = in.U8() % 5;
    const Planted& file = files[which < 3 ? which : 0];
    const std::string name = which < 3 ? file.name : which == 3 ? "LINK.TBF" : "GONE.TBF";
    emb::FormRecord form;
    struct stat st {};
    if (::stat((folder + "/" + name).c_str(), &st) == 0 && (flags & 1) == 0)
      form.device = st.st_dev, form.inode = st.st_ino;
    else
      form.device = in.U8(), form.inode = in.U8();
    form.position = file.position + static_cast<std::uint64_t>(in.S8());
    form.rowBytes = file.B + static_cast<std::uint32_t>(in.S8());
    form.rows = file.H + static_cast<std::uint32_t>(in.S8());
    if (flags & 2) form.rowBytes = 0xFFFFFFFFu - form.rowBytes, form.rows <<= 16;
    form.sizeBefore = file.original.size() + static_cast<std::uint64_t>(in.S8());
    // The old bytes: the file's own at the record's place, or bytes of the input.
    Bytes& old = olds[static_cast<std::size_t>(i)];
    const std::size_t length = in.U8();
    for (std::size_t k = 0; k < length; ++k) {
      const std::uint64_t at = form.position + k;
      old.push_back((flags & 4) == 0 && at < file.original.size() ? file.original[at] : in.U8());
    }
    form.old = old;
    // The digest: of the bytes the file holds at the record's area now, of the picture fitted
    // to that area, or none that fits.
    emb::SlotImage image;
    const Bytes now = ReadAll(folder + "/" + name);
    const std::uint64_t area = std::uint64_t{form.rowBytes} * form.rows;
    if ((flags & 64) != 0) {
      if (form.position <= now.size() && area <= now.size() - form.position)
        form.digest = emb::Sha256({now.data() + form.position, static_cast<std::size_t>(area)});
    } else if ((flags & 8) == 0 && form.rowBytes <= 0x7FFF && form.rows <= 0x7FFF &&
               emb::OutcomeHasLogo(emb::FitLogo(static_cast<int>(form.rowBytes),
                                                static_cast<int>(form.rows), logo, image)))
      form.digest = emb::Sha256(image.bytes.bytes());
    form.path = (flags & 16) != 0 ? "relative" : folder + "/" + name;
    form.name = name;
    const bool sameOld = (flags & 32) != 0 && i > 0;
    if (sameOld) form.old = olds[static_cast<std::size_t>(i - 1)];
    emb::EncodeForm(record, form, sameOld);
    whole.insert(whole.end(), record.begin(), record.end());
  }
  const std::uint8_t end = in.U8();
  if ((end & 1) == 0) {
    emb::EncodeEnd(record, static_cast<std::uint32_t>(count + ((end & 2) != 0 ? 1 : 0)));
    whole.insert(whole.end(), record.begin(), record.end());
  }
  const std::size_t place = in.U8() | std::size_t{in.U8()} << 8;
  const std::uint8_t mask = in.U8();
  if (mask != 0 && !whole.empty()) whole[place % whole.size()] ^= mask;
  whole.insert(whole.end(), in.at, in.at + in.left);
  return whole;
}

// What Undo may have done to `file` (its bytes `before`, `after`): changed bytes only inside
// the logo area its file describes, grown or cut only within that area.
std::string KeptOutsideItsArea(const Planted& file, const Bytes& before, const Bytes& after) {
  const std::string name = file.name;
  if (file.position == 0) return after == before ? "" : name + " changed, having no logo area";
  const std::size_t start = file.position, end = start + std::size_t{file.B} * file.H;
  const std::size_t longer = std::max(after.size(), before.size());
  if (after.size() != before.size() &&
      (longer > end || std::min(after.size(), before.size()) < start))
    return name + " grown or cut outside its logo area";
  for (std::size_t i = 0; i < std::min(after.size(), before.size()); ++i)
    if ((i < start || i >= end) && after[i] != before[i])
      return name + " changed outside its logo area";
  return "";
}

}  // namespace

std::string CheckJournal(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return "";
  if (!Folder()) return "the folder could not be made";
  Input in{data + 1, size - 1};
  const std::uint8_t flags = data[0];
  const emb::LogoBitmap picture = Picture(in);
  std::vector<Bytes> before;
  for (const Planted& file : files) {
    const std::string path = folder + "/" + file.name;
    if (!WriteAll(path, file.original, 0644)) return "a file could not be written";
    if ((flags & 1) != 0) emb::PasteOrView(picture, path, emb::Paste, nullptr);
    before.push_back(ReadAll(path));
  }
  const Bytes journal = (flags & 2) != 0 ? Bytes(in.at, in.at + in.left) : Structured(in, picture);
  const std::string path = folder + "/J.jrnl";
  if (!WriteAll(path, journal, 0600) || ::chmod(path.c_str(), 0600) != 0)
    return "the journal could not be written";

  const int freeFd = ::dup(0);
  ::close(freeFd);
  emb::Report report;
  emb::UndoForms forms;
  const int result = emb::UndoBatch(report, forms, path);
  const std::vector<emb::UndoCode>& codes = forms.codes;
  const int freeAfter = ::dup(0);
  ::close(freeAfter);
  if (freeAfter != freeFd) return "a file left open";

  if (result != emb::JournalOk) {
    if (!report.Empty() || !codes.empty()) return "lines for a journal not applied";
  } else {
    std::string_view text = report.Text();
    for (emb::UndoCode code : codes) {
      const std::size_t line = text.find("\r\n");
      if (line == std::string_view::npos || code < 0 || code >= emb::UndoCodeCount ||
          !text.substr(0, line).ends_with(emb::UndoMessages[code]))
        return "a line that is not its code's";
      text.remove_prefix(line + 2);
    }
    // A journal that ends in damage says so in one more line, which has no code.
    if (forms.endsInDamage) {
      const std::string_view damaged = emb::JournalResultText(emb::JournalTailDamaged);
      if (text != std::string(damaged) + "\r\n") return "no line for a journal that ends in damage";
      text = {};
    }
    if (!text.empty()) return "more lines than codes";
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string problem =
        KeptOutsideItsArea(files[i], before[i], ReadAll(folder + "/" + files[i].name));
    if (!problem.empty()) return problem;
  }
  if (ReadAll(path) != journal) return "the journal changed";
  return "";
}

}  // namespace relfuzz
