// Real faults, not injected ones: a write stopped by the file size limit, forms changed between
// the listing and the paste, a forms directory removed while its list is up, and a read-only
// file system.
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "engine/batch.h"
#include "engine/slot.h"
#include "settings/dirlist.h"
#include "settings/filelist.h"
#include "settings/settings.h"
#include "tests/reliability/rel_support.h"

namespace rel {
namespace {

// Runs `child` in a forked process and returns its exit status (-1 when it did not exit).
int InChild(const std::function<int()>& child) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

off_t SizeOf(const char* name) {
  struct stat st {};
  return ::stat(name, &st) == 0 ? st.st_size : -1;
}

class RealFaults : public ScratchTest {};

// LETTER.TBF cut short at 1100 bytes: its area (P = 1024, B = 14, H = 48: 672 bytes at 1032)
// runs past the end, so the paste has to grow the file.
TEST_F(RealFaults, FileSizeLimitStopsTheWriteAndIsAWriteError) {
  Bytes letter = Sample("Tabulon/LETTER.TBF");
  letter.resize(1100);
  const emb::LogoBitmap logo = Pattern(96, 40);
  const relmodel::Expected e = relmodel::Model(letter, logo, true);
  ASSERT_EQ(e.areaStart + e.areaLength, 1704);
  for (off_t limit : {off_t{1100}, off_t{1300}, off_t{1704}}) {
    ASSERT_TRUE(WriteBytes("LETTER.TBF", letter));
    ASSERT_TRUE(WriteBytes("SMALL.TBF", Sample("Tabulon/LABEL.TBF")));  // within any limit
    int status = InChild([limit] {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit r{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
      if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return 99;
      std::vector<emb::ListEntry> entries = {{"LETTER.TBF", true}, {"SMALL.TBF", true}};
      emb::Report report;
      emb::BatchPaste(entries, false, Pattern(96, 40), report);
      std::string expected =
          ReportLine("LETTER.TBF", limit < 1704 ? 4 : 0) + ReportLine("SMALL.TBF", 8);
      return report.Text() == expected ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "limit " << limit;
    Bytes now = ReadBytes("LETTER.TBF");
    // The fault was met: the file stopped exactly at the limit.
    EXPECT_EQ(static_cast<off_t>(now.size()), limit);
    EXPECT_TRUE(std::equal(letter.begin(), letter.begin() + e.areaStart, now.begin()));
    EXPECT_TRUE(std::equal(now.begin() + e.areaStart, now.end(), e.after.begin() + e.areaStart));
  }
}

TEST_F(RealFaults, FormsChangedBetweenListingAndPaste) {
  const Bytes letter = Sample("Tabulon/LETTER.TBF");
  for (const char* name :
       {"A.TBF", "B.TBF", "C.TBF", "D.TBF", "E.TBF", "F.TBF", "G.TBF", "H.TBF", "I.TBF"})
    ASSERT_TRUE(WriteBytes(name, letter));
  emb::DirListing listing;
  ASSERT_TRUE(emb::ListDirectory("*.tbf", emb::ListFlags, listing));
  ASSERT_EQ(listing.entries.size(), 10u);  // nine forms and [..]

  ASSERT_EQ(::unlink("A.TBF"), 0);          // deleted
  ASSERT_EQ(::truncate("B.TBF", 100), 0);   // too short for a pointer
  ASSERT_EQ(::truncate("C.TBF", 1030), 0);  // pointer, but the record is cut
  ASSERT_EQ(::unlink("D.TBF"), 0);          // replaced by a directory
  ASSERT_EQ(::mkdir("D.TBF", 0755), 0);
  ASSERT_EQ(::unlink("E.TBF"), 0);  // replaced by a pipe: must not hang
  ASSERT_EQ(::mkfifo("E.TBF", 0644), 0);
  ASSERT_EQ(::rename("G.TBF", "F.TBF"), 0);  // replaced by another form; G gone
  ASSERT_EQ(::unlink("H.TBF"), 0);           // a link to a device
  ASSERT_EQ(::symlink("/dev/zero", "H.TBF"), 0);
  ASSERT_EQ(::unlink("I.TBF"), 0);  // a link to itself
  ASSERT_EQ(::symlink("I.TBF", "I.TBF"), 0);

  std::vector<emb::ListEntry> entries;
  for (const std::string& text : listing.entries) entries.push_back({text, false});
  emb::Report report;
  emb::faults::EngineFaults watch;
  ASSERT_EQ(emb::BatchPaste(entries, true, Pattern(96, 40), report), emb::BatchDone);
  EXPECT_EQ(std::string(report.Text()),
            ReportLine("A.TBF", 1) + ReportLine("B.TBF", 2) + ReportLine("C.TBF", 1) +
                ReportLine("D.TBF", 1) + ReportLine("E.TBF", 1) + ReportLine("F.TBF", 0) +
                ReportLine("G.TBF", 1) + ReportLine("H.TBF", 1) + ReportLine("I.TBF", 1));
  EXPECT_EQ(watch.OpenFiles(), 0);
  EXPECT_NE(::access("A.TBF", F_OK), 0) << "a deleted form was created again";
  EXPECT_NE(::access("G.TBF", F_OK), 0);
  EXPECT_EQ(SizeOf("B.TBF"), 100);
  EXPECT_EQ(ReadBytes("C.TBF"), Bytes(letter.begin(), letter.begin() + 1030));
  EXPECT_EQ(ReadBytes("F.TBF"), relmodel::Model(letter, Pattern(96, 40), true).after);
}

// The list's navigation rules over the real directory listing, as the dialogs apply them.
struct ShownList {
  std::vector<std::string> entries;
  std::string gone;
  bool List(const std::string& listPath) {
    emb::DirListing listing;
    if (!emb::ListDirectory(listPath, emb::ListFlags, listing)) return false;
    entries = listing.entries;
    gone = listing.gone;
    return true;
  }
  std::vector<emb::ListEntry> Selecting(const std::string& text) const {
    std::vector<emb::ListEntry> out;
    for (const std::string& e : entries) out.push_back({e, e == text});
    return out;
  }
};

TEST_F(RealFaults, FormsDirectoryRemovedWhileItsListIsUp) {
  ASSERT_EQ(::mkdir("forms", 0755), 0);
  ASSERT_EQ(::mkdir("forms/SUB", 0755), 0);
  ASSERT_TRUE(WriteBytes("forms/LETTER.TBF", Sample("Tabulon/LETTER.TBF")));
  emb::Settings.FormExtension = "*.tbf";
  emb::Settings.FormsDirectory = "forms\\";
  ShownList shown;
  ASSERT_TRUE(shown.List(emb::ListingPath(emb::Settings.FormsDirectory)));
  emb::Settings.FormsDirectory.clear();
  ASSERT_EQ(shown.entries, (std::vector<std::string>{"LETTER.TBF", "[..]", "[SUB]"}));

  // The directory goes away under the open dialog.
  ASSERT_EQ(::unlink((dir_ / "forms/LETTER.TBF").c_str()), 0);
  ASSERT_EQ(::rmdir((dir_ / "forms/SUB").c_str()), 0);
  ASSERT_EQ(::rmdir((dir_ / "forms").c_str()), 0);

  // Paste: the listed form is gone; nothing is created in its place.
  emb::Report report;
  ASSERT_EQ(emb::BatchPaste(shown.Selecting("LETTER.TBF"), false, Pattern(96, 40), report),
            emb::BatchDone);
  EXPECT_EQ(std::string(report.Text()), ReportLine("LETTER.TBF", 1));

  // The open action enters the vanished directory: its listing fails, the old list is kept.
  ASSERT_TRUE(emb::EnterFirstSelectedDirectory(shown.Selecting("[SUB]")));
  EXPECT_EQ(emb::Settings.FormsDirectory, "SUB\\");
  const std::vector<std::string> before = shown.entries;
  EXPECT_FALSE(shown.List(emb::ListingPath(emb::Settings.FormsDirectory)));
  EXPECT_EQ(shown.entries, before);
  emb::Settings.FormsDirectory.clear();
  EXPECT_FALSE(emb::EnterFirstSelectedDirectory(shown.Selecting("")));
  // The current one is gone too: the nearest folder above it is listed, and said to be.
  ASSERT_TRUE(shown.List(emb::ListingPath(emb::Settings.FormsDirectory)));
  EXPECT_EQ(shown.gone, (dir_ / "forms").string());
  EXPECT_EQ(fs::current_path(), dir_);
  EXPECT_EQ(std::count(shown.entries.begin(), shown.entries.end(), "[forms]"), 0);

  // The view dialog's rule: the parent is listed at once and nothing stays chosen.
  std::string selection;
  ASSERT_TRUE(emb::SelectEntry("[..]", selection));
  const emb::ViewChoice choice = emb::ViewSelectionRule(true, selection);
  EXPECT_EQ(choice.listPath, "..\\*.tbf");
  EXPECT_TRUE(choice.chosenName.empty());
}

// Mounts a small tmpfs at `point` in a private mount namespace (call in a child); false when
// the machine does not allow it.
bool PrivateTmpfs(const std::string& point, const char* options) {
  return ::unshare(CLONE_NEWNS) == 0 &&
         ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         ::mount("tmpfs", point.c_str(), "tmpfs", 0, options) == 0;
}

// A disk that fills up while the area past the end of the form is written: a write error, the
// bytes before the area untouched, and the next form on the same disk still pasted in place.
TEST_F(RealFaults, FullDiskIsAWriteError) {
  // One page of form whose area (672 bytes at 4008) runs past its end, onto a page the full
  // disk does not have.
  const Bytes letter = forms::Form(4096, 4000, 112, 48);
  const Bytes label = Sample("Tabulon/LABEL.TBF");
  const std::string point = (dir_ / "small").string();
  ASSERT_EQ(::mkdir(point.c_str(), 0755), 0);
  int status = InChild([&] {
    if (!PrivateTmpfs(point, "size=64k")) return 77;
    if (::chdir(point.c_str()) != 0) return 10;
    if (!WriteBytes("LETTER.TBF", letter) || !WriteBytes("LABEL.TBF", label)) return 11;
    // Fill the rest of the disk.
    int fd = ::open("FILL", O_WRONLY | O_CREAT, 0644);
    std::vector<char> chunk(4096, 'x');
    while (::write(fd, chunk.data(), chunk.size()) > 0) {
    }
    if (errno != ENOSPC) return 12;
    ::close(fd);
    std::vector<emb::ListEntry> entries = {{"LETTER.TBF", true}, {"LABEL.TBF", true}};
    emb::Report report;
    emb::BatchPaste(entries, false, Pattern(96, 40), report);
    if (report.Text() != ReportLine("LETTER.TBF", 4) + ReportLine("LABEL.TBF", 8)) return 13;
    Bytes now = ReadBytes("LETTER.TBF");
    if (now.size() < 4008 || !std::equal(letter.begin(), letter.begin() + 4008, now.begin()))
      return 14;
    if (ReadBytes("LABEL.TBF") != relmodel::Model(label, Pattern(96, 40), true).after) return 15;
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "this machine does not allow a private tmpfs mount";
  EXPECT_EQ(status, 0) << "check " << status << " failed in the full-disk child";
}

// Runs in a child with its own mount namespace; 77 when the machine does not allow the mount.
TEST_F(RealFaults, ReadOnlyFileSystemGivesReadErrorAndChangesNothing) {
  const Bytes letter = Sample("Tabulon/LETTER.TBF");
  const std::string mountPoint = (dir_ / "ro").string();
  ASSERT_EQ(::mkdir(mountPoint.c_str(), 0755), 0);
  int status = InChild([&] {
    if (!PrivateTmpfs(mountPoint, "size=1m")) return 77;
    if (!WriteBytes(mountPoint + "/LETTER.TBF", letter)) return 10;
    if (::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return 77;
    if (::chdir(mountPoint.c_str()) != 0) return 11;
    // The fault is real: the file system refuses a write even to root.
    if (::open("LETTER.TBF", O_RDWR) >= 0 || errno != EROFS) return 12;
    const emb::LogoBitmap logo = Pattern(96, 40);
    if (emb::PasteOrView(logo, "LETTER.TBF", emb::Paste, nullptr) != emb::ReadError) return 13;
    if (emb::PasteOrView(logo, "LETTER.TBF", emb::View, [](void*, auto, int, int) {}) !=
        emb::ReadError)
      return 14;
    std::vector<emb::ListEntry> entries = {{"LETTER.TBF", true}};
    emb::Report report;
    emb::BatchPaste(entries, true, logo, report);
    if (report.Text() != ReportLine("LETTER.TBF", 1)) return 15;
    if (ReadBytes("LETTER.TBF") != letter) return 16;
    return 0;
  });
  if (status == 77) GTEST_SKIP() << "this machine does not allow a private read-only mount";
  EXPECT_EQ(status, 0) << "check " << status << " failed in the read-only child";
}

}  // namespace
}  // namespace rel
