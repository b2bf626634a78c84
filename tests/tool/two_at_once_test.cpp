// Two pastes, or a paste and an undo, at once over the same forms, each in its own process:
// emblazer-batch run as a real process beside a batch of the engine in a second process, held
// half way (before its first form's write) until the test lets it go on.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/batch.h"
#include "engine/batch_lock.h"
#include "engine/fileio.h"
#include "engine/journal_result.h"
#include "engine/state_folder.h"
#include "engine/undo.h"
#include "tests/support/forms.h"
#include "tests/support/other_process.h"
#include "tests/support/report_lines.h"
#include "tests/support/temp_folder.h"
#include "tests/support/undo_heading.h"

namespace fs = std::filesystem;

namespace {

using emb::test::OtherProcess;
using forms::Bytes;

constexpr unsigned P = 300;
constexpr int W = 64, H = 16;
constexpr int FormCount = 6;
const char WaitingLine[] = "emblazer-batch: waiting for another paste or undo to finish\n";

// The tool started in `cwd` and not waited for; its output goes to files beside the forms.
struct Started {
  pid_t pid = -1;
  fs::path out, err;
};

Started StartTool(const std::vector<std::string>& args, const fs::path& cwd) {
  static int runs = 0;
  ++runs;
  Started started{-1, cwd / (".out" + std::to_string(runs)), cwd / (".err" + std::to_string(runs))};
  started.pid = fork();
  if (started.pid == 0) {
    if (chdir(cwd.c_str()) != 0) _exit(127);
    const int out = open(started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv{const_cast<char*>(EMBLAZER_BATCH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(EMBLAZER_BATCH, argv.data());
    _exit(127);
  }
  return started;
}

struct Ran {
  int exit = -1;
  std::string out, err;
};

std::string Text(const fs::path& file) {
  const Bytes bytes = forms::ReadFile(file.string());
  return {bytes.begin(), bytes.end()};
}

Ran Finish(const Started& started) {
  Ran ran;
  int status = 0;
  waitpid(started.pid, &status, 0);
  ran.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  ran.out = Text(started.out);
  ran.err = Text(started.err);
  return ran;
}

// Waits until the tool says on its standard error that it waits, or ends: true when it says
// so and is still running.
bool SaysItWaits(const Started& started) {
  for (int i = 0; i < 3000; ++i) {
    if (Text(started.err).find(WaitingLine) != std::string::npos)
      return waitpid(started.pid, nullptr, WNOHANG) == 0;
    if (waitpid(started.pid, nullptr, WNOHANG) != 0) return false;  // ended without waiting
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// A picture for the engine's batch, other than the tool's.
emb::LogoBitmap EngineLogo() {
  emb::LogoBitmap logo;
  logo.width = 24;
  logo.height = 12;
  logo.bytesPerRow = emb::PictureRowLength(logo.width);
  logo.planes = 1;
  logo.bits.resize(static_cast<std::size_t>(logo.bytesPerRow) * logo.height);
  for (std::size_t i = 0; i < logo.bits.size(); ++i) logo.bits[i] = static_cast<unsigned char>(i);
  return logo;
}

// The first write into a form waits in Pause() (its record is on the disk by then; the
// journal's own writes go through).
std::atomic<bool> held{false};
ssize_t HeldWrite(int fd, const void* buffer, std::size_t count, off_t offset) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n > 0 && std::string(target, static_cast<std::size_t>(n)).ends_with(".TBF") &&
      !held.exchange(true))
    OtherProcess::Pause();
  return pwrite(fd, buffer, count, offset);
}

const char* NameAt(void* context, std::size_t i) {
  return static_cast<std::vector<std::string>*>(context)->at(i).c_str();
}

class TwoAtOnce : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Made());
    forms_ = folder_.Path("forms");
    state_ = folder_.Path("state");
    fs::create_directory(forms_);
    setenv("XDG_STATE_HOME", state_.c_str(), 1);  // for this process and the tools it starts
    for (int i = 0; i < FormCount; ++i) {
      names_.push_back("F" + std::to_string(i + 1) + ".TBF");
      original_.push_back(forms::Form(forms::WholeFormSize(P, W, H, 30), P, W, H, i));
      ASSERT_TRUE(forms::WriteFile(Form(i), original_[i]));
    }
    // The tool's picture: a raw PBM, stripes.
    std::string pbm = "P4\n16 8\n";
    for (int row = 0; row < 8; ++row) pbm += row % 2 ? "\xF0\x0F" : "\x0F\xF0";
    ASSERT_TRUE(forms::WriteFile(folder_.Path("logo.pbm").string(), Bytes(pbm.begin(), pbm.end())));
  }
  void TearDown() override {
    emb::RestoreDefaultSeams();
    unsetenv("XDG_STATE_HOME");
  }

  std::string Form(int i) const { return (forms_ / names_[i]).string(); }
  bool AllOriginal() const {
    for (int i = 0; i < FormCount; ++i)
      if (forms::ReadFile(Form(i)) != original_[i]) return false;
    return true;
  }
  // A paste of the engine in another process over every form, held at its first form's write.
  std::function<int()> HeldBatch() {
    return [this] {
      if (chdir(forms_.c_str()) != 0) return 2;
      emb::Files().write = HeldWrite;
      const emb::LogoBitmap logo = EngineLogo();
      std::vector<emb::OutcomeCode> codes(names_.size());
      const int result = emb::PasteForms(logo, codes, NameAt, &names_);
      for (emb::OutcomeCode code : codes)
        if (!emb::OutcomeHasLogo(code)) return 1;
      return result == emb::JournalOk ? 0 : 1;
    };
  }
  std::string Lines(const char* text) const {
    std::string lines;
    for (const std::string& name : names_) {
      lines += emb::test::NameColumn(name) + text + "\n";
    }
    return lines;
  }

  emb::test::TempFolder folder_{"emb-two"};
  fs::path forms_, state_;
  std::vector<std::string> names_;
  std::vector<Bytes> original_;
};

TEST_F(TwoAtOnce, AnUndoWaitsForTheBatchStillRunningThenUndoesAllOfIt) {
  OtherProcess batch(HeldBatch());
  ASSERT_TRUE(batch.WaitPaused());
  const Started undo = StartTool({"undo"}, forms_);
  EXPECT_TRUE(SaysItWaits(undo));
  EXPECT_FALSE(emb::NewestActive(emb::StateFolder()).empty()) << "the batch's journal was taken";
  EXPECT_EQ(batch.Finish(), 0);
  const Ran ran = Finish(undo);
  EXPECT_EQ(ran.exit, 0) << ran.err;
  EXPECT_EQ(emb::test::WithoutUndoHeading(ran.out, FormCount, forms_),
            Lines("has its old logo back."));
  EXPECT_EQ(ran.err, WaitingLine) << "said once";
  EXPECT_TRUE(AllOriginal());
}

TEST_F(TwoAtOnce, TwoPastesOverTheSameFormsThenTwoUndosLeaveEveryFormAsItWas) {
  OtherProcess batch(HeldBatch());
  ASSERT_TRUE(batch.WaitPaused());
  std::vector<std::string> args{"paste", "../logo.pbm"};
  args.insert(args.end(), names_.begin(), names_.end());
  const Started paste = StartTool(args, forms_);
  EXPECT_TRUE(SaysItWaits(paste));
  EXPECT_EQ(batch.Finish(), 0);
  const Ran pasted = Finish(paste);
  EXPECT_EQ(pasted.exit, 0) << pasted.err;
  EXPECT_EQ(pasted.out, Lines("now has logo."));
  for (int undo = 1; undo <= 2; ++undo) {
    const Started started = StartTool({"undo"}, forms_);
    const Ran ran = Finish(started);
    EXPECT_EQ(ran.exit, 0) << "undo " << undo << ": " << ran.err;
    EXPECT_EQ(emb::test::WithoutUndoHeading(ran.out, FormCount, forms_),
              Lines("has its old logo back."))
        << "undo " << undo;
  }
  EXPECT_TRUE(AllOriginal());
}

// The program's way: refused at once while another process holds the lock, nothing touched;
// the same calls work once it has let go.
TEST_F(TwoAtOnce, TheProgramsPasteAndUndoAreRefusedWhileAnotherProcessHoldsTheLock) {
  std::vector<emb::ListEntry> entries;
  for (int i = 0; i < FormCount; ++i) entries.push_back({Form(i), false});
  const emb::LogoBitmap logo = EngineLogo();
  emb::Report first;
  ASSERT_EQ(emb::BatchPaste(entries, true, logo, first), emb::BatchDone);
  std::vector<Bytes> pasted;
  for (int i = 0; i < FormCount; ++i) pasted.push_back(forms::ReadFile(Form(i)));
  const std::string journal = emb::NewestActive(emb::StateFolder());
  ASSERT_FALSE(journal.empty());

  const std::string state = emb::StateFolder();
  OtherProcess holder([state] {
    emb::JournalLock lock;
    if (emb::LockJournals(lock, state) != emb::JournalOk) return 1;
    OtherProcess::Pause();
    return 0;
  });
  ASSERT_TRUE(holder.WaitPaused());
  emb::SetLockRefuses();
  emb::Report report;
  std::vector<emb::UndoCode> codes;
  EXPECT_EQ(emb::UndoBatch(report, codes), emb::JournalBusy);
  EXPECT_TRUE(report.Empty() && codes.empty());
  int why = emb::JournalOk;
  EXPECT_EQ(emb::BatchPaste(entries, true, logo, report, &why), emb::BatchLocked);
  EXPECT_EQ(why, emb::JournalBusy);
  EXPECT_TRUE(report.Empty());
  for (int i = 0; i < FormCount; ++i) EXPECT_EQ(forms::ReadFile(Form(i)), pasted[i]) << i;
  EXPECT_EQ(emb::NewestActive(state), journal) << "neither made nor took a journal";
  EXPECT_EQ(holder.Finish(), 0);

  EXPECT_EQ(emb::UndoBatch(report, codes), emb::JournalOk);
  EXPECT_EQ(codes, std::vector<emb::UndoCode>(FormCount, emb::UndoRestored));
  EXPECT_TRUE(AllOriginal());
}

}  // namespace
