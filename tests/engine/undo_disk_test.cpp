// Undo on a failing disk: forms that could not be restored are tried again, the system's reason
// comes with each failed form, the open-file limit is kept, bytes added since the paste stay,
// and two names of one file both come back; a stopped undo leaves the rest for the next one.
#include <dirent.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/batch.h"
#include "engine/batch_lock.h"
#include "engine/group_sync.h"
#include "engine/state_folder.h"
#include "engine/undo.h"
#include "engine/unique_fd.h"
#include "tests/support/engine_faults.h"
#include "tests/support/stop_at_open.h"
#include "tests/support/slow_files.h"
#include "form_files.h"
#include "journal_support.h"

namespace emb::test {
namespace {

namespace fs = std::filesystem;
using faults::Kind;

class UndoDiskTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    folder_ = dir_.string() + "-state/emblazer";
  }
  std::vector<Bytes> Now() const {
    std::vector<Bytes> now;
    for (const auto& name : names_) now.push_back(ReadBytes(name));
    return now;
  }
  std::size_t Journals(const char* suffix) const {
    std::size_t found = 0;
    if (fs::exists(folder_))
      for (const auto& entry : fs::directory_iterator(folder_))
        found += entry.path().extension() == suffix;
    return found;
  }
  // Also holds the lines to the codes, one each, in order.
  int Undo(UndoForms& forms) {
    Report report;
    const int result = UndoBatch(report, forms);
    const std::vector<std::string> lines = Lines(report);
    EXPECT_EQ(lines.size(), forms.codes.size());
    EXPECT_EQ(forms.errors.size(), forms.codes.size());
    for (std::size_t i = 0; i < std::min(lines.size(), forms.codes.size()); ++i)
      EXPECT_EQ(lines[i], UndoLine(forms.names.at(i), forms.codes[i]));
    return result;
  }

  std::string folder_;
  std::vector<std::string> names_ = {"A.TBF", "B.TBF", "C.TBF"};
  LogoBitmap first_ = NumberedPicture(20, 8);
  LogoBitmap second_ = NumberedPicture(30, 12);
};

// A form that could not be read or written keeps the batch's journal active, with the
// system's reason beside its line; the next undo takes the same batch again, not the one
// before it, and completes it (the forms already back count as restored).
TEST_F(UndoDiskTest, FailedFormKeepsTheBatchForTheNextUndo) {
  struct Case {
    const char* label;
    Kind kind;
    int error;
    UndoCode code;
    int closeError = 0;  // the form's close fails too, after the failed call
  } cases[] = {
      {"open", Kind::Open, EACCES, UndoReadError},
      {"read", Kind::Read, EIO, UndoReadError},
      {"write", Kind::Write, EROFS, UndoWriteError},
      {"flush", Kind::Flush, ENOSPC, UndoWriteError},
      // The reason is the write's, not the close's that came after it.
      {"write, then its close", Kind::Write, EROFS, UndoWriteError, EIO},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(folder_);
    std::vector<Bytes> original;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      WriteBytes(names_[i], MakeForm(300, 20 + 8 * static_cast<int>(i), 10));
      original.push_back(ReadBytes(names_[i]));
    }
    ASSERT_EQ(JournaledPaste(names_, first_), JournalOk);
    const std::vector<Bytes> afterFirst = Now();
    ASSERT_EQ(JournaledPaste(names_, second_), JournalOk);

    UndoForms failed;
    {
      faults::EngineFaults faults;
      if (c.kind == Kind::Flush)
        faults.FailFlushOf("B.TBF", c.error);
      else
        faults.AtCallOn("B.TBF", c.kind, 1, faults::Fails(c.error));
      if (c.closeError != 0) faults.AtCallOn("B.TBF", Kind::Close, 1, faults::Fails(c.closeError));
      ASSERT_EQ(Undo(failed), JournalOk);
    }
    EXPECT_EQ(failed.codes, (std::vector<UndoCode>{UndoRestored, c.code, UndoRestored}));
    EXPECT_EQ(failed.errors, (std::vector<int>{0, c.error, 0}));
    EXPECT_EQ(ReadBytes("A.TBF"), afterFirst[0]);
    EXPECT_EQ(Journals(".journal"), 2u);
    EXPECT_EQ(Journals(".undone"), 0u);

    UndoForms again;
    ASSERT_EQ(Undo(again), JournalOk);
    EXPECT_EQ(again.codes, std::vector<UndoCode>(3, UndoRestored));
    EXPECT_EQ(again.errors, std::vector<int>(3, 0));
    EXPECT_EQ(Now(), afterFirst);
    EXPECT_EQ(Journals(".undone"), 1u);

    UndoForms last;
    ASSERT_EQ(Undo(last), JournalOk);
    EXPECT_EQ(Now(), original);
    EXPECT_EQ(Journals(".journal"), 0u);
  }
}

