// List boxes: the queries, single and multiple selection, raw bytes; and the directory
// listing and selection on real temporary directories.
#include <QListView>
#include <QHelpEvent>
#include <QLabel>
#include <QToolTip>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "fixture.h"
#include "tests/support/temp_folder.h"

namespace plat::test {
namespace {

using Commands = std::vector<std::pair<int, int>>;
using Entries = std::vector<std::string>;

class ListTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    saved_ = std::filesystem::current_path();
    ASSERT_TRUE(folder_.Made());
    root_ = folder_.Root().string();
    MakeMain();
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    LayerTest::TearDown();
  }
  void MakeFile(const std::string& relative) const {
    const int fd = open((root_ + "/" + relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << relative;
    close(fd);
  }
  void MakeDir(const std::string& relative) const {
    ASSERT_TRUE(std::filesystem::create_directory(root_ + "/" + relative)) << relative;
  }
  static Entries ListEntries(Hwnd dialog) {
    Entries entries;
    for (int i = 0; i < ListCount(dialog, IdList); ++i)
      entries.push_back(ListText(dialog, IdList, i));
    return entries;
  }
  static std::vector<bool> Selection(Hwnd dialog) {
    std::vector<bool> selected;
    for (int i = 0; i < ListCount(dialog, IdList); ++i)
      selected.push_back(ListSelected(dialog, IdList, i));
    return selected;
  }
  static void Click(Hwnd dialog, int index, Qt::KeyboardModifiers mods = {}) {
    auto* list = Control<QListView>(dialog, IdList);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, mods,
                      testing::EntryRect(list, index).center());
  }

  emb::test::TempFolder folder_{"emb-layer"};
  std::string root_;
  std::filesystem::path saved_;
};

TEST_F(ListTest, QueriesGiveCountSelectionAndTheBytesAsGiven) {
  RunDialog("MULTIDLG", [](Hwnd dialog) {
    // Sorted without regard to case, in the listing's order; bytes that are not UTF-8 survive.
    const Entries given = {"b.tbf", "[SUB]", "caf\xE9.tbf", "A.TBF"};
    ListReset(dialog, IdList, given);
    EXPECT_EQ(ListEntries(dialog), (Entries{"A.TBF", "b.tbf", "caf\xE9.tbf", "[SUB]"}));
    EXPECT_EQ(testing::EntryShown(Control<QListView>(dialog, IdList), 2),
              QString::fromLocal8Bit("caf\xE9.tbf"));
    EXPECT_EQ(ListText(dialog, IdList, 4), "");
    EXPECT_EQ(ListCount(dialog, IdLabel), 0);  // not a list

    // Several at once: a click, a Shift+click and a Ctrl+click.
    Click(dialog, 0);
    Click(dialog, 2, Qt::ShiftModifier);
    EXPECT_EQ(Selection(dialog), (std::vector<bool>{true, true, true, false}));
    Click(dialog, 1, Qt::ControlModifier);
    EXPECT_EQ(Selection(dialog), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(DialogCommands(), (Commands(3, {IdList, NotifySelChange})));

    ListReset(dialog, IdList, given);  // refilling clears the selection and tells nobody
    EXPECT_EQ(Selection(dialog), (std::vector<bool>(4, false)));
    EXPECT_EQ(DialogCommands().size(), 3u);
    EndDialog(dialog, 0);
  });
  RunDialog("SINGLEDLG", [](Hwnd dialog) {
    ListReset(dialog, IdList, Entries{"z", "a"});  // not sorted: kept as given
    EXPECT_EQ(ListEntries(dialog), (Entries{"z", "a"}));
    Click(dialog, 0);
    Click(dialog, 1, Qt::ControlModifier);
    EXPECT_EQ(Selection(dialog), (std::vector<bool>{false, true}));
    EndDialog(dialog, 0);
  });
}

TEST_F(ListTest, DirListListsMatchingFilesAndDirectoriesAndMakesThemCurrent) {
  for (const char* file :
       {"LETTER.TBF", "memo.tbf", "notes.txt", ".hidden.tbf", "[odd].tbf", "SUB/INNER.TBF"}) {
    if (std::string(file) == "SUB/INNER.TBF") MakeDir("SUB");
    MakeFile(file);
  }
  MakeDir("zdir");
  RunDialog("MULTIDLG", [this](Hwnd dialog) {
    ASSERT_EQ(DlgDirList(dialog, root_ + "/*.TBF", IdList, IdPath, DirsAndDrives), 1);
    EXPECT_EQ(ListEntries(dialog),
              (Entries{"./[odd].tbf", "LETTER.TBF", "memo.tbf", "[..]", "[SUB]", "[zdir]"}));
    EXPECT_EQ(GetDlgItemText(dialog, IdPath), root_);
    EXPECT_EQ(std::filesystem::current_path(), root_);

    // "\" separates too, relative to the directory now current; the path text follows.
    ASSERT_EQ(DlgDirList(dialog, "SUB\\*.tbf", IdList, IdPath, DirsAndDrives), 1);
    EXPECT_EQ(ListEntries(dialog), (Entries{"INNER.TBF", "[..]"}));
    EXPECT_EQ(Control<QLabel>(dialog, IdPath)->toolTip(), QString::fromStdString(root_ + "/SUB"));

    // A bad path changes nothing: list, path text and current directory stay.
    for (const std::string& bad : {root_ + "/nowhere/*.tbf", root_ + "/LETTER.TBF/*.tbf"}) {
      EXPECT_EQ(DlgDirList(dialog, bad, IdList, IdPath, DirsAndDrives), 0) << bad;
      EXPECT_EQ(ListEntries(dialog), (Entries{"INNER.TBF", "[..]"}));
      EXPECT_EQ(GetDlgItemText(dialog, IdPath), root_ + "/SUB");
      EXPECT_EQ(std::filesystem::current_path(), root_ + "/SUB");
    }
    EndDialog(dialog, 0);
  });
}

// A long path shows its last folders on one line, a long name its start and end; each tells
// the whole text as its tooltip.
TEST_F(ListTest, LongPathsAndNamesAreCutWhereTheyDifferLeastAndToldWholeAsTooltips) {
  const std::string deep = "quarterly-reports-for-the-northern-region/archive-2026/invoices";
  std::filesystem::create_directories(root_ + "/" + deep);
  const std::string near = "customer-invoice-with-logo-version-A.tbf";
  const std::string other = "customer-invoice-with-logo-version-B.tbf";
  for (const std::string& name : {near, other}) MakeFile(deep + "/" + name);
  RunDialog("MULTIDLG", [&](Hwnd dialog) {
    ASSERT_EQ(DlgDirList(dialog, root_ + "/" + deep + "/*.tbf", IdList, IdPath, DirsAndDrives), 1);
    auto* path = Control<QLabel>(dialog, IdPath);
    const QString full = QString::fromStdString(root_ + "/" + deep);
    EXPECT_FALSE(path->wordWrap());
    EXPECT_TRUE(path->text().endsWith("/invoices")) << path->text().toStdString();
    EXPECT_TRUE(path->text().startsWith(QChar(0x2026))) << path->text().toStdString();
    EXPECT_LE(path->fontMetrics().horizontalAdvance(path->text()), path->contentsRect().width());
    EXPECT_EQ(path->toolTip(), full);
    EXPECT_EQ(GetDlgItemText(dialog, IdPath), root_ + "/" + deep);

    auto* list = Control<QListView>(dialog, IdList);
    EXPECT_EQ(list->textElideMode(), Qt::ElideMiddle);
    for (int i = 0; i < 2; ++i) {
      const QRect at = testing::EntryRect(list, i);
      QHelpEvent ask(QEvent::ToolTip, at.center(), list->viewport()->mapToGlobal(at.center()));
      QApplication::sendEvent(list->viewport(), &ask);
      EXPECT_EQ(QToolTip::text(), QString::fromStdString(i == 0 ? near : other));
    }
    QToolTip::hideText();

    // The folder listed is deleted: the next listing shows the one above and says so.
    for (const std::string& name : {near, other})
      std::filesystem::remove(root_ + "/" + deep + "/" + name);
    std::filesystem::remove(root_ + "/" + deep);
    ASSERT_EQ(DlgDirList(dialog, "*.tbf", IdList, IdPath, DirsAndDrives), 1);
    EXPECT_TRUE(path->text().endsWith("  (invoices was deleted)")) << path->text().toStdString();
    EXPECT_TRUE(path->toolTip().contains(full + " was deleted")) << path->toolTip().toStdString();
    EndDialog(dialog, 0);
  });
}

TEST_F(ListTest, DirSelectGivesDirectoriesWithABackslashAndFilesBare) {
  MakeFile("LETTER.TBF");
  MakeFile("[odd].tbf");
  MakeDir("SUB");
  RunDialog("SINGLEDLG", [this](Hwnd dialog) {
    ASSERT_EQ(DlgDirList(dialog, root_ + "/*.tbf", IdList, IdPath, DirsAndDrives), 1);
    ASSERT_EQ(ListEntries(dialog), (Entries{"./[odd].tbf", "LETTER.TBF", "[..]", "[SUB]"}));
    // Starts with old text to show that a call with nothing selected empties it.
    std::string out = "old";
    EXPECT_EQ(DlgDirSelect(dialog, out, IdList), 0);  // nothing selected
    EXPECT_EQ(out, "");
    struct Case {
      int index;
      int result;
      const char* text;
    };
    // A directory gives 1 and loses its brackets, so "[SUB]" becomes "SUB\" and a pattern can be
    // appended directly. A file gives 0 and keeps its "./".
    for (Case c : {Case{0, 0, "./[odd].tbf"}, Case{1, 0, "LETTER.TBF"}, Case{2, 1, "..\\"},
                   Case{3, 1, "SUB\\"}}) {
      Click(dialog, c.index);
      EXPECT_EQ(DlgDirSelect(dialog, out, IdList), c.result) << c.text;
      EXPECT_EQ(out, c.text);
    }
    EndDialog(dialog, 0);
  });
}

TEST_F(ListTest, ListingFromASelectionChangeTellsNoSecondChange) {
  MakeDir("SUB");
  MakeFile("SUB/INNER.TBF");
  // As the view dialog does: a click on a directory enters it at once.
  dialogHandler = [](Hwnd dialog, unsigned message, WParam wParam, LParam lParam) {
    std::string listPath;
    // DlgDirSelect answers 0 for a file, so only a directory leads to a new listing: "SUB\" plus
    // "*.tbf".
    if (message == MsgCommand && wParam == IdList && lParam == NotifySelChange &&
        DlgDirSelect(dialog, listPath, IdList) != 0) {
      DlgDirList(dialog, listPath + "*.tbf", IdList, IdPath, DirsAndDrives);
    }
    return true;
  };
  RunDialog("SINGLEDLG", [this](Hwnd dialog) {
    ASSERT_EQ(DlgDirList(dialog, root_ + "/*.tbf", IdList, IdPath, DirsAndDrives), 1);
    ASSERT_EQ(ListEntries(dialog), (Entries{"[..]", "[SUB]"}));
    Click(dialog, 1);
    EXPECT_EQ(ListEntries(dialog), (Entries{"INNER.TBF", "[..]"}));
    EXPECT_EQ(GetDlgItemText(dialog, IdPath), root_ + "/SUB");
    // The refill runs inside the handler for the click. If it sent a notification too, a second
    // pair would be logged here and the handler would be entered again.
    EXPECT_EQ(DialogCommands(), (Commands{{IdList, NotifySelChange}}));
    EndDialog(dialog, 0);
  });
}

// A listing started ahead is taken by the next listing of its folder, once, and by no other.
// Each ahead listing here has ended (it made its folder current) before a file is added, so a
// listing that shows the file read the folder afresh.
TEST_F(ListTest, AListingStartedAheadIsTakenOnceAndOnlyForItsFolder) {
  MakeDir("A");
  MakeDir("B");
  MakeFile("A/ONE.TBF");
  MakeFile("B/TWO.TBF");
  const std::string a = root_ + "/A", b = root_ + "/B";
  const auto aheadDone = [](const std::string& folder) {
    for (int i = 0; i < 10000 && std::filesystem::current_path() != folder; ++i) QTest::qWait(1);
    return std::filesystem::current_path() == folder;
  };
  RunDialog("SINGLEDLG", [&](Hwnd dialog) {
    ListAhead(a + "/*.TBF", DirsAndDrives);
    ASSERT_TRUE(aheadDone(a));
    MakeFile("A/LATE.TBF");
    ASSERT_EQ(DlgDirList(dialog, a + "/*.TBF", IdList, IdPath, DirsAndDrives), 1);
    EXPECT_EQ(ListEntries(dialog), (Entries{"ONE.TBF", "[..]"})) << "not the listing ahead";
    EXPECT_EQ(GetDlgItemText(dialog, IdPath), a);
    ASSERT_EQ(DlgDirList(dialog, a + "/*.TBF", IdList, IdPath, DirsAndDrives), 1);
    EXPECT_EQ(ListEntries(dialog), (Entries{"LATE.TBF", "ONE.TBF", "[..]"})) << "taken twice";

    // Another folder, or the same with other flags: listed afresh.
    ListAhead(b + "/*.TBF", DirsAndDrives);
    ASSERT_TRUE(aheadDone(b));
    MakeFile("A/LATER.TBF");
    ASSERT_EQ(DlgDirList(dialog, a + "/*.TBF", IdList, IdPath, DirsAndDrives), 1);
    EXPECT_EQ(ListEntries(dialog), (Entries{"LATE.TBF", "LATER.TBF", "ONE.TBF", "[..]"}));
    EXPECT_EQ(std::filesystem::current_path(), a);
    ListAhead(a + "/*.TBF", DirsAndDrives);
    ListAhead(b + "/*.TBF", DirsAndDrives);  // a second one ends the first
    ASSERT_TRUE(aheadDone(b));
    MakeFile("B/NEW.TBF");
    ASSERT_EQ(DlgDirList(dialog, b + "/*.TBF", IdList, IdPath, 0), 1);
    EXPECT_EQ(ListEntries(dialog), (Entries{"NEW.TBF", "TWO.TBF"}));

    // Dropped: the next listing of its folder reads it afresh.
    ListAhead(a + "/*.TBF", DirsAndDrives);
    ASSERT_TRUE(aheadDone(a));
    DropListingAhead();
    DropListingAhead();
    MakeFile("A/LAST.TBF");
    ASSERT_EQ(DlgDirList(dialog, a + "/*.TBF", IdList, IdPath, DirsAndDrives), 1);
    EXPECT_EQ(ListEntries(dialog).front(), "LAST.TBF");
    EndDialog(dialog, 0);
  });
}

}  // namespace
}  // namespace plat::test
