// The undo journal under real faults: a batch killed in the middle of a form's write, a state
// folder on a full or read-only disk.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "engine/journal.h"
#include "engine/state_folder.h"
#include "engine/undo.h"
#include "tests/engine/journal_support.h"
#include "tests/reliability/rel_support.h"

namespace rel {
namespace {

using emb::test::JournaledPaste;
using emb::test::StateHome;

// The forked child's exit status; -1 when it did not exit, and -SIGNAL when a signal ended it.
int InChild(const std::function<int()>& child) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool PrivateTmpfs(const std::string& point, const char* options) {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("tmpfs", point.c_str(), "tmpfs", 0, options) == 0;
}

class JournalFaults : public ScratchTest {
 protected:
  // Forms of different sizes, each area 1 KiB or more, so that a few of them fill a small disk.
  void MakeForms(int count) {
    names_.clear();
    original_.clear();
    for (int i = 0; i < count; ++i) {
      names_.push_back("F" + std::to_string(i) + ".TBF");
      const unsigned P = 1024 + 64 * i;
      const int B = 16 + i, H = 64 + i;
      original_.push_back(forms::Form(P + 8 + B * H + 32, P, 8 * B, H));
      ASSERT_TRUE(WriteBytes(names_.back(), original_.back()));
    }
  }
  bool AllOriginal() const {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (ReadBytes(names_[i]) != original_[i]) return false;
    return true;
  }
  std::vector<std::string> names_;
  std::vector<Bytes> original_;
};

// The k-th form's write goes halfway, then the process is killed: the forms before it hold
// the new logo, that one a torn mix, the rest their old one. Undo gives every form back.
int killAtWrite = 0;
int writes = 0;
// True for a descriptor open on the undo journal (its name ends in .part or .journal).
bool OnJournal(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
  const std::string path(target, n > 0 ? static_cast<std::size_t>(n) : 0);
  return path.ends_with(".part") || path.ends_with(".journal");
}

// Counts the forms' writes only: the journal's go through the same entry.
ssize_t WriteThenDie(int fd, const void* buffer, std::size_t count, off_t offset) {
  if (!OnJournal(fd) && ++writes == killAtWrite) {
    emb::DefaultFiles().write(fd, buffer, count / 2, offset);
    ::kill(::getpid(), SIGKILL);
  }
  return emb::DefaultFiles().write(fd, buffer, count, offset);
}

TEST_F(JournalFaults, BatchKilledAtAnyFormIsUndoneCompletely) {
  const int forms = 6;
  StateHome home((dir_ / "state").string());
  const emb::LogoBitmap logo = Pattern(200, 90);
  for (int k = 1; k <= forms; ++k) {
    SCOPED_TRACE("killed in the write of form " + std::to_string(k));
    MakeForms(forms);
    const int status = InChild([&] {
      killAtWrite = k;
      emb::Files().write = WriteThenDie;
      JournaledPaste(names_, logo);
      return 0;
    });
    ASSERT_EQ(status, -SIGKILL);
    ASSERT_FALSE(AllOriginal());
    emb::Report report;
    ASSERT_EQ(emb::UndoBatch(report), emb::JournalOk);
    EXPECT_TRUE(AllOriginal());
    // Every form whose record was written has its line; the forms after the kill have none.
    std::string expected;
    for (int i = 0; i < k; ++i)
      expected += emb::test::UndoLine(names_[i], emb::UndoRestored) + "\r\n";
    EXPECT_EQ(report.Text(), expected);
  }
}

// The state folder on a small disk: full before the batch, or filling up within it.
TEST_F(JournalFaults, JournalThatCannotBeWrittenLeavesTheFormsItDoesNotCover) {
  const std::string point = (dir_ / "state").string();
  ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);
  for (std::size_t room : {std::size_t{0}, std::size_t{9000}}) {
    SCOPED_TRACE(std::to_string(room) + " bytes free");
    MakeForms(8);
    const int status = InChild([&] {
      if (!PrivateTmpfs(point, "size=64k")) return 77;
      StateHome home(point);
      // Fill the disk but for `room` bytes, in whole pages as tmpfs counts them.
      int fd = ::open((point + "/FILL").c_str(), O_WRONLY | O_CREAT, 0644);
      std::vector<char> page(4096, 'x');
      while (::write(fd, page.data(), page.size()) > 0) {
      }
      if (errno != ENOSPC) return 10;
      if (room > 0 && ::ftruncate(fd, ::lseek(fd, 0, SEEK_END) - static_cast<off_t>(room)) != 0)
        return 11;
      ::close(fd);
      const int result = JournaledPaste(names_, Pattern(200, 90));
      if (result != emb::JournalWriteFailed && result != emb::JournalNoFolder) return 12;
      if (room == 0) return AllOriginal() ? 0 : 13;
      // Some forms got their logo before the disk filled; those the journal holds go back.
      if (AllOriginal()) return 14;
      emb::Report report;
      if (emb::UndoBatch(report) != emb::JournalOk || report.Empty()) return 15;
      return AllOriginal() ? 0 : 16;
    });
    if (status == 77) GTEST_SKIP() << "this machine does not allow a private tmpfs mount";
    EXPECT_EQ(status, 0) << "check " << status << " failed in the full-disk child";
  }
}

TEST_F(JournalFaults, ReadOnlyStateFolderChangesNoForm) {
  const std::string point = (dir_ / "state").string();
  ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);
  MakeForms(3);
  const int status = InChild([&] {
    if (!PrivateTmpfs(point, "size=1m")) return 77;
    if (::mkdir((point + "/emblazer").c_str(), 0700) != 0) return 10;
    if (::mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return 77;
    StateHome home(point);
    const int result = JournaledPaste(names_, Pattern(200, 90));
    if (result != emb::JournalWriteFailed) return 11;
    return AllOriginal() ? 0 : 12;
  });
  if (status == 77) GTEST_SKIP() << "this machine does not allow a private read-only mount";
  EXPECT_EQ(status, 0) << "check " << status << " failed in the read-only child";
}

}  // namespace
}  // namespace rel
