// Undo after a power loss at any moment of a paste, or of an undo: every disk state such a loss
// may leave (tests/support/crash_states.h) is undone, and what the forms hold afterwards is
// held against what Undo's lines say.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/batch.h"
#include "engine/group_sync.h"
#include "engine/undo.h"
#include "tests/engine/form_files.h"
#include "tests/engine/journal_support.h"
#include "tests/support/crash_states.h"
#include "tests/support/report_lines.h"
#include "tests/support/temp_folder.h"

namespace emb::test {
namespace {

namespace fs = std::filesystem;

// How long a recorded flush takes: long enough for the other forms in flight to go on
// meanwhile, as they do beside a real one.
constexpr std::chrono::microseconds FlushTime{2000};

// Which forms (by their files in the recording) the first `calls` calls wrote to.
std::vector<bool> WrittenBefore(const Recording& recording, std::size_t calls,
                                const std::vector<int>& fileOf) {
  std::vector<bool> written(fileOf.size(), false);
  for (std::size_t c = 0; c < calls; ++c)
    for (std::size_t i = 0; i < fileOf.size(); ++i)
      if (recording.calls[c].type == DiskCall::Write && recording.calls[c].file == fileOf[i])
        written[i] = true;
  return written;
}

// The line of the form named in an undo's lines, or "".
std::string LineOf(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines)
    if (line.starts_with(NameColumn(name))) return line;
  return {};
}

class PowerLoss : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.Made());
    forms_ = root_.Path("forms").string();
    fs::create_directory(forms_);
    saved_ = fs::current_path();
    fs::current_path(forms_);
    home_ = std::make_unique<StateHome>(root_.Path("state").string());
    // A has an area over three sectors, B and D small ones; the paste makes C longer, its area
    // running past its end.
    Bytes grown = MakeForm(600, 160, 8, 0);
    grown.resize(grown.size() - 50);
    original_ = {MakeForm(300, 320, 20), MakeForm(270, 40, 3), grown, MakeForm(520, 64, 10)};
    for (std::size_t i = 0; i < names_.size(); ++i) {
      paths_.push_back(forms_ + "/" + names_[i]);
      entries_.push_back({names_[i], true});
    }
    for (std::size_t i = 0; i < names_.size(); ++i) WriteBytes(paths_[i], original_[i]);
  }
  void TearDown() override {
    home_.reset();
    fs::current_path(saved_);
  }

  std::vector<Bytes> Now() const {
    std::vector<Bytes> now;
    for (const std::string& path : paths_) now.push_back(ReadBytes(path));
    return now;
  }
  // The paste, with its forms in flight at once as a batch has them (the calls are recorded
  // in the order they come); every form gets the logo (clipped where the picture is larger
  // than its area).
  void Paste() {
    Report report;
    ASSERT_EQ(BatchPaste(entries_, true, logo_, report), BatchDone);
    const std::vector<std::string> lines = Lines(report);
    ASSERT_EQ(lines.size(), names_.size());
    for (const std::string& line : lines) EXPECT_NE(line.find("now has logo"), std::string::npos);
  }
  // An undo of the newest paste on the state on the disk: its lines, without the one that
  // says the journal ends in damage.
  static std::vector<std::string> UndoLines() {
    std::vector<std::string> lines;
    WithoutFlushes([&lines] {
      Report report;
      UndoBatch(report);
      lines = Lines(report);
    });
    if (!lines.empty() && lines.back() == DamagedTailText) lines.pop_back();
    return lines;
  }

  // What an undo broke of its promise, or "": a form whose line says it has its old logo
  // back holds its old bytes; every form holds its old bytes or the paste's (nothing outside
  // an area changes, and no area holds a third thing); a form the paste wrote before the power
  // went (`written`) is back, or its line names it as left.
  std::string Broken(const std::vector<std::string>& lines, const std::vector<Bytes>& pasted,
                     const std::vector<bool>& written) const {
    const std::vector<Bytes> now = Now();
    const std::string back = UndoTexts[UndoRestored];
    for (std::size_t i = 0; i < names_.size(); ++i) {
      const std::string line = LineOf(lines, names_[i]);
      if (line.ends_with(back) && now[i] != original_[i])
        return names_[i] + " is said to have its old logo back but has not";
      if (now[i] != original_[i] && now[i] != pasted[i])
        return names_[i] + " holds neither its old bytes nor the paste's";
      if (written[i] && now[i] != original_[i] && (line.empty() || line.ends_with(back)))
        return names_[i] + " keeps the paste's logo, and no line says so";
    }
    return {};
  }

  TempFolder root_{"emb-power"};
  std::string forms_;
  std::unique_ptr<StateHome> home_;
  fs::path saved_;
  std::vector<std::string> names_ = {"A.TBF", "B.TBF", "C.TBF", "D.TBF"};
  std::vector<std::string> paths_;
  std::vector<ListEntry> entries_;
  std::vector<Bytes> original_;
  LogoBitmap logo_ = NumberedPicture(400, 40);
};

// Counts the states tried and the broken ones, and keeps the first few reasons.
struct Tally {
  std::size_t tried = 0, broken = 0;
  std::string reasons;
  void Add(const CrashState& state, const std::string& reason) {
    ++tried;
    if (reason.empty()) return;
    if (++broken <= 5) reasons += "  " + reason + " (" + state.how + ")\n";
  }
};