// The descriptors open in this process.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++count;
  }
  return count;
}

// Lowers the soft limit of open files for its lifetime.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = soft;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~OpenFileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  rlimit saved_{};
};

// More forms than the flusher holds at once, under limits of open files below, at and above
// what it would hold, and with most of a limit taken by files the process holds already:
// every form comes back, and no descriptor is left open.
TEST_F(UndoDiskTest, ThreeHundredFormsUnderAnyOpenFileLimit) {
  std::vector<std::string> names;
  std::vector<Bytes> original;
  for (int i = 0; i < 300; ++i) {
    names.push_back("F" + std::to_string(i) + ".TBF");
    WriteBytes(names.back(), MakeForm(300, 20, static_cast<std::int16_t>(4 + i % 7)));
    original.push_back(ReadBytes(names.back()));
  }
  struct Case {
    rlim_t limit;  // 0: as it is
    int others;    // descriptors held meanwhile
  } cases[] = {{0, 0}, {256, 0}, {24, 0}, {256, 180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.limit) + " with " + std::to_string(c.others));
    fs::remove_all(folder_);
    ASSERT_EQ(JournaledPaste(names, first_), JournalOk);
    const std::size_t before = OpenDescriptors();
    std::vector<UniqueFd> others;
    for (int i = 0; i < c.others; ++i) others.emplace_back(::dup(0));
    UndoForms undone;
    {
      faults::EngineFaults counted;
      std::optional<OpenFileLimit> lowered;
      if (c.limit != 0) lowered.emplace(c.limit);
      ASSERT_EQ(Undo(undone), JournalOk);
      // Each form opened once, and the journal: kept within the limit, not tried again.
      if (c.others == 0) {
        EXPECT_EQ(counted.Calls(Kind::Open), static_cast<int>(names.size()) + 1);
      }
    }
    others.clear();
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(undone.codes, std::vector<UndoCode>(names.size(), UndoRestored));
    for (std::size_t i = 0; i < names.size(); ++i)
      ASSERT_EQ(ReadBytes(names[i]), original[i]) << names[i];
    EXPECT_EQ(Journals(".journal"), 0u);
  }
}

// A form the paste made longer is cut back to its old size only while it still ends where the
// paste left it; bytes added after that end are kept, and such a form is left as it is.
TEST_F(UndoDiskTest, BytesAddedSinceThePasteAreKept) {
  const Bytes tail = {'m', 'o', 'r', 'e'};
  struct Case {
    const char* label;
    std::size_t shortBy;  // the form ends this many bytes inside its area
    bool appended;
    UndoCode code;
  } cases[] = {
      {"grown, as the paste left it", 10, false, UndoRestored},
      {"grown, then appended to", 10, true, UndoChanged},
      {"not grown, then appended to", 0, true, UndoRestored},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(folder_);
    Bytes form = MakeForm(300, 24, 6, 0);
    form.resize(form.size() - c.shortBy);
    WriteBytes("A.TBF", form);
    ASSERT_EQ(JournaledPaste({"A.TBF"}, first_), JournalOk);
    Bytes pasted = ReadBytes("A.TBF");
    ASSERT_EQ(pasted.size(), form.size() + c.shortBy);
    if (c.appended) {
      pasted.insert(pasted.end(), tail.begin(), tail.end());
      WriteBytes("A.TBF", pasted);
    }
    UndoForms undone;
    ASSERT_EQ(Undo(undone), JournalOk);
    EXPECT_EQ(undone.codes, std::vector<UndoCode>{c.code});
    Bytes expected = c.code == UndoChanged ? pasted : form;
    if (c.appended && c.code == UndoRestored)
      expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(ReadBytes("A.TBF"), expected);
  }
}

