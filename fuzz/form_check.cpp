// Form harness: one input is a header, the picture's bits and the form file's bytes.
//
//   byte 0   bits 0-1 what to run (0 paste, 1 view, 2 and 3 batch); bit 2 sparse form;
//            bit 3 "all" for the batch; bits 4-7 which batch entries are selected
//   byte 1-2 picture width (10 bits)     byte 3 picture height
//   byte 4   planes: 0xFn gives n planes, anything else 1; 0xEn: the bits stop where the
//            input's picture bytes do, as when the platform delivers fewer than it described
//   byte 5-6 number of picture bytes that follow (the rest of the picture is black)
//   then the form file. A sparse form takes its first 266 bytes from the input, then filler up to
//   the slot pointer, then the remaining input bytes at the pointer: a short input so reaches
//   records anywhere in the first 64 KiB.
#include "fuzz/form_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <vector>

#include "engine/batch.h"
#include "engine/slot.h"
#include "engine/state_folder.h"
#include "fuzz/form_model.h"
#include "tests/support/engine_faults.h"

namespace relfuzz {
namespace {

using emb::faults::EngineFaults;
using emb::faults::Kind;
using relmodel::Bytes;

constexpr long AreaCap = 1 << 18;  // larger areas are left to the hostile-input tests

int alerts = 0;
int previews = 0;
int previewB = 0, previewH = 0;
Bytes previewImage;

void CountAlert(void*, const char*) { ++alerts; }

// The batch's flushes, counted instead of made: a flush per input would only wear the disk.
// They come from the batch's flush threads.
std::atomic<int> flushes{0};
int CountFlush(int) { return ++flushes, 0; }

// The flushes of a batch's undo journal that changed a form: the new file and its folder when
// the first form is recorded, the file once more at the end; between them, before each later
// form's write, at most one to make its record durable (the forms in flight may share one).
constexpr int JournalFlushes = 3;

void Capture(void*, std::span<const unsigned char> image, int B, int H) {
  ++previews;
  previewB = B;
  previewH = H;
  previewImage.assign(image.begin(), image.end());
}

bool WriteFile(const char* name, const Bytes& bytes) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && ok;
}

Bytes ReadFile(const char* name) {
  Bytes out;
  int fd = ::open(name, O_RDONLY);
  if (fd < 0) return out;
  unsigned char chunk[65536];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) out.insert(out.end(), chunk, chunk + n);
  ::close(fd);
  return out;
}

unsigned char Filler(std::size_t i) { return static_cast<unsigned char>(i * 7 + 3); }

Bytes SparseForm(const std::uint8_t* p, std::size_t n) {
  std::size_t head = std::min<std::size_t>(n, 266);
  Bytes f(p, p + head);
  for (std::size_t i = head; i < 266; ++i) f.push_back(Filler(i));
  std::size_t P = f[264] | (f[265] << 8);
  std::size_t at = std::max<std::size_t>(P, 266);
  for (std::size_t i = f.size(); i < at; ++i) f.push_back(Filler(i));
  Bytes rest(p + head, p + n);
  if (f.size() < at + rest.size()) f.resize(at + rest.size());
  std::copy(rest.begin(), rest.end(), f.begin() + at);
  return f;
}

// Runs the engine after the model; the caller has checked the area sizes.
std::string CheckSingle(EngineFaults& watch, const Bytes& form, const emb::LogoBitmap& logo,
                        bool paste, const relmodel::Expected& e) {
  if (!WriteFile("FORM.TBF", form)) return "";  // the scratch disk, not the engine
  previews = 0;
  int code = emb::PasteOrView(logo, "FORM.TBF", paste ? emb::Paste : emb::View, Capture);
  Bytes now = ReadFile("FORM.TBF");
  if (code != e.code)
    return ("outcome " + std::to_string(code) + ", expected " + std::to_string(e.code));
  if (alerts != (e.Alerts(logo) ? 1 : 0)) return ("alert count");
  if (paste) {
    if (now != e.after) return ("paste: file bytes differ from the model");
    if (previews != 0) return ("paste called the preview");
  } else {
    if (now != form) return ("view changed the file");
    if (watch.Calls(Kind::Write) != 0) return ("view wrote");
    bool shown = e.code == 0 || e.code >= 6;
    if (previews != (shown ? 1 : 0)) return ("preview count");
    if (shown && (previewB != e.B || previewH != e.H || previewImage != e.image))
      return ("preview image differs from the model");
  }
  return "";
}

