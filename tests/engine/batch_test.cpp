// Batch paste over real files: which entries, in what order, and the report's exact lines.
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/batch.h"
#include "engine/fileio.h"
#include "tests/support/engine_faults.h"
#include "tests/support/fit_reference.h"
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
      if (f.name == name) return ReadBytes(name) == Overlaid(f.bytes, 308, ReferenceFit(3, 10, logo).image);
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
      {"[..]", true},        {"[-c-]", false}, {"B.TBF", false},  {"[SUB]", true},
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
    if (c.faultCall != 0) faults.FailNth(c.faultKind, c.faultCall);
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
    // Only the forms that got their logo, each once, and the journal once.
    EXPECT_EQ(FormsIn(faults.FlushedFiles()), (std::vector<std::string>{"A.TBF", "C.TBF"}));
    EXPECT_EQ(JournalFlushes(faults.FlushedFiles()), 1);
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
      {"every write fails", &entries_, &logo_, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    faults::EngineFaults faults;
    if (c.allWritesFail) faults.SetPlan(Kind::Write, [](int) { return faults::Fails(ENOSPC); });
    Report report;
    ASSERT_EQ(BatchPaste(*c.entries, false, *c.logo, report), BatchDone);
    EXPECT_FALSE(report.Empty());
    EXPECT_EQ(report.Text().find("now has logo"), std::string_view::npos);
    EXPECT_TRUE(FormsIn(faults.FlushedFiles()).empty());
    // A journal only where a form was about to be written.
    EXPECT_EQ(JournalFlushes(faults.FlushedFiles()), c.allWritesFail ? 1 : 0);
  }
}

// A form named by a path into another file system is flushed by its own descriptor like any
// other, so its line, too, waits for its own flush.
TEST_F(BatchTest, AFormOnAnotherFileSystemIsFlushedOnItsOwn) {
  char pattern[] = "/dev/shm/emblazer-engine-test-XXXXXX";
  if (mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no /dev/shm here";
  const std::string other = pattern;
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
    EXPECT_EQ(report.Text(), Line("HERE.TBF", LogoPasted) +
                                 Line(away, awayFails ? WriteError : LogoPasted));
  }
  unlink(away.c_str());
  rmdir(other.c_str());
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

}  // namespace
}  // namespace emb::test
