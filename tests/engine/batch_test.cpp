// Batch paste over real files: which entries, in what order, and the report's exact lines.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/batch.h"
#include "engine/group_sync.h"
#include "engine/open_files.h"
#include "engine/fileio.h"
#include "engine/journal.h"
#include "engine/undo.h"
#include "tests/support/engine_faults.h"
#include "tests/support/stop_at_open.h"
#include "tests/support/fit_reference.h"
#include "tests/support/report_lines.h"
#include "tests/support/slow_files.h"
#include "form_files.h"

namespace emb::test {
namespace {

using faults::Kind;

std::string Line(std::string name, OutcomeCode code) {
  name.resize(std::max<std::size_t>(name.size() + 1, 15), ' ');  // ASCII names
  return name + OutcomeMessages[code] + "\r\n";
}

class BatchTest : public TempDirTest {
 protected:
  // A form with an area of W = 20, H = 10 at P = 300, or one without a logo area.
  void Form(const std::string& name, bool withSlot = true) {
    Bytes bytes = withSlot ? MakeForm(300, 20, 10) : MakeForm(0, 0, 0);
    WriteBytes(name, bytes);
    forms_.push_back({name, bytes});
  }
  bool Untouched(const std::string& name) const {
    for (const auto& f : forms_)
      if (f.name == name) return ReadBytes(name) == f.bytes;
    return false;
  }
  bool Pasted(const std::string& name, const LogoBitmap& logo) const {
    for (const auto& f : forms_)
      if (f.name == name)
        return ReadBytes(name) == Overlaid(f.bytes, 308, ReferenceFit(3, 10, logo).image);
    return false;
  }
  struct Made {
    std::string name;
    Bytes bytes;
  };
  std::vector<Made> forms_;
  LogoBitmap logo_ = NumberedPicture(16, 4);
};

TEST_F(BatchTest, AllOrSelectedFileEntriesInListOrder) {
  Form("B.TBF");
  Form("A.TBF");
  Form("NOSLOT.TBF", false);
  Form("C.TBF");
  ASSERT_EQ(mkdir("SUB", 0755), 0);
  const std::vector<ListEntry> entries = {
      {"[..]", true},        {"[-c-]", false}, {"B.TBF", false},     {"[SUB]", true},
      {"MISSING.TBF", true}, {"A.TBF", true},  {"NOSLOT.TBF", true}, {"C.TBF", false},
  };
  {
    faults::EngineFaults counting;
    Report report;
    ASSERT_EQ(BatchPaste(entries, false, logo_, report), BatchDone);
    EXPECT_EQ(report.Text(), Line("MISSING.TBF", ReadError) + Line("A.TBF", LogoPasted) +
                                 Line("NOSLOT.TBF", NoLogoSpace));
    EXPECT_EQ(counting.Calls(Kind::Open), 3);
    EXPECT_EQ(counting.OpenFiles(), 0);
    EXPECT_TRUE(Pasted("A.TBF", logo_));
    EXPECT_TRUE(Untouched("B.TBF") && Untouched("C.TBF") && Untouched("NOSLOT.TBF"));
  }
  {
    faults::EngineFaults counting;
    Report report;
    ASSERT_EQ(BatchPaste(entries, true, logo_, report), BatchDone);
    EXPECT_EQ(report.Text(), Line("B.TBF", LogoPasted) + Line("MISSING.TBF", ReadError) +
                                 Line("A.TBF", LogoPasted) + Line("NOSLOT.TBF", NoLogoSpace) +
                                 Line("C.TBF", LogoPasted));
    EXPECT_EQ(counting.Calls(Kind::Open), 5);
    EXPECT_EQ(counting.OpenFiles(), 0);
    EXPECT_TRUE(Pasted("B.TBF", logo_) && Pasted("C.TBF", logo_));
  }
}

TEST_F(BatchTest, NothingToDoGivesAnEmptyReportAndTouchesNoFile) {
  Form("A.TBF");
  const std::vector<ListEntry> none = {{"A.TBF", false}, {"[SUB]", false}};
  const std::vector<ListEntry> brackets = {{"[..]", true}, {"[SUB]", true}, {"[-a-]", true}};
  struct Case {
    const char* label;
    std::vector<ListEntry> entries;
    bool all;
  } cases[] = {
      {"empty list", {}, true},
      {"nothing selected", none, false},
      {"only directories and drives", brackets, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    faults::EngineFaults counting;
    Report report;
    EXPECT_EQ(BatchPaste(c.entries, c.all, logo_, report), BatchDone);
    EXPECT_TRUE(report.Empty());
    EXPECT_EQ(counting.Calls(Kind::Open), 0);
    EXPECT_EQ(counting.Calls(Kind::Take), 0) << "an empty walk reserves nothing";
    EXPECT_EQ(counting.Calls(Kind::Flush), 0);
  }
  EXPECT_TRUE(Untouched("A.TBF"));
}

TEST_F(BatchTest, FiveFilesTwoWithoutLogoArea) {
  std::vector<ListEntry> entries;
  std::string expected;
  for (int i = 0; i < 5; ++i) {
    std::string name = "FORM" + std::to_string(i) + ".TBF";
    Form(name, i != 1 && i != 3);
    entries.push_back({name, true});
    expected += Line(name, i == 1 || i == 3 ? NoLogoSpace : LogoPasted);
  }
  Report report;
  ASSERT_EQ(BatchPaste(entries, false, logo_, report), BatchDone);
  EXPECT_EQ(report.Text(), expected);
}

struct ProgressTold {
  std::thread::id thread;
  std::size_t done, total;
};
void RecordProgress(void* context, std::size_t done, std::size_t total) {
  static_cast<std::vector<ProgressTold>*>(context)->push_back(
      {std::this_thread::get_id(), done, total});
}

// On slow reads, with forms in flight or one at a time: the progress is told on the caller's
// thread, never going back, never past the forms named; the report and forms are as ever.
TEST_F(BatchTest, ProgressIsToldOnTheCallersThreadAndChangesNothing) {
  std::vector<ListEntry> entries{{"[SUB]", false}};
  std::string expected;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "P" + std::to_string(i) + ".TBF";
    Form(name, i != 5);
    entries.push_back({name, false});
    expected += Line(name, i == 5 ? NoLogoSpace : LogoPasted);
  }
  const int saved = FormsInFlight();
  for (int inFlight : {DefaultFormsInFlight, 1}) {
    FormsInFlight() = inFlight;
    for (const Made& f : forms_) WriteBytes(f.name, f.bytes);
    std::vector<ProgressTold> told;
    Report report;
    {
      const faults::SlowReads slow(std::chrono::milliseconds(10));
      ASSERT_EQ(BatchPaste(entries, true, logo_, report, nullptr, {RecordProgress, &told}),
                BatchDone);
    }
    EXPECT_EQ(report.Text(), expected) << inFlight;
    for (const Made& f : forms_)
      EXPECT_TRUE(f.name == "P5.TBF" ? Untouched(f.name) : Pasted(f.name, logo_)) << f.name;
    ASSERT_FALSE(told.empty()) << inFlight;
    std::size_t last = 0;
    for (const ProgressTold& t : told) {
      EXPECT_EQ(t.thread, std::this_thread::get_id());
      EXPECT_EQ(t.total, 24u);
      EXPECT_GE(t.done, last);
      EXPECT_LE(t.done, t.total);
      last = t.done;
    }
  }
  FormsInFlight() = saved;
}

std::vector<std::string> alerts;
void RecordAlert(void*, const char* text) { alerts.emplace_back(text); }

TEST_F(BatchTest, ColourPictureAlertsOncePerBatchAndEveryFileSaysSo) {
  std::vector<ListEntry> entries;
  for (std::string name : {"X.TBF", "Y.TBF", "Z.TBF"}) {
    Form(name);
    entries.push_back({name, true});
  }
  LogoBitmap colour = logo_;
  colour.planes = 4;
  alerts.clear();
  SetMonochromeAlert(RecordAlert);
  Report report;
  ASSERT_EQ(BatchPaste(entries, true, colour, report), BatchDone);
  SetMonochromeAlert(nullptr);
  EXPECT_EQ(alerts, std::vector<std::string>(1, NotMonochromeText));
  EXPECT_EQ(report.Text(), Line("X.TBF", NotMonochrome) + Line("Y.TBF", NotMonochrome) +
                               Line("Z.TBF", NotMonochrome));
  EXPECT_TRUE(Untouched("X.TBF") && Untouched("Y.TBF") && Untouched("Z.TBF"));

  // The next batch shows its own box again, and a single fit outside a batch (the view) too.
  alerts.clear();
  SetMonochromeAlert(RecordAlert);
  Report again;
  ASSERT_EQ(BatchPaste(entries, true, colour, again), BatchDone);
  SlotImage image;
  EXPECT_EQ(FitLogo(4, 4, colour, image), NotMonochrome);
  EXPECT_EQ(FitLogo(4, 4, colour, image), NotMonochrome);
  SetMonochromeAlert(nullptr);
  EXPECT_EQ(alerts, std::vector<std::string>(3, NotMonochromeText));
}

TEST_F(BatchTest, EveryOutcomeMakesItsExactLine) {
  struct Case {
    const char* name;
    bool withSlot;
    int pictureWidth, pictureHeight, planes;
    Kind faultKind;
    int faultCall;  // 0: no fault
    const char* line;
  } cases[] = {
      {"FITS.TBF", true, 16, 4, 1, Kind::Open, 0, "FITS.TBF       now has logo.\r\n"},
      {"MISSING.TBF", true, 16, 4, 1, Kind::Open, 0, "MISSING.TBF    error reading form file.\r\n"},
      {"NOSLOT.TBF", false, 16, 4, 1, Kind::Open, 0, "NOSLOT.TBF     has no space for a logo.\r\n"},
      {"COLOUR.TBF", true, 16, 4, 3, Kind::Open, 0,
       "COLOUR.TBF     logo must be black and white only.\r\n"},
      {"DISKFULL.TBF", true, 40, 4, 1, Kind::Write, 1,
       "DISKFULL.TBF   error writing logo to form file.\r\n"},
      {"NOMEMORY.TBF", true, 16, 4, 1, Kind::Take, 3, "NOMEMORY.TBF   Out of memory.\r\n"},
      {"NOPICTURE.TBF", true, 16, 4, 0, Kind::Open, 0, "NOPICTURE.TBF  Out of memory.\r\n"},
      {"WIDE.TBF", true, 40, 4, 1, Kind::Open, 0,
       "WIDE.TBF       now has logo - right side was clipped.\r\n"},
      {"TALL.TBF", true, 16, 40, 1, Kind::Open, 0,
       "TALL.TBF       now has logo - bottom side was clipped.\r\n"},
      {"ABCDEFGHIJK.TBF", true, 40, 40, 1, Kind::Open, 0,
       "ABCDEFGHIJK.TBF now has logo - right and bottom sides were clipped.\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) != "MISSING.TBF") Form(c.name, c.withSlot);
    LogoBitmap logo = NumberedPicture(c.pictureWidth, c.pictureHeight);
    logo.planes = c.planes;
    faults::EngineFaults faults;
    // A write fault goes to the form's own write, not to the journal's.
    if (c.faultCall != 0 && c.faultKind == Kind::Write)
      faults.AtCallOn(c.name, c.faultKind, c.faultCall, faults::Fails());
    else if (c.faultCall != 0)
      faults.FailNth(c.faultKind, c.faultCall);
    Report report;
    const std::vector<ListEntry> entries = {{c.name, true}};
    ASSERT_EQ(BatchPaste(entries, true, logo, report), BatchDone);
    EXPECT_EQ(report.Text(), c.line);
    EXPECT_EQ(faults.Injected(), c.faultCall != 0 ? 1 : 0);
    EXPECT_EQ(faults.OpenFiles(), 0);
  }
}

TEST_F(BatchTest, ReportRoomIsTakenOnceBeforeAnyFile) {
  Form("A.TBF");
  Form("B.TBF");
  const std::vector<ListEntry> entries = {{"A.TBF", true}, {"[SUB]", true}, {"B.TBF", true}};
  for (int refused : {1, 2}) {  // the report's room, then the room for the codes
    SCOPED_TRACE(refused);
    faults::EngineFaults faults;
    faults.FailNth(Kind::Take, refused);
    Report report;
    EXPECT_EQ(BatchPaste(entries, true, logo_, report), NoReportRoom);
    EXPECT_TRUE(report.Empty());
    EXPECT_EQ(faults.Calls(Kind::Open), 0);
    report.Release();
    EXPECT_EQ(faults.BlocksHeld(), 0);
    EXPECT_TRUE(Untouched("A.TBF") && Untouched("B.TBF"));
  }
  // Afterwards only each file's image is taken: even lines of the longest text fit the room.
  faults::EngineFaults faults;
  Report report;
  ASSERT_EQ(BatchPaste(entries, true, NumberedPicture(40, 40), report), BatchDone);
  EXPECT_EQ(faults.Calls(Kind::Take), 2 + 2);
  EXPECT_EQ(report.Text(),
            Line("A.TBF", ClippedRightAndBottom) + Line("B.TBF", ClippedRightAndBottom));
}

// A name of 15 characters or more gets a space before its text, and one of several bytes a
// character is padded by its characters: the room taken before any file holds those lines too.
TEST_F(BatchTest, ReportRoomHoldsTheLinesOfLongAndAccentedNames) {
  const std::string fifteen = "FIFTEEN_CHAR.TB", accented = "\xC3\xA9\xC3\xA9\xC3\xA9.TBF";
  Form(fifteen);
  Form(accented);
  const std::vector<ListEntry> longNames = {{fifteen, true}, {accented, true}};
  faults::EngineFaults faults;
  Report named;
  ASSERT_EQ(BatchPaste(longNames, true, NumberedPicture(40, 40), named), BatchDone);
  EXPECT_EQ(faults.Calls(Kind::Take), 2 + 2);
  EXPECT_EQ(named.Text(), test::ReportLine(fifteen, ClippedRightAndBottom) +
                              test::ReportLine(accented, ClippedRightAndBottom));
}

// The forms of the durability tests, in list order: three get a logo, three do not.
class DurableBatchTest : public BatchTest {
 protected:
  void SetUp() override {
    BatchTest::SetUp();
    for (const char* name : {"A.TBF", "B.TBF", "DISKFULL.TBF", "C.TBF"}) Form(name);
    Form("NOSLOT.TBF", false);
    entries_ = {{"A.TBF", true},        {"MISSING.TBF", true}, {"B.TBF", false}, {"[SUB]", true},
                {"DISKFULL.TBF", true}, {"NOSLOT.TBF", true},  {"C.TBF", true}};
  }
  // The disk is full when DISKFULL.TBF is written, with other forms in flight around it.
  void FailTheDiskFullWrite(faults::EngineFaults& faults) {
    faults.AtCallOn("DISKFULL.TBF", Kind::Write, 1, faults::Fails(ENOSPC));
  }
  std::string Expected(OutcomeCode a, OutcomeCode c) const {
    return Line("A.TBF", a) + Line("MISSING.TBF", ReadError) + Line("DISKFULL.TBF", WriteError) +
           Line("NOSLOT.TBF", NoLogoSpace) + Line("C.TBF", c);
  }
  std::vector<ListEntry> entries_;
};

// The forms flushed, leaving out the undo journal.
std::vector<std::string> FormsIn(std::vector<std::string> flushed) {
  std::erase_if(flushed, [](const std::string& name) { return !name.ends_with(".TBF"); });
  std::sort(flushed.begin(), flushed.end());
  return flushed;
}

int JournalFlushes(const std::vector<std::string>& flushed) {
  return static_cast<int>(std::count_if(flushed.begin(), flushed.end(), [](const std::string& n) {
    return n.ends_with(".journal");
  }));
}

TEST_F(DurableBatchTest, EveryWrittenFormAndTheJournalFlushedBeforeAnyLine) {
  struct Case {
    const char* label;
    const char* failing;  // the file whose flush fails, or nullptr
    OutcomeCode a, c;
    BatchResult result;
  } cases[] = {
      {"every flush goes through", nullptr, LogoPasted, LogoPasted, BatchDone},
      {"the first form's flush fails", "A.TBF", WriteError, LogoPasted, BatchDone},
      {"the last form's flush fails", "C.TBF", LogoPasted, WriteError, BatchDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    faults::EngineFaults faults;
    FailTheDiskFullWrite(faults);
    if (c.failing != nullptr) faults.FailFlushOf(c.failing);
    Report report;
    std::size_t textAtAFlush = 0;
    faults.SetPlan(Kind::Flush, [&](int) {
      textAtAFlush += report.Text().size();  // the walk is not done: nothing may be appended
      return faults::Passes();
    });
    ASSERT_EQ(BatchPaste(entries_, false, logo_, report), c.result);
    EXPECT_EQ(report.Text(), Expected(c.a, c.c));
    EXPECT_EQ(textAtAFlush, 0u) << "a line was made before a flush";
    // Only the forms that got their logo, each once; the journal before the later forms'
    // writes (the forms in flight may share a flush) and at its end.
    EXPECT_EQ(FormsIn(faults.FlushedFiles()), (std::vector<std::string>{"A.TBF", "C.TBF"}));
    EXPECT_GE(JournalFlushes(faults.FlushedFiles()), 1);
    EXPECT_EQ(faults.OpenFiles(), 0);
    report.Release();
    EXPECT_EQ(faults.BlocksHeld(), 0);
    // The bytes went out all the same: a failed flush restores nothing.
    EXPECT_TRUE(Pasted("A.TBF", logo_) && Pasted("C.TBF", logo_));
    EXPECT_TRUE(Untouched("B.TBF") && Untouched("NOSLOT.TBF"));
  }
}

TEST_F(DurableBatchTest, NoFormWithALogoFlushesNoForm) {
  LogoBitmap colour = logo_, unconverted = logo_;
  colour.planes = 4;
  unconverted.planes = 0;
  const std::vector<ListEntry> noLogo = {{"MISSING.TBF", true}, {"NOSLOT.TBF", true}};
  struct Case {
    const char* label;
    const std::vector<ListEntry>* entries;
    const LogoBitmap* logo;
    bool allWritesFail;
  } cases[] = {
      {"no form with a logo area", &noLogo, &logo_, false},
      {"a colour picture", &entries_, &colour, false},
      {"a picture not had for lack of memory", &entries_, &unconverted, false},
      {"every write of a form fails", &entries_, &logo_, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    faults::EngineFaults faults;
    if (c.allWritesFail)
      for (const ListEntry& entry : *c.entries)
        faults.AtCallOn(entry.text, Kind::Write, 1, faults::Fails(ENOSPC));
    Report report;
    ASSERT_EQ(BatchPaste(*c.entries, false, *c.logo, report), BatchDone);
    EXPECT_FALSE(report.Empty());
    EXPECT_EQ(report.Text().find("now has logo"), std::string_view::npos);
    EXPECT_TRUE(FormsIn(faults.FlushedFiles()).empty());
    // A journal only where a form was about to be written.
    EXPECT_EQ(JournalFlushes(faults.FlushedFiles()) > 0, c.allWritesFail);
  }
}

// Each form's system error comes with its outcome, whether the flusher writes and flushes it or
// its own worker does; the outcomes are those of a batch that asks for no errors.
TEST_F(DurableBatchTest, EachFormGetsTheErrnoOfTheCallThatFailedBesideItsOutcome) {
  ASSERT_EQ(mkdir("ARCHIVE", 0755), 0);
  entries_.push_back({"ARCHIVE", true});
  // In the order of entries_: A, MISSING, B (not chosen), [SUB], DISKFULL, NOSLOT, C, ARCHIVE.
  const std::vector<int> expected = {0, ENOENT, 0, 0, ENOSPC, 0, EDQUOT, EISDIR};
  for (bool oneAtATime : {false, true}) {
    SCOPED_TRACE(oneAtATime ? "one form at a time" : "forms in flight");
    std::optional<faults::OneFormAtATime> alone;
    if (oneAtATime) alone.emplace();
    std::string lines[2];
    for (bool withErrors : {true, false}) {
      for (const Made& f : forms_) WriteBytes(f.name, f.bytes);
      faults::EngineFaults faults;
      FailTheDiskFullWrite(faults);
      faults.FailFlushOf("C.TBF", EDQUOT);
      std::vector<int> errors(entries_.size(), -1);
      Report report;
      ASSERT_EQ(BatchPaste(entries_, false, logo_, report, nullptr, {},
                           withErrors ? std::span<int>(errors) : std::span<int>()),
                BatchDone);
      lines[withErrors] = std::string(report.Text());
      if (withErrors) {
        EXPECT_EQ(errors, expected);
      }
    }
    EXPECT_EQ(lines[true], lines[false]);
    EXPECT_EQ(lines[true], Expected(LogoPasted, WriteError) + Line("ARCHIVE", ReadError));
  }
}

// Watches the write-ahead through the file seam: at each flush of the undo journal that goes
// through, what the journal held when the flush began is durable; a form's write whose record
// (its absolute path) is not yet in those bytes came too early. Safe from the batch's threads.
class WriteAheadWatch {
 public:
  WriteAheadWatch() : saved_(Files()) {
    Current() = this;
    Files().write = Write;
    Files().flushDescriptor = Flush;
  }
  ~WriteAheadWatch() {
    Files() = saved_;
    Current() = nullptr;
  }
  // The n-th flush of the journal (counting from 1) fails; the n-th write to it, as on a full
  // disk.
  void FailJournalFlush(int n) { failAt_ = n; }
  void FailJournalWrite(int n) { failWriteAt_ = n; }
  std::vector<std::string> early;  // forms written before their record was durable
  int formWrites = 0, journalFlushes = 0;

 private:
  static WriteAheadWatch*& Current() {
    static WriteAheadWatch* watch = nullptr;
    return watch;
  }
  static std::string PathOf(int fd) {
    char path[4096];
    const ssize_t n =
        ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
  }
  static bool IsJournal(const std::string& path) {
    return path.ends_with(".journal") || path.ends_with(".part");
  }
  static int Flush(int fd) {
    WriteAheadWatch& self = *Current();
    const std::string path = PathOf(fd);
    if (!IsJournal(path)) return self.saved_.flushDescriptor(fd);
    std::string held;  // the journal as this flush finds it (its descriptor is write-only)
    const int reader = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY);
    char buffer[65536];
    for (ssize_t n; reader >= 0 && (n = ::read(reader, buffer, sizeof buffer)) > 0;)
      held.append(buffer, static_cast<std::size_t>(n));
    if (reader >= 0) ::close(reader);
    int call;
    {
      std::lock_guard<std::mutex> hold(self.lock_);
      call = ++self.journalFlushes;
    }
    if (call == self.failAt_) {
      errno = EIO;
      return -1;
    }
    const int result = self.saved_.flushDescriptor(fd);
    std::lock_guard<std::mutex> hold(self.lock_);
    if (result == 0 && held.size() > self.durable_.size()) self.durable_ = std::move(held);
    return result;
  }
  static ssize_t Write(int fd, const void* buffer, std::size_t count, off_t position) {
    WriteAheadWatch& self = *Current();
    const std::string path = PathOf(fd);
    if (path.ends_with(".TBF")) {
      std::lock_guard<std::mutex> hold(self.lock_);
      ++self.formWrites;
      if (self.durable_.find(path) == std::string::npos) self.early.push_back(path);
    } else if (IsJournal(path)) {
      std::lock_guard<std::mutex> hold(self.lock_);
      if (++self.journalWrites_ == self.failWriteAt_) {
        errno = ENOSPC;
        return -1;
      }
    }
    return self.saved_.write(fd, buffer, count, position);
  }

  FileMethods saved_;
  std::mutex lock_;
  std::string durable_;
  int failAt_ = 0, failWriteAt_ = 0, journalWrites_ = 0;
};

// Every form's record is durable in the journal before any byte of the form is written, so
// that after a power cut no form holds a new logo that its journal does not know of. More forms
// than are in flight at once, so that records and writes of several forms interleave.
TEST_F(BatchTest, NoFormIsWrittenBeforeItsJournalRecordIsDurable) {
  std::vector<ListEntry> entries;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "F" + std::to_string(100 + i) + ".TBF";
    Form(name);
    entries.push_back({name, true});
  }
  struct Case {
    const char* label;
    int failingJournalFlush, failingJournalWrite;  // 0: none
  } cases[] = {{"every flush goes through", 0, 0},
               {"the journal's second flush fails", 2, 0},
               // Its head, the batch and the first form's record are the first three writes.
               {"the journal's write of a later record fails", 0, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const Made& f : forms_) WriteBytes(f.name, f.bytes);
    Report report;
    int journal = JournalOk;
    BatchResult result;
    std::vector<std::string> early;
    int formWrites;
    {
      WriteAheadWatch watch;
      watch.FailJournalFlush(c.failingJournalFlush);
      watch.FailJournalWrite(c.failingJournalWrite);
      result = BatchPaste(entries, false, logo_, report, &journal);
      early = watch.early;
      formWrites = watch.formWrites;
    }
    EXPECT_EQ(early, std::vector<std::string>{}) << "written before their records were durable";
    int pasted = 0;
    bool stopped = false;
    std::string expected;
    for (const ListEntry& entry : entries) {
      if (Pasted(entry.text, logo_)) {
        EXPECT_FALSE(stopped) << entry.text << " was written after the journal failed";
        ++pasted;
        expected += Line(entry.text, LogoPasted);
      } else {
        EXPECT_TRUE(Untouched(entry.text)) << entry.text;
        stopped = true;
        expected += Line(entry.text, WriteError);
      }
    }
    EXPECT_EQ(report.Text(), expected);
    EXPECT_GE(formWrites, pasted);
    if (c.failingJournalWrite != 0) {
      EXPECT_EQ(pasted, c.failingJournalWrite - 3);
    }
    if (c.failingJournalFlush == 0 && c.failingJournalWrite == 0) {
      EXPECT_EQ(result, BatchDone);
      EXPECT_EQ(pasted, 40);
    } else {
      // The forms whose records that flush was to cover, and every later one, stay as they were.
      EXPECT_EQ(result, BatchNoJournal);
      EXPECT_EQ(journal, JournalWriteFailed);
      EXPECT_GE(pasted, 1);
      EXPECT_LT(pasted, 40);
    }
  }
}

// Counts how many descriptors of one file are open at once through the file seam; its flush is
// slowed so that a second open of it, were it allowed, would come while the first is still open.
// Safe from the batch's threads.
class OpenFilesWatch {
 public:
  explicit OpenFilesWatch(ino_t watched) : saved_(Files()) {
    Current() = this;
    watched_ = watched;
    Files().open = Open;
    Files().close = Close;
    Files().flushDescriptor = Flush;
  }
  ~OpenFilesWatch() {
    Files() = saved_;
    Current() = nullptr;
  }
  int mostAtOnce = 0;  // of the watched file

 private:
  static OpenFilesWatch*& Current() {
    static OpenFilesWatch* watch = nullptr;
    return watch;
  }
  static bool Watched(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && st.st_ino == Current()->watched_;
  }
  static int Open(const char* name) {
    OpenFilesWatch& self = *Current();
    const int fd = self.saved_.open(name);
    if (fd >= 0 && Watched(fd)) {
      std::lock_guard<std::mutex> hold(self.lock_);
      self.mostAtOnce = std::max(self.mostAtOnce, ++self.open_);
    }
    return fd;
  }
  static int Close(int fd) {
    OpenFilesWatch& self = *Current();
    if (Watched(fd)) {
      std::lock_guard<std::mutex> hold(self.lock_);
      --self.open_;
    }
    return self.saved_.close(fd);
  }
  static int Flush(int fd) {
    if (Watched(fd)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return Current()->saved_.flushDescriptor(fd);
  }

  FileMethods saved_;
  ino_t watched_ = 0;
  std::mutex lock_;
  int open_ = 0;
};

// One file under four names (hard links), near and far apart in a long list, the forms between
// them many more than the workers: each name waits for the one before it to be closed, however
// many forms lie between.
TEST_F(BatchTest, OneFileUnderNamesFarApartIsNeverOpenTwiceAtOnce) {
  std::vector<ListEntry> entries;
  std::string expected;
  Form("SAME.TBF");
  for (int i = 0; i < 400; ++i) {
    const std::string name = "F" + std::to_string(1000 + i) + ".TBF";
    if (i == 0 || i == 3 || i == 150 || i == 390)
      ASSERT_EQ(::link("SAME.TBF", name.c_str()), 0);
    else
      Form(name);
    entries.push_back({name, true});
    expected += Line(name, LogoPasted);
  }
  struct stat same {};
  ASSERT_EQ(::stat("SAME.TBF", &same), 0);
  Report report;
  int most = 0;
  {
    OpenFilesWatch watch(same.st_ino);
    ASSERT_EQ(BatchPaste(entries, true, logo_, report), BatchDone);
    most = watch.mostAtOnce;
  }
  EXPECT_EQ(most, 1);
  EXPECT_EQ(report.Text(), expected);
  for (const Made& f : forms_) EXPECT_TRUE(Pasted(f.name, logo_)) << f.name;
}

// A form named by a path into another file system is flushed by its own descriptor like any
// other, so its line, too, waits for its own flush.
TEST_F(BatchTest, AFormOnAnotherFileSystemIsFlushedOnItsOwn) {
  const TempFolder shm("emblazer-engine-test", "/dev/shm");
  if (!shm.Made()) GTEST_SKIP() << "no /dev/shm here";
  const std::string other = shm.Root().string();
  Form("HERE.TBF");
  const std::string away = other + "/AWAY.TBF";
  Form(away);
  const std::vector<ListEntry> entries = {{"HERE.TBF", true}, {away, true}};
  for (bool awayFails : {false, true}) {
    SCOPED_TRACE(awayFails ? "its flush fails" : "its flush goes through");
    faults::EngineFaults faults;
    if (awayFails) faults.FailFlushOf("AWAY.TBF");
    Report report;
    ASSERT_EQ(BatchPaste(entries, false, logo_, report), BatchDone);
    EXPECT_EQ(FormsIn(faults.FlushedFiles()), (std::vector<std::string>{"AWAY.TBF", "HERE.TBF"}));
    EXPECT_EQ(report.Text(),
              Line("HERE.TBF", LogoPasted) + Line(away, awayFails ? WriteError : LogoPasted));
  }
}

// A batch of many forms on a quiet disk makes them durable by syncs of the file system rather
// than by a flush each; a failed sync (some form's write-back failed) leaves each form's own
// flush to tell, so only the failing form loses its line; other data waiting to be written, or
// a batch of few forms, keeps the flush per form.
TEST_F(BatchTest, ManyFormsOnAQuietDiskAreMadeDurableBySyncsOfTheFileSystem) {
  const FileIdentity here = IdentityOfName(".");
  if (!here.known || major(here.device) == 0) GTEST_SKIP() << "the test folder is on no disk";
  if (!SyncfsTellsErrors()) GTEST_SKIP() << "this kernel's syncfs tells no write-back error";
  std::vector<ListEntry> many, few;
  for (int i = 0; i < 100; ++i) {
    const std::string name = "M" + std::to_string(100 + i) + ".TBF";
    Form(name);
    many.push_back({name, true});
    if (i < 8) few.push_back({name, true});
  }
  struct Case {
    const char* what;
    const std::vector<ListEntry>* entries;
    bool quiet;
    std::string failing;
    bool synced;
  } cases[] = {
      {"many forms, a quiet disk", &many, true, "", true},
      {"one form's write-back fails", &many, true, "M150.TBF", true},
      {"other data waiting to be written", &many, false, "", false},
      {"few forms", &few, true, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    faults::EngineFaults faults;
    if (c.quiet) faults.AllowOneSync();
    if (!c.failing.empty()) faults.FailFlushOf(c.failing);
    Report report;
    ASSERT_EQ(BatchPaste(*c.entries, true, logo_, report), BatchDone);
    std::string expected;
    for (const ListEntry& e : *c.entries)
      expected += Line(e.text, e.text == c.failing ? WriteError : LogoPasted);
    EXPECT_EQ(report.Text(), expected);
    EXPECT_EQ(faults.Syncs() > 0, c.synced);
    const std::size_t flushedOnTheirOwn = FormsIn(faults.FlushedFiles()).size();
    EXPECT_EQ(flushedOnTheirOwn, c.synced && c.failing.empty() ? 0 : c.entries->size());
  }
}

// Each case in a child process: a hard limit once lowered cannot be raised again.
TEST(OpenFileLimit, IsRaisedForAWholeWindowAndNoFurtherThanTheHardLimit) {
  rlimit now{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
  if (now.rlim_max != RLIM_INFINITY && now.rlim_max < 8 * FormSlots)
    GTEST_SKIP() << "the hard limit of open files is only " << now.rlim_max;
  const rlim_t hard = now.rlim_max == RLIM_INFINITY
                          ? 16 * FormSlots
                          : std::min<rlim_t>(now.rlim_max, 16 * FormSlots);
  struct Case {
    const char* what;
    rlim_t soft, hard, least, most;
  } cases[] = {
      {"a desktop's 1,024", 1024, hard, 2 * FormSlots, 3 * FormSlots},
      {"a hard limit below a window", 1024, 1500, 1500, 1500},
      {"more than a window already", 4 * FormSlots, hard, 4 * FormSlots, 4 * FormSlots},
  };
  for (const Case& c : cases) {
    const auto child = [&c] {
      rlimit limit{c.soft, c.hard};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(2);
      RoomForFormsInFlight();
      if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(3);
      const bool within = limit.rlim_cur >= c.least && limit.rlim_cur <= c.most;
      std::_Exit(within && limit.rlim_max == c.hard ? 0 : 1);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << c.what;
  }
}

TEST_F(BatchTest, ThePosixFlush) {
  Form("A.TBF");
  const int fd = ::open("A.TBF", O_RDONLY);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(DefaultFiles().flushDescriptor(fd), 0);
  ::close(fd);
  EXPECT_EQ(DefaultFiles().flushDescriptor(fd), -1);  // closed by now
  // A table that names only the first four calls keeps the flush.
  FileMethods four = {DefaultFiles().open, DefaultFiles().read, DefaultFiles().write,
                      DefaultFiles().close};
  EXPECT_EQ(four.flushDescriptor, DefaultFiles().flushDescriptor);
}

TEST_F(BatchTest, LongNamesAreKeptWhole) {
  // Longer than any fixed name buffer: cutting it would open another file.
  std::string longName = std::string(200, 'n') + ".tbf";
  std::string cut = longName.substr(0, 127);
  Form(longName);
  Form(cut);
  Report report;
  const std::vector<ListEntry> entries = {{longName, true}};
  ASSERT_EQ(BatchPaste(entries, false, logo_, report), BatchDone);
  EXPECT_EQ(report.Text(), longName + " now has logo.\r\n");
  EXPECT_TRUE(Pasted(longName, logo_));
  EXPECT_TRUE(Untouched(cut));
}

// A stopped batch: the forms in flight finish and have their lines; the rest are left as they
// were with no line and counted; the journal holds exactly the forms done, so Undo gives them
// back. Stopped before it starts, it touches nothing.
TEST_F(BatchTest, AStoppedBatchFinishesTheFormsInFlightAndLeavesTheRest) {
  constexpr int Count = 120;
  std::vector<ListEntry> entries{{"[SUB]", true}};
  for (int i = 0; i < Count; ++i) {
    const std::string name = "S" + std::to_string(100 + i) + ".TBF";
    Form(name, i % 7 != 3);
    entries.push_back({name, false});
  }
  for (const int stopAt : {0, 5}) {
    SCOPED_TRACE(stopAt);
    for (const Made& f : forms_) WriteBytes(f.name, f.bytes);
    std::atomic<bool> stop{stopAt == 0};
    BatchExtras extras;
    Report report;
    BatchResult result;
    {
      StopAtOpen stopping(stop, stopAt);
      result = BatchPaste(entries, true, logo_, report, nullptr, {nullptr, nullptr, &stop}, {},
                          nullptr, &extras);
    }
    EXPECT_EQ(result, BatchDone);
    std::string expected;
    std::size_t left = 0, pasted = 0;
    for (const Made& f : forms_) {
      if (Pasted(f.name, logo_)) {
        expected += Line(f.name, LogoPasted);
        ++pasted;
      } else if (Untouched(f.name) && report.Text().find(f.name) == std::string_view::npos) {
        ++left;
      } else {
        EXPECT_TRUE(Untouched(f.name)) << f.name;
        expected += Line(f.name, NoLogoSpace);
      }
    }
    EXPECT_EQ(report.Text(), expected);
    EXPECT_EQ(extras.stopped, left);
    if (stopAt == 0) {
      EXPECT_EQ(left, static_cast<std::size_t>(Count));
      EXPECT_EQ(UndoBatch(report), NothingToUndo) << "a journal of no form";
      continue;
    }
    EXPECT_GE(pasted, 1u);
    EXPECT_GT(left, 0u) << "the stop came too late to leave any form";
    Report undone;
    ASSERT_EQ(UndoBatch(undone), JournalOk);
    for (const Made& f : forms_) EXPECT_TRUE(Untouched(f.name)) << f.name;
    std::size_t lines = 0;
    for (const char c : undone.Text()) lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, pasted) << "Undo gives back exactly the forms done";
  }
}

// The lock against a second batch cannot be taken at all (its file cannot be opened, or locks
// are refused): no form is touched, and the system's reason comes with the refusal.
TEST_F(BatchTest, ALockThatCannotBeTakenChangesNoFormAndSaysWhy) {
  std::vector<ListEntry> entries;
  for (int i = 0; i < 3; ++i) {
    const std::string name = "K" + std::to_string(i) + ".TBF";
    Form(name);
    entries.push_back({name, true});
  }
  struct Case {
    const char* label;
    bool openFails;
    int error;
  } cases[] = {{"the lock file cannot be opened", true, EACCES},
               {"the lock is refused", false, ENOLCK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    static int failWith;
    failWith = c.error;
    const FileMethods saved = Files();
    if (c.openFails)
      Files().openLock = [](const char*) {
        errno = failWith;
        return -1;
      };
    else
      Files().lock = [](int, bool) {
        errno = failWith;
        return -1;
      };
    Report report;
    BatchExtras extras;
    int journal = JournalOk, journalError = 0;
    const BatchResult result =
        BatchPaste(entries, false, logo_, report, &journal, {}, {}, &journalError, &extras);
    Files() = saved;
    EXPECT_EQ(result, BatchNoJournal);
    EXPECT_EQ(journal, JournalNoLock);
    EXPECT_EQ(journalError, c.error);
    EXPECT_TRUE(extras.journalFailedFirst);
    for (const Made& f : forms_) EXPECT_TRUE(Untouched(f.name)) << f.name;
  }
}

// A journal that fails before its first record leaves every form untouched and says so;
// one that fails later does not. Without a journal the same batch pastes and leaves none.
TEST_F(BatchTest, AJournalFailingFirstIsToldAndABatchWithoutJournalPastes) {
  std::vector<ListEntry> entries;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "J" + std::to_string(100 + i) + ".TBF";
    Form(name, i != 1);
    entries.push_back({name, true});
  }
  struct Case {
    const char* label;
    int failingJournalFlush;
    bool withoutJournal, failedFirst;
  } cases[] = {
      {"the journal's first flush fails", 1, false, true},
      {"the journal's second flush fails", 2, false, false},
      {"no journal", 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const Made& f : forms_) WriteBytes(f.name, f.bytes);
    std::error_code ignored;
    std::filesystem::remove_all(dir_.string() + "-state", ignored);
    Report report;
    BatchExtras extras;
    extras.withoutJournal = c.withoutJournal;
    int journal = JournalOk, journalError = 0;
    BatchResult result;
    int journalFlushes;
    {
      WriteAheadWatch watch;
      watch.FailJournalFlush(c.failingJournalFlush);
      result = BatchPaste(entries, false, logo_, report, &journal, {}, {}, &journalError, &extras);
      journalFlushes = watch.journalFlushes;
    }
    EXPECT_EQ(extras.journalFailedFirst, c.failedFirst);
    EXPECT_EQ(extras.withoutJournal, c.withoutJournal) << "the choice is kept";
    std::size_t pasted = 0;
    for (const Made& f : forms_) pasted += Pasted(f.name, logo_) ? 1 : 0;
    if (c.withoutJournal) {
      EXPECT_EQ(result, BatchDone);
      EXPECT_EQ(pasted, 39u);
      EXPECT_EQ(journalFlushes, 0);
      EXPECT_EQ(UndoBatch(report), NothingToUndo);
    } else if (c.failedFirst) {
      EXPECT_EQ(result, BatchNoJournal);
      EXPECT_EQ(journal, JournalWriteFailed);
      EXPECT_EQ(pasted, 0u);
      for (const Made& f : forms_) EXPECT_TRUE(Untouched(f.name)) << f.name;
      // The lines stay as the tool prints them: the forms not written carry WriteError.
      std::string expected;
      for (std::size_t i = 0; i < forms_.size(); ++i)
        expected += Line(forms_[i].name, i == 1 ? NoLogoSpace : WriteError);
      EXPECT_EQ(report.Text(), expected);
    } else {
      EXPECT_EQ(result, BatchNoJournal);
      EXPECT_GE(pasted, 1u);
    }
  }
}

}  // namespace
}  // namespace emb::test