// Two names of one file in one batch (a hard link, or the same name twice): each line says the
// form has its old logo back, and the file holds its bytes from before the batch, also when a
// failed undo is taken again.
TEST_F(UndoDiskTest, TwoNamesOfOneFileBothComeBack) {
  struct Case {
    const char* label;
    std::vector<std::string> names;
    bool failFirst;  // the first undo fails on C.TBF, the second completes it
  } cases[] = {
      {"hard link", {"A.TBF", "LINK.TBF", "C.TBF"}, false},
      {"same name twice", {"A.TBF", "C.TBF", "A.TBF"}, false},
      {"hard link, undone again", {"A.TBF", "LINK.TBF", "C.TBF"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(folder_);
    fs::remove("LINK.TBF");
    WriteBytes("A.TBF", MakeForm(300, 20, 10));
    WriteBytes("C.TBF", MakeForm(280, 30, 5));
    fs::create_hard_link("A.TBF", "LINK.TBF");
    const Bytes a = ReadBytes("A.TBF"), cForm = ReadBytes("C.TBF");
    std::vector<ListEntry> entries;
    for (const std::string& name : c.names) entries.push_back({name, true});
    {
      Report report;
      ASSERT_EQ(BatchPaste(entries, true, first_, report), BatchDone);
    }
    ASSERT_NE(ReadBytes("A.TBF"), a);
    UndoForms undone;
    if (c.failFirst) {
      faults::EngineFaults faults;
      faults.AtCallOn("C.TBF", Kind::Write, 1, faults::Fails(EIO));
      ASSERT_EQ(Undo(undone), JournalOk);
      EXPECT_EQ(undone.codes, (std::vector<UndoCode>{UndoRestored, UndoRestored, UndoWriteError}));
    }
    ASSERT_EQ(Undo(undone), JournalOk);
    EXPECT_EQ(undone.names, c.names);
    EXPECT_EQ(undone.codes, std::vector<UndoCode>(3, UndoRestored));
    EXPECT_EQ(ReadBytes("A.TBF"), a);
    EXPECT_EQ(ReadBytes("C.TBF"), cForm);
  }
}

// Out of descriptors (a low open-file limit) when the state folder is opened for its flush,
// right after the journal got its name: no form is written, no journal is left behind, and the
// message says why.
TEST_F(UndoDiskTest, JournalThatCannotBeMadeDurableLeavesNothingAndSaysWhy) {
  WriteBytes("A.TBF", MakeForm(300, 20, 10));
  WriteBytes("B.TBF", MakeForm(280, 30, 5));
  const std::vector<Bytes> before = {ReadBytes("A.TBF"), ReadBytes("B.TBF")};
  // The state folder is there already, so that the first folder flush is the journal's own.
  ASSERT_TRUE(MakeStateFolder(folder_));
  int journal = JournalOk, error = 0;
  {
    Files().openFolder = [](const char*) {
      errno = EMFILE;
      return -1;
    };
    Report report;
    const std::vector<ListEntry> entries = {{"A.TBF", true}, {"B.TBF", true}};
    EXPECT_EQ(BatchPaste(entries, true, first_, report, &journal, {}, {}, &error), BatchNoJournal);
    RestoreDefaultSeams();
  }
  EXPECT_EQ(journal, JournalWriteFailed);
  EXPECT_EQ(error, EMFILE);
  EXPECT_EQ(JournalResultText(journal, error),
            std::string(JournalResultText(journal)) +
                " The system's reason: " + std::strerror(EMFILE) + ".");
  EXPECT_EQ(ReadBytes("A.TBF"), before[0]);
  EXPECT_EQ(ReadBytes("B.TBF"), before[1]);
  // Only the lock over batches and undos stays in the state folder.
  for (const auto& entry : fs::directory_iterator(folder_))
    EXPECT_EQ(entry.path().filename(), LockName);
  std::vector<JournalInfo> kept;
  ASSERT_EQ(ListJournals(kept), JournalOk);
  EXPECT_TRUE(kept.empty());
  EXPECT_FALSE(CanUndo());
}

// A journal that cannot be opened or read for now (no descriptor free, a read error) is not
// damaged: Undo says so, changes nothing, and keeps it for the next Undo, which gives it back.
TEST_F(UndoDiskTest, JournalThatCannotBeReadForNowIsKeptNotSetAside) {
  for (const bool atOpen : {true, false}) {
    SCOPED_TRACE(atOpen ? "open" : "read");
    fs::remove_all(folder_);
    std::vector<Bytes> original;
    for (const std::string& name : names_) {
      WriteBytes(name, MakeForm(300, 20, 10));
      original.push_back(ReadBytes(name));
    }
    ASSERT_EQ(JournaledPaste(names_, first_), JournalOk);
    const std::vector<Bytes> pasted = Now();
    {
      UndoForms none;
      if (atOpen) {
        Files().openJournal = [](const char*) {
          errno = EMFILE;
          return -1;
        };
      } else {
        Files().read = [](int, void*, std::size_t, off_t) -> ssize_t {
          errno = EIO;
          return -1;
        };
      }
      Report report;
      EXPECT_EQ(UndoBatch(report, none), JournalUnreadable);
      RestoreDefaultSeams();
      EXPECT_TRUE(report.Empty());
    }
    EXPECT_EQ(Now(), pasted);
    EXPECT_EQ(Journals(".journal"), 1u);
    EXPECT_EQ(Journals(".damaged"), 0u);
    UndoForms back;
    ASSERT_EQ(Undo(back), JournalOk);
    EXPECT_EQ(back.codes, std::vector<UndoCode>(names_.size(), UndoRestored));
    EXPECT_EQ(Now(), original);
  }
}

// A form whose old area cannot be read for its record stops the journal, and the message
// gives that read's reason; no form is written.
TEST_F(UndoDiskTest, OldAreaThatCannotBeReadGivesItsReason) {
  WriteBytes("A.TBF", MakeForm(300, 20, 10));
  const Bytes before = ReadBytes("A.TBF");
  int journal = JournalOk, error = 0;
  Report report;
  {
    faults::EngineFaults faults;
    // The pointer, the width and height, then the area's old bytes.
    faults.AtCallOn("A.TBF", Kind::Read, 3, faults::Fails(EIO));
    const std::vector<ListEntry> entries = {{"A.TBF", true}};
    EXPECT_EQ(BatchPaste(entries, true, first_, report, &journal, {}, {}, &error), BatchNoJournal);
  }
  EXPECT_EQ(journal, JournalWriteFailed);
  EXPECT_EQ(error, EIO);
  EXPECT_EQ(ReadBytes("A.TBF"), before);
}

// A stopped undo: the forms in flight finish with their lines, the rest keep the pasted logo and
// have no line, only a count; the journal stays active, and the next undo completes the same
// paste (the forms already back count as restored). A form named twice goes with its first
// name: its later line comes when the first was undone. Stopped before it starts, it touches
// nothing.
TEST_F(UndoDiskTest, AStoppedUndoLeavesTheRestForTheNextUndo) {
  constexpr int Count = 80;
  std::vector<std::string> names;
  for (int i = 0; i < Count; ++i) names.push_back("U" + std::to_string(100 + i) + ".TBF");
  for (const int stopAt : {0, 1, 12}) {
    SCOPED_TRACE(stopAt);
    fs::remove_all(folder_);
    std::map<std::string, Bytes> before, pasted;
    std::vector<ListEntry> entries;
    for (int i = 0; i < Count; ++i) {
      WriteBytes(names[i], MakeForm(300, 20 + 8 * (i % 3), 10));
      before[names[i]] = ReadBytes(names[i]);
      entries.push_back({names[i], true});
    }
    entries.push_back({names[0], true});  // the first form named again, last
    {
      Report report;
      ASSERT_EQ(BatchPaste(entries, true, first_, report), BatchDone);
    }
    for (const std::string& name : names) pasted[name] = ReadBytes(name);

    std::atomic<bool> stop{stopAt == 0};
    UndoForms stopped;
    {
      StopAtOpen stopping(stop, stopAt, &FileMethods::openNoFollow);
      Report report;
      ASSERT_EQ(UndoBatch(report, stopped, {}, {nullptr, nullptr, &stop}), JournalOk);
      EXPECT_EQ(Lines(report).size(), stopped.names.size());
    }
    EXPECT_EQ(stopped.codes, std::vector<UndoCode>(stopped.names.size(), UndoRestored));
    std::vector<std::string> back;  // in the batch's order, as the lines must be
    for (const ListEntry& entry : entries)
      if (ReadBytes(entry.text) == before[entry.text]) back.push_back(entry.text);
    for (const std::string& name : names) {
      if (ReadBytes(name) != before[name]) {
        EXPECT_EQ(ReadBytes(name), pasted[name]) << name;
      }
    }
    EXPECT_EQ(stopped.names, back) << "a line for each form back, and for no other";
    EXPECT_EQ(stopped.stopped, entries.size() - back.size());
    EXPECT_GE(back.size(), static_cast<std::size_t>(stopAt)) << "the forms before the stop";
    if (stopAt == 0) {
      EXPECT_TRUE(back.empty());
    }
    EXPECT_GT(stopped.stopped, 0u) << "the stop came too late to leave a form";
    EXPECT_EQ(Journals(".journal"), 1u);
    EXPECT_EQ(Journals(".undone"), 0u);

    UndoForms again;
    ASSERT_EQ(Undo(again), JournalOk);
    EXPECT_EQ(again.stopped, 0u);
    EXPECT_EQ(again.names.size(), entries.size());
    EXPECT_EQ(again.codes, std::vector<UndoCode>(entries.size(), UndoRestored));
    for (const std::string& name : names) EXPECT_EQ(ReadBytes(name), before[name]) << name;
    EXPECT_EQ(Journals(".journal"), 0u);
    EXPECT_EQ(Journals(".undone"), 1u);
  }
}

// An undo of many forms on a quiet disk makes them durable by syncs of the file system, no
// form flushed on its own; when a form's write-back fails the sync fails, each form's own flush
// tells, and only that form is left for the next undo, which completes the batch.
TEST_F(UndoDiskTest, ManyFormsOnAQuietDiskAreRestoredDurablyBySyncs) {
  const FileIdentity here = IdentityOfName(".");
  if (!here.known || major(here.device) == 0) GTEST_SKIP() << "the test folder is on no disk";
  if (!SyncfsTellsErrors()) GTEST_SKIP() << "this kernel's syncfs tells no write-back error";
  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("M" + std::to_string(100 + i) + ".TBF");
  for (const bool failing : {false, true}) {
    SCOPED_TRACE(failing ? "one form's write-back fails" : "every form's goes through");
    fs::remove_all(folder_);
    std::vector<Bytes> before;
    for (std::size_t i = 0; i < names.size(); ++i) {
      WriteBytes(names[i], MakeForm(300, 20 + static_cast<int>(i % 7) * 8, 10));
      before.push_back(ReadBytes(names[i]));
    }
    ASSERT_EQ(JournaledPaste(names, first_), JournalOk);
    UndoForms undone;
    int syncs = 0;
    std::size_t flushedOnTheirOwn = 0;
    {
      faults::EngineFaults faults;
      faults.AllowOneSync();
      if (failing) faults.FailFlushOf("M150.TBF");
      ASSERT_EQ(Undo(undone), JournalOk);
      syncs = faults.Syncs();
      for (const std::string& name : faults.FlushedFiles())
        flushedOnTheirOwn += name.ends_with(".TBF");
    }
    EXPECT_GT(syncs, 0);
    EXPECT_EQ(flushedOnTheirOwn, failing ? names.size() : 0u);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const bool left = failing && names[i] == "M150.TBF";
      EXPECT_EQ(undone.codes[i], left ? UndoWriteError : UndoRestored) << names[i];
      if (!left) {
        EXPECT_EQ(ReadBytes(names[i]), before[i]) << names[i];
      }
    }
    EXPECT_EQ(Journals(".journal"), failing ? 1u : 0u);
    if (failing) {
      UndoForms again;
      ASSERT_EQ(Undo(again), JournalOk);
      for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(ReadBytes(names[i]), before[i]);
      EXPECT_EQ(Journals(".journal"), 0u);
    }
  }
}

// What a stopped batch tells as done: the bar stops at the forms done once the rest are left,
// never counting those as done, in a paste and in an undo (stopped at the first telling of a
// form done, so that forms are in flight at the stop).
struct StopWhenTold {
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> callsAfterStop{0};
  std::size_t mostAfterStop = 0;
  static void Routine(void* context, std::size_t done, std::size_t) {
    auto& told = *static_cast<StopWhenTold*>(context);
    if (told.stop) {
      told.mostAfterStop = std::max(told.mostAfterStop, done);
      ++told.callsAfterStop;
    } else if (done > 0) {
      told.stop = true;
    }
  }
};

// Once the stop is set, each form's close waits (2 s at most) for the routine's next call, so
// that the forms in flight at the stop are still unsettled when the bar is told again: without
// it, on a loaded machine they could all finish before the caller's thread wakes.
class CloseAfterNextTelling {
 public:
  explicit CloseAfterNextTelling(StopWhenTold& told) : saved_(Files()) {
    Saved() = saved_;
    Told() = &told;
    Files().close = Close;
  }
  ~CloseAfterNextTelling() { Files() = saved_; }
  CloseAfterNextTelling(const CloseAfterNextTelling&) = delete;
  CloseAfterNextTelling& operator=(const CloseAfterNextTelling&) = delete;

 private:
  static FileMethods& Saved() {
    static FileMethods saved;
    return saved;
  }
  static StopWhenTold*& Told() {
    static StopWhenTold* told = nullptr;
    return told;
  }
  static int Close(int fd) {
    const StopWhenTold& told = *Told();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (told.stop && told.callsAfterStop == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Saved().close(fd);
  }

  FileMethods saved_;
};

TEST_F(UndoDiskTest, AStoppedBatchTellsNoFormItLeftAsDone) {
  constexpr int Count = 600;  // more than a batch has in flight
  std::vector<ListEntry> entries;
  for (int i = 0; i < Count; ++i) {
    entries.push_back({"T" + std::to_string(1000 + i) + ".TBF", true});
    WriteBytes(entries.back().text, MakeForm(300, 20, 10));
  }
  for (const bool undo : {false, true}) {
    SCOPED_TRACE(undo ? "undo" : "paste");
    StopWhenTold told;
    const BatchProgress progress{StopWhenTold::Routine, &told, &told.stop};
    Report report;
    std::size_t done = 0, left = 0;
    {
      const faults::SlowReads slow(std::chrono::milliseconds(5));
      if (undo) {
        Report pasted;
        ASSERT_EQ(BatchPaste(entries, true, second_, pasted), BatchDone);
        const CloseAfterNextTelling gate(told);
        UndoForms forms;
        ASSERT_EQ(UndoBatch(report, forms, {}, progress), JournalOk);
        done = forms.names.size(), left = forms.stopped;
      } else {
        const CloseAfterNextTelling gate(told);
        BatchExtras extras;
        ASSERT_EQ(
            BatchPaste(entries, true, first_, report, nullptr, progress, {}, nullptr, &extras),
            BatchDone);
        done = Lines(report).size(), left = extras.stopped;
      }
    }
    ASSERT_GT(left, 0u) << "the stop came too late to leave a form";
    ASSERT_GT(told.callsAfterStop, 0u) << "nothing told after the stop";
    EXPECT_LE(told.mostAfterStop, done);
  }
}

}  // namespace
}  // namespace emb::test
