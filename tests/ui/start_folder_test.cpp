// Where the lists open when the profile names no forms folder, as a first start from the
// desktop's menu meets it: the current directory is the home folder, which holds no Tabulon.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "harness.h"
#include "ui/platform/testing.h"
#include "ui/resources/ids.h"

namespace uitest {
namespace {

class StartFolderTest : public EmblazerTest {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_STATE_HOME"}) {
      const char* value = getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    EmblazerTest::SetUp();
    home_ = Root() + "/home";
    ASSERT_EQ(mkdir(home_.c_str(), 0755), 0);
    setenv("HOME", home_.c_str(), 1);
    unsetenv("XDG_STATE_HOME");  // the state folder under the home folder, as on a desktop
    ASSERT_EQ(chdir(home_.c_str()), 0);
    Profile("extension=*.tbf\n");  // no forms folder
    ASSERT_EQ(mkdir((home_ + "/forms").c_str(), 0755), 0);
    WriteFile(home_ + "/forms/LETTER.TBF", forms::Form(1000, 300, 32, 16));
    SetClipboardImage(Pattern(20, 10));
  }
  void TearDown() override {
    EmblazerTest::TearDown();
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // The folder listed (the path text may be cut to fit).
  static std::string Listed() {
    char here[4096];
    return getcwd(here, sizeof here) != nullptr ? here : "<gone>";
  }
  std::string Remembered() const {
    const std::string path = home_ + "/.local/state/emblazer/last-folder";
    if (access(path.c_str(), F_OK) != 0) return "<none>";
    const Bytes bytes = ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
  }
  // One run of the program started in the home folder: Shift+Insert, `inDialog` once the
  // paste dialog is up, then Exit.
  void RunOnce(const std::function<void()>& inDialog) {
    ASSERT_EQ(chdir(home_.c_str()), 0);
    Start();
    Then("Shift+Insert", [&] { Key(Main(), Qt::Key_Insert, Qt::ShiftModifier); });
    When("the paste dialog", Up(app::PasteListId), inDialog);
    When("closed", Closed(), [&] { Exit(); });
    EXPECT_EQ(Run(), 0);
  }

  std::string home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The first start names the folder it looked for in full and lists the home folder; a paste
// that gave a form its logo is remembered in the state folder (the profile is left as it was),
// and the next start opens there without a box.
TEST_F(StartFolderTest, TheFolderLastPastedIntoIsWhereTheNextStartOpens) {
  const Bytes profile = ReadFile(Root() + "/win.ini");
  RunOnce([&] {
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, home_ + "/Tabulon/ is not a valid path name");
    EXPECT_EQ(Listed(), home_);
    ClickEntry(List(app::PasteListId), "[forms]", Qt::NoModifier, true);
    Key(List(app::PasteListId), Qt::Key_A, Qt::AltModifier);  // Paste &All
  });
  EXPECT_EQ(Remembered(), home_ + "/forms\n");
  EXPECT_EQ(ReadFile(Root() + "/win.ini"), profile);

  boxes_.clear();
  RunOnce([&] {
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(Listed(), home_ + "/forms");
    EXPECT_EQ(plat::testing::EntryShown(List(app::PasteListId), 0), "LETTER.TBF");
    QTest::mouseClick(Button(plat::IdCancel), Qt::LeftButton);
  });
}

// Only a paste that gave some form its logo moves the remembered folder; a remembered folder
// that went away is passed over, and the start is the first start's again.
TEST_F(StartFolderTest, OnlyALogoPastedMovesItAndAFolderGoneIsPassedOver) {
  ASSERT_EQ(mkdir((home_ + "/nologo").c_str(), 0755), 0);
  WriteFile(home_ + "/nologo/BLANK.TBF", forms::Form(600, 0, 0, 0));
  RunOnce([&] {
    ClickEntry(List(app::PasteListId), "[nologo]", Qt::NoModifier, true);
    Key(List(app::PasteListId), Qt::Key_A, Qt::AltModifier);
  });
  EXPECT_EQ(Remembered(), "<none>");

  RunOnce([&] {
    ClickEntry(List(app::PasteListId), "[forms]", Qt::NoModifier, true);
    Key(List(app::PasteListId), Qt::Key_A, Qt::AltModifier);
  });
  ASSERT_EQ(Remembered(), home_ + "/forms\n");

  ASSERT_EQ(unlink((home_ + "/forms/LETTER.TBF").c_str()), 0);
  ASSERT_EQ(rmdir((home_ + "/forms").c_str()), 0);
  boxes_.clear();
  RunOnce([&] {
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, home_ + "/Tabulon/ is not a valid path name");
    EXPECT_EQ(Listed(), home_);
    QTest::mouseClick(Button(plat::IdCancel), Qt::LeftButton);
  });
}

}  // namespace
}  // namespace uitest
