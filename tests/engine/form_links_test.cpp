// Forms named through symbolic links: a link is followed only when it is the user's own or its
// folder's owner's, by the paste, the view and Undo alike, so that every paste can be undone
// and a link planted in a shared folder writes nowhere.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/batch.h"
#include "engine/undo.h"
#include "form_files.h"
#include "journal_support.h"

namespace emb::test {
namespace {

namespace fs = std::filesystem;

constexpr uid_t Stranger = 54321, Other = 54322;  // two users, neither of them us

const char* NameAt(void* context, std::size_t i) {
  return (*static_cast<std::vector<std::string>*>(context))[i].c_str();
}

class FormLinks : public TempDirTest {
 protected:
  // A real form in "real", and the folder "shared" (anyone may write it) owned by `folderOwner`,
  // holding LINK.TBF, a link to the form owned by `linkOwner`.
  void Plant(uid_t folderOwner, uid_t linkOwner) {
    fs::create_directory("real");
    WriteBytes("real/FORM.TBF", original_);
    fs::create_directory("shared");
    fs::permissions("shared", fs::perms::all | fs::perms::sticky_bit);
    fs::create_symlink((dir_ / "real/FORM.TBF").string(), "shared/LINK.TBF");
    ASSERT_EQ(::lchown("shared/LINK.TBF", linkOwner, static_cast<gid_t>(-1)), 0);
    ASSERT_EQ(::chown("shared", folderOwner, static_cast<gid_t>(-1)), 0);
  }
  // Pastes into `name` as a batch does: its outcome and the reason beside it.
  OutcomeCode Paste(const std::string& name, int& error) {
    std::vector<std::string> names = {name};
    OutcomeCode code = NotPasted;
    error = 0;
    EXPECT_EQ(PasteForms(logo_, {&code, 1}, NameAt, &names, {}, {&error, 1}), JournalOk);
    return code;
  }
  std::vector<UndoCode> Undo() {
    Report report;
    std::vector<UndoCode> codes;
    EXPECT_EQ(UndoBatch(report, codes), JournalOk);
    return codes;
  }

  const Bytes original_ = MakeForm(300, 20, 10);
  const LogoBitmap logo_ = NumberedPicture(20, 8);
};

bool Root() { return ::geteuid() == 0; }  // only root can give a link away

TEST_F(FormLinks, TrustedLinkIsPastedThroughAndUndone) {
  struct Case {
    const char* what;
    uid_t folder, link;
  } cases[] = {
      {"our link in our folder", ::geteuid(), ::geteuid()},
      {"our link in another's shared folder", Stranger, ::geteuid()},
      {"the folder owner's link", Stranger, Stranger},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if ((c.folder != ::geteuid() || c.link != ::geteuid()) && !Root()) continue;
    fs::remove_all("real");
    fs::remove_all("shared");
    Plant(c.folder, c.link);
    int error = -1;
    EXPECT_EQ(Paste("shared/LINK.TBF", error), LogoPasted);
    EXPECT_NE(ReadBytes("real/FORM.TBF"), original_);
    EXPECT_EQ(Undo(), std::vector<UndoCode>{UndoRestored});
    EXPECT_EQ(ReadBytes("real/FORM.TBF"), original_);
    EXPECT_TRUE(fs::is_symlink("shared/LINK.TBF"));
  }
}

TEST_F(FormLinks, LinkOfAnotherUserIsNeitherPastedNorViewed) {
  if (!Root()) GTEST_SKIP() << "only root can plant a link of another user";
  struct Case {
    const char* what;
    uid_t folder, link;
    const char* name;
  } cases[] = {
      {"a stranger's link in our shared folder", ::geteuid(), Stranger, "shared/LINK.TBF"},
      {"a stranger's link in another's folder", Other, Stranger, "shared/LINK.TBF"},
      {"our link to a stranger's link", Other, Stranger, "MINE.TBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all("real");
    fs::remove_all("shared");
    fs::remove("MINE.TBF");
    Plant(c.folder, c.link);
    fs::create_symlink("shared/LINK.TBF", "MINE.TBF");
    int error = 0;
    EXPECT_EQ(Paste(c.name, error), ReadError);
    EXPECT_EQ(error, EACCES);
    SlotGeometry slot;
    WorkMemory bits;
    EXPECT_EQ(ReadSlotImage(c.name, slot, bits, &error), ReadError);
    EXPECT_EQ(error, EACCES);
    EXPECT_EQ(ReadBytes("real/FORM.TBF"), original_);
  }
}

// Undo opens by the paste's rule: a form whose name became our own link to that same file
// since is still the file pasted into, and gets its bytes back.
TEST_F(FormLinks, NameMadeOurLinkToTheFormSinceThePasteIsUndone) {
  WriteBytes("FORM.TBF", original_);
  int error = 0;
  ASSERT_EQ(Paste("FORM.TBF", error), LogoPasted);
  fs::rename("FORM.TBF", "MOVED");
  fs::create_symlink("MOVED", "FORM.TBF");
  EXPECT_EQ(Undo(), std::vector<UndoCode>{UndoRestored});
  EXPECT_EQ(ReadBytes("MOVED"), original_);
}

}  // namespace
}  // namespace emb::test