std::string CheckBatch(EngineFaults& watch, const Bytes& form, const emb::LogoBitmap& logo,
                       unsigned flags) {
  bool all = flags & 0x08;
  std::vector<emb::ListEntry> entries = {
      {"[..]", bool(flags & 0x10)},       {"FORM.TBF", bool(flags & 0x20)},
      {"[-c-]", bool(flags & 0x10)},      {"MISSING.TBF", bool(flags & 0x40)},
      {"./[ODD.TBF", bool(flags & 0x80)}, {"[SUB]", bool(flags & 0x40)},
      {"FORM.TBF", bool(flags & 0x80)},
  };
  // The model, file by file in list order (a second paste sees the first one's bytes).
  Bytes modelForm = form, modelOdd = form;
  std::string expected;
  int expectedAlerts = 0, expectedOpens = 0;
  int logos = 0;
  for (const auto& entry : entries) {
    if (!(all || entry.selected) || entry.text[0] == '[') continue;
    ++expectedOpens;
    int code = 1;
    if (entry.text != "MISSING.TBF") {
      Bytes& f = entry.text == "FORM.TBF" ? modelForm : modelOdd;
      relmodel::Expected e = relmodel::Model(f, logo, true, AreaCap);
      if (e.areaLength > AreaCap) return "";
      code = e.code;
      logos += code == 0 || code >= 6 ? 1 : 0;
      if (e.Alerts(logo)) expectedAlerts = 1;  // the box comes once per batch
      f = e.after;
    }
    expected += emb::test::ReportLine(entry.text, code);
  }
  ::unlink("MISSING.TBF");
  if (!WriteFile("FORM.TBF", form) || !WriteFile("[ODD.TBF", form)) return "";
  emb::Report report;
  int result = emb::BatchPaste(entries, all, logo, report);
  if (result != emb::BatchDone) return ("batch gave " + std::to_string(result));
  if (std::string(report.Text()) != expected) return ("report text differs");
  if (alerts != expectedAlerts) return ("alert count in batch");
  const int least = logos + (logos > 0 ? JournalFlushes : 0);
  if (flushes < least || flushes > least + std::max(logos - 1, 0))
    return ("one flush for each form that got a logo, and the journal's");
  if (watch.Calls(Kind::Open) != expectedOpens) return ("files opened in batch");
  if (ReadFile("FORM.TBF") != modelForm || ReadFile("[ODD.TBF") != modelOdd)
    return ("batch: file bytes differ from the model");
  if (::access("MISSING.TBF", F_OK) == 0) return ("batch created a missing file");
  return "";
}

}  // namespace

std::string CheckForm(const std::uint8_t* data, std::size_t size) {
  if (size < 7) return "";
  unsigned flags = data[0];
  emb::LogoBitmap logo;
  logo.width = data[1] | ((data[2] & 3) << 8);
  logo.height = data[3];
  logo.planes = (data[4] & 0xF0) == 0xF0 ? (data[4] & 0x0F) : 1;
  logo.bytesPerRow = (relmodel::RowBytes(logo.width) + 1) / 2 * 2;
  std::size_t given = std::min<std::size_t>(data[5] | (data[6] << 8), size - 7);
  logo.bits.assign(static_cast<std::size_t>(logo.bytesPerRow) * logo.height, 0);
  std::copy_n(data + 7, std::min(given, logo.bits.size()), logo.bits.begin());
  if ((data[4] & 0xF0) == 0xE0 && given < logo.bits.size()) logo.bits.resize(given);
  const std::uint8_t* formBytes = data + 7 + given;
  std::size_t formSize = size - 7 - given;
  Bytes form =
      (flags & 4) ? SparseForm(formBytes, formSize) : Bytes(formBytes, formBytes + formSize);

  emb::SetMonochromeAlert(CountAlert);
  alerts = 0;
  std::string problem;
  flushes = 0;
  emb::Files().flushDescriptor = CountFlush;
  // The batches' undo journals go into a folder of the run's own, removed when the run ends.
  static const bool stateSet = [] {
    static char folder[] = "/tmp/emb-fuzz-state-XXXXXX";
    if (::mkdtemp(folder) == nullptr) return false;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    // Made here, so that no batch's flushes include the ones of making it.
    return ::setenv("XDG_STATE_HOME", folder, 1) == 0 && emb::MakeStateFolder(emb::StateFolder());
  }();
  (void)stateSet;
  flushes = 0;
  {
    EngineFaults watch;  // no faults: it counts the calls, the open files and the blocks held
    int what = flags & 3;
    if (what >= 2) {
      problem = CheckBatch(watch, form, logo, flags);
    } else {
      relmodel::Expected e = relmodel::Model(form, logo, what == 0, AreaCap);
      if (e.areaLength <= AreaCap) problem = CheckSingle(watch, form, logo, what == 0, e);
    }
    if (problem.empty() && watch.OpenFiles() != 0) problem = "a form was left open";
    if (problem.empty() && watch.BlocksHeld() != 0) problem = "work memory was not released";
    if (problem.empty() && what < 2 && flushes != 0) problem = "a single paste or view flushed";
  }
  emb::RestoreDefaultSeams();
  return problem;
}

}  // namespace relfuzz