// A power loss at any call of a paste (the first, which also makes the state folder): Undo on
// what the disk holds then gives back every form the paste wrote, or says which it left.
TEST_F(PowerLoss, UndoAfterAPowerLossAtAnyCallOfAPaste) {
  Recording recording;
  {
    CallRecorder recorder(root_.Root().string(), recording, FlushTime);
    Paste();
  }
  const std::vector<Bytes> pasted = Now();
  ASSERT_NE(pasted, original_);
  ASSERT_GT(pasted[2].size(), original_[2].size());  // C grew
  std::vector<int> fileOf;
  for (const std::string& path : paths_) fileOf.push_back(recording.before.files.at(path));

  Tally tally;
  ForEachCrashState(recording, [&](const CrashState& state) {
    Materialize(root_.Root().string(), state);
    tally.Add(state, Broken(UndoLines(), pasted, WrittenBefore(recording, state.calls, fileOf)));
  });
  std::printf("power-loss states of a paste tried: %zu\n", tally.tried);
  EXPECT_GT(tally.tried, recording.calls.size());
  EXPECT_EQ(tally.broken, 0u) << tally.reasons;
}

// Many forms on a quiet disk, synced together: each form's last write comes before a sync of
// the whole file system, no form needs a flush of its own, and Undo after a power loss at any
// call gives back every form the paste wrote, or says which it left.
TEST_F(PowerLoss, FormsSyncedTogetherAreDurableAndUndoneAfterAPowerLossAtAnyCall) {
  const FileIdentity here = IdentityOfName(".");
  if (!OnLocalDisk(here)) GTEST_SKIP() << "the test folder is on no disk";
  if (!SyncfsTellsErrors()) GTEST_SKIP() << "this kernel's syncfs tells no write-back error";
  names_.clear(), paths_.clear(), entries_.clear(), original_.clear();
  for (int i = 0; i < 80; ++i) {
    names_.push_back("S" + std::to_string(100 + i) + ".TBF");
    paths_.push_back(forms_ + "/" + names_.back());
    original_.push_back(MakeForm(300, 40 + 8 * (i % 3), 3));
    WriteBytes(paths_.back(), original_.back());
    entries_.push_back({names_.back(), true});
  }
  Recording recording;
  {
    CallRecorder recorder(root_.Root().string(), recording, FlushTime, true);
    Paste();
  }
  const std::vector<Bytes> pasted = Now();
  std::size_t lastSync = 0, syncs = 0;
  for (std::size_t c = 0; c < recording.calls.size(); ++c)
    if (recording.calls[c].type == DiskCall::FlushAll) lastSync = c, ++syncs;
  EXPECT_GT(syncs, 0u);
  std::vector<int> fileOf;
  for (const std::string& path : paths_) {
    const int file = recording.before.files.at(path);
    fileOf.push_back(file);
    std::size_t lastWrite = 0, writes = 0, ownFlushes = 0;
    for (std::size_t c = 0; c < recording.calls.size(); ++c) {
      if (recording.calls[c].file != file) continue;
      if (recording.calls[c].type == DiskCall::Write) lastWrite = c, ++writes;
      if (recording.calls[c].type == DiskCall::FlushFile) ++ownFlushes;
    }
    EXPECT_GT(writes, 0u) << path;
    EXPECT_LT(lastWrite, lastSync) << path << " written after the last sync";
    EXPECT_EQ(ownFlushes, 0u) << path;
  }

  // Some 15,000 states: every one next to a sync (a loss just before, during or after it) and
  // every 40th of the others, which keeps the test within seconds.
  std::vector<bool> nearSync(recording.calls.size() + 1, false);
  for (std::size_t c = 0; c < recording.calls.size(); ++c)
    if (recording.calls[c].type == DiskCall::FlushAll)
      for (std::size_t k = c > 2 ? c - 2 : 0; k <= std::min(c + 3, recording.calls.size()); ++k)
        nearSync[k] = true;
  Tally tally;
  std::size_t seen = 0;
  ForEachCrashState(recording, [&](const CrashState& state) {
    if (!nearSync[state.calls] && seen++ % 40 != 0) return;
    Materialize(root_.Root().string(), state);
    tally.Add(state, Broken(UndoLines(), pasted, WrittenBefore(recording, state.calls, fileOf)));
  });
  std::printf("power-loss states of a synced paste tried: %zu\n", tally.tried);
  EXPECT_GT(tally.tried, syncs);
  EXPECT_EQ(tally.broken, 0u) << tally.reasons;
}

// A power loss at any call of an undo: the undo after it gives every form its old bytes.
TEST_F(PowerLoss, UndoInterruptedAtAnyCallIsCompletedByTheNext) {
  Paste();
  const std::vector<Bytes> pasted = Now();
  Recording recording;
  {
    CallRecorder recorder(root_.Root().string(), recording, FlushTime);
    Report report;
    ASSERT_EQ(UndoBatch(report), JournalOk);
  }
  ASSERT_EQ(Now(), original_);

  Tally tally;
  const std::vector<bool> all(names_.size(), true);
  ForEachCrashState(recording, [&](const CrashState& state) {
    Materialize(root_.Root().string(), state);
    std::string reason = Broken(UndoLines(), pasted, all);
    if (reason.empty() && Now() != original_) reason = "a form is not back after the second undo";
    tally.Add(state, reason);
  });
  std::printf("power-loss states of an undo tried: %zu\n", tally.tried);
  EXPECT_GT(tally.tried, recording.calls.size());
  EXPECT_EQ(tally.broken, 0u) << tally.reasons;
}

}  // namespace
}  // namespace emb::test
