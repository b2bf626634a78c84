// The program on a Wine prefix with nothing configured: the profile found in the prefix, its DOS
// path followed through the drive map, the drive entries and their current folders in both
// dialogs, the path text in DOS form, and the missing-folder box with the profile's own text.
#include <QLabel>
#include <cstdlib>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"
#include "ui/platform/testing.h"
#include "ui/resources/ids.h"

namespace uitest {
namespace {

using plat::testing::WidgetOf;

// pfx/ with c: -> drive_c, d: -> data/, z: -> /; the forms in drive_c/Tabulon/Forms, which
// the profile writes C:\TABULON\FORMS.
class WinePrefixProgramTest : public EmblazerTest {
 protected:
  void SetUp() override {
    EmblazerTest::SetUp();
    for (const char* name : {"EMBLAZER_PROFILE", "XDG_CONFIG_HOME", "WINEPREFIX"}) {
      const char* value = getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    for (const char* d :
         {"/pfx", "/pfx/dosdevices", "/pfx/drive_c", "/pfx/drive_c/windows", "/pfx/drive_c/Tabulon",
          "/pfx/drive_c/Tabulon/Forms", "/data", "/data/Archive", "/config"})
      ASSERT_EQ(mkdir((Root() + d).c_str(), 0755), 0) << d;
    ASSERT_EQ(symlink("../drive_c", (Root() + "/pfx/dosdevices/c:").c_str()), 0);
    ASSERT_EQ(symlink("../../data", (Root() + "/pfx/dosdevices/d:").c_str()), 0);
    ASSERT_EQ(symlink("/", (Root() + "/pfx/dosdevices/z:").c_str()), 0);
    WriteFile(Root() + "/pfx/drive_c/Tabulon/Forms/LETTER.TBF", forms::Form(1000, 300, 32, 16));
    WriteFile(Root() + "/data/Archive/OLD.TBF", forms::Form(1000, 300, 32, 16));
    WinIni("forms=C:\\TABULON\\FORMS");
    unsetenv("EMBLAZER_PROFILE");
    setenv("XDG_CONFIG_HOME", (Root() + "/config").c_str(), 1);  // no win.ini there
    setenv("WINEPREFIX", (Root() + "/pfx").c_str(), 1);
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
  void WinIni(const std::string& line) {
    WriteText(Root() + "/pfx/drive_c/windows/win.ini",
              "[mail]\r\nmapi=1\r\n[Tabulon]\r\n" + line + "\r\n");
  }

  std::string PathText(int id) const {
    auto* label = qobject_cast<QLabel*>(WidgetOf(plat::GetDlgItem(Dialog(), id)));
    return label != nullptr ? label->text().toStdString() : "<no path text>";
  }
  std::vector<std::string> Entries(int id) const {
    std::vector<std::string> entries;
    QListView* list = List(id);
    for (int i = 0; list != nullptr && i < plat::testing::EntryCount(list); ++i)
      entries.push_back(plat::testing::EntryShown(list, i).toStdString());
    return entries;
  }
  void Enter(const std::string& entry) {
    ClickEntry(List(app::PasteListId), entry, Qt::NoModifier, true);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(WinePrefixProgramTest, PasteAllReachesTheFormsThroughTheDriveMap) {
  const QImage picture = Pattern(20, 10);
  const Bytes before = ReadFile(Root() + "/pfx/drive_c/Tabulon/Forms/LETTER.TBF");
  SetClipboardImage(picture);
  Start();
  Then("Shift+Insert", [&] { Key(Main(), Qt::Key_Insert, Qt::ShiftModifier); });
  When("the paste dialog", Up(app::PasteListId), [&] {
    EXPECT_EQ(PathText(app::PastePathId), "C:\\Tabulon\\Forms");
    EXPECT_EQ(Entries(app::PasteListId),
              (std::vector<std::string>{"LETTER.TBF", "[-c-]", "[-d-]", "[-z-]", "[..]"}));
    Key(WidgetOf(Dialog()), Qt::Key_Return);  // Paste All
  });
  When("the report", Closed(), [&] {
    EXPECT_EQ(PaneText(), "LETTER.TBF     now has logo.\r\n");
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile(Root() + "/pfx/drive_c/Tabulon/Forms/LETTER.TBF"),
            Pasted(before, 300, 32, 16, picture));
  EXPECT_TRUE(boxes_.empty());
}

// Each drive keeps its folder across entries and dialogs; [..] at a drive's root is not listed
// and a drive's root is where ".." ends.
TEST_F(WinePrefixProgramTest, DriveEntriesKeepEachDrivesFolderInBothDialogs) {
  SetClipboardImage(Pattern(8, 8));
  Start();
  Then("Shift+Insert", [&] { Key(Main(), Qt::Key_Insert, Qt::ShiftModifier); });
  When("through the drives", Up(app::PasteListId), [&] {
    Enter("[-d-]");
    EXPECT_EQ(PathText(app::PastePathId), "D:\\");
    EXPECT_EQ(Entries(app::PasteListId),
              (std::vector<std::string>{"[-c-]", "[-d-]", "[-z-]", "[Archive]"}));
    Enter("[Archive]");
    EXPECT_EQ(PathText(app::PastePathId), "D:\\Archive");
    Enter("[-c-]");
    EXPECT_EQ(PathText(app::PastePathId), "C:\\Tabulon\\Forms");
    Enter("[..]");
    Enter("[..]");
    EXPECT_EQ(PathText(app::PastePathId), "C:\\");
    EXPECT_EQ(Entries(app::PasteListId),
              (std::vector<std::string>{"[-c-]", "[-d-]", "[-z-]", "[Tabulon]", "[windows]"}));
    QTest::mouseClick(Button(plat::IdCancel), Qt::LeftButton);
  });
  // Listings let the loop turn, so this step could otherwise come while the dialog is up.
  When("the paste dialog closed", Closed(),
       [&] { Key(Main(), Qt::Key_Insert, Qt::ControlModifier); });
  When("the view dialog", Up(app::ViewListId), [&] {
    EXPECT_EQ(PathText(app::ViewPathId), "C:\\");  // where the paste dialog left off
    ClickEntry(List(app::ViewListId), "[-d-]");    // a single click enters in this dialog
    EXPECT_EQ(PathText(app::ViewPathId), "D:\\Archive");
    EXPECT_EQ(Entries(app::ViewListId),
              (std::vector<std::string>{"OLD.TBF", "[-c-]", "[-d-]", "[-z-]", "[..]"}));
    QTest::mouseClick(Button(plat::IdCancel), Qt::LeftButton);
  });
  When("closed", Closed(), [&] { Exit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(boxes_.empty());
}

// A folder the profile names that is not there: the box quotes the profile as written, and the
// list falls back to the current directory, a host folder shown as a host path.
TEST_F(WinePrefixProgramTest, AMissingFolderIsReportedAsTheProfileWritesIt) {
  WinIni("forms=c:\\tabulon\\nowhere");
  SetClipboardImage(Pattern(8, 8));
  Start();
  Then("Shift+Insert", [&] { Key(Main(), Qt::Key_Insert, Qt::ShiftModifier); });
  When("after the box", Up(app::PasteListId), [&] {
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "c:\\tabulon\\nowhere\\ is not a valid path name");
    EXPECT_EQ(PathText(app::PastePathId), Root());
    Enter("[-c-]");  // drive C is still at its root
    EXPECT_EQ(PathText(app::PastePathId), "C:\\");
    QTest::mouseClick(Button(plat::IdCancel), Qt::LeftButton);
  });
  When("closed", Closed(), [&] { Exit(); });
  EXPECT_EQ(Run(), 0);
}

// Enter on a drive entry of the paste dialog's list goes to that drive, as on a folder, and
// pastes nothing into the folder being left.
TEST_F(WinePrefixProgramTest, EnterOnADriveEntryEntersTheDrive) {
  const Bytes before = ReadFile(Root() + "/pfx/drive_c/Tabulon/Forms/LETTER.TBF");
  SetClipboardImage(Pattern(8, 8));
  Start();
  Then("Shift+Insert", [&] { Key(Main(), Qt::Key_Insert, Qt::ShiftModifier); });
  When("down to [-d-], Enter", Up(app::PasteListId), [&] {
    QListView* list = List(app::PasteListId);
    list->setFocus();
    Key(list, Qt::Key_Home);
    Key(list, Qt::Key_Down);
    Key(list, Qt::Key_Down);
    ASSERT_EQ(list->currentIndex().data().toString(), "[-d-]");
    Key(list, Qt::Key_Return);
    ASSERT_TRUE(DialogUp(app::PasteListId)) << "Enter on a drive pasted";
    EXPECT_EQ(PathText(app::PastePathId), "D:\\");
    EXPECT_EQ(Entries(app::PasteListId),
              (std::vector<std::string>{"[-c-]", "[-d-]", "[-z-]", "[Archive]"}));
    QTest::mouseClick(Button(plat::IdCancel), Qt::LeftButton);
  });
  When("closed", Closed(), [&] { Exit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile(Root() + "/pfx/drive_c/Tabulon/Forms/LETTER.TBF"), before);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace uitest
