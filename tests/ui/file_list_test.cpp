// The file list of the dialogs through the layer's real list box: the bad-path box and the
// second listing at dialog start, the open action's listing, and the view navigation.
#include "ui/file_list.h"

#include <unistd.h>

#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "settings/settings.h"
#include "tests/support/temp_folder.h"
#include "ui/globals.h"
#include "ui/platform/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace plat;
using Entries = std::vector<std::string>;

// Only the paste list is sorted and takes several selections, so the open test can mark three
// entries in it at once; the view list holds one selection.
constexpr ControlTemplate Controls[] = {
    {app::PastePathId, ControlStatic, "", 40, 5, 100, 10, StyleGroup},
    {app::PasteListId, ControlListBox, "", 4, 16, 70, 97,
     StyleBorder | StyleVScroll | StyleSorted | StyleNotify | StyleMultiSelect},
    {app::ViewPathId, ControlStatic, "", 120, 5, 100, 10, StyleGroup},
    {app::ViewListId, ControlListBox, "", 120, 16, 70, 97,
     StyleBorder | StyleVScroll | StyleNotify},
};
constexpr DialogTemplate Dialogs[] = {{"LISTS", DialogFrame, 8, 25, 200, 140, Controls}};

// The body of the dialog that InDialog() opens next. DialogProc is a plain function and can
// capture nothing, so the script reaches it through this variable, which must be set before
// DialogBox() runs.
std::function<void(Hwnd)> script;

bool DialogProc(Hwnd dialog, unsigned message, WParam, LParam) {
  if (message != MsgInitDialog) return false;
  // Put off to the dialog's own event loop, so the script runs after the init message has
  // returned. The result 1 given to EndDialog() is what InDialog() expects back from DialogBox().
  QTimer::singleShot(0, qApp, [dialog] {
    script(dialog);
    EndDialog(dialog, 1);
  });
  return true;
}

LResult MainProc(Hwnd w, unsigned m, WParam wp, LParam lp) { return DefWindowProc(w, m, wp, lp); }

Entries Shown(Hwnd dialog, int listId) {
  Entries out;
  for (int i = 0, n = ListCount(dialog, listId); i < n; ++i)
    out.push_back(ListText(dialog, listId, i));
  return out;
}

// Sets every entry on or off, so a selection left from an earlier call goes away unless `texts`
// names it again. Texts are compared as shown, brackets included, and one that is not in the list
// is passed over silently.
void Select(Hwnd dialog, int listId, const Entries& texts) {
  auto* list = qobject_cast<QListView*>(plat::testing::WidgetOf(GetDlgItem(dialog, listId)));
  for (int i = 0; i < plat::testing::EntryCount(list); ++i) {
    const std::string text = plat::testing::EntryShown(list, i).toStdString();
    const bool on = std::find(texts.begin(), texts.end(), text) != texts.end();
    plat::testing::SelectEntry(list, i, on, on);
  }
}

class FileListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    ASSERT_TRUE(folder_.Made());
    root_ = folder_.Root();
    for (const char* d : {"forms", "forms/Sub", "forms/gone"}) fs::create_directory(root_ / d);
    for (const char* f : {"forms/A.TBF", "forms/Sub/IN.TBF", "TOP.TBF"}) {
      std::FILE* file = std::fopen((root_ / f).c_str(), "w");
      std::fclose(file);
    }
    fs::current_path(root_);
    SetResources({{}, {}, Dialogs, {}});
    // A static, because SetUp() runs for each test while the window class needs registering once
    // per process; later tests see the stored result.
    static bool registered =
        RegisterClass({"ListMain", 0, MainProc, nullptr, ColorAppWorkspace, nullptr});
    ASSERT_TRUE(registered);
    main_ = CreateWindow("ListMain", "Lists ", StyleOverlappedWindow, UseDefault, UseDefault, 400,
                         300, nullptr, 0);
    ASSERT_NE(main_, nullptr);
    // Notes the text and owner of each box and answers it with Ok, so that a modal box cannot hold
    // up the script.
    plat::testing::SetMessageBoxObserver(
        [this](QMessageBox* box, std::string_view text, unsigned, Hwnd owner) {
          boxes_.push_back({std::string(text), owner});
          box->done(IdOk);
        });
    // The pattern is in lower case and the files in upper case, so the expected listings also need
    // a match that ignores case.
    emb::Settings.FormExtension = "*.tbf";
    emb::Settings.FormsDirectory.clear();
    app::Globals.ChosenName = "stale";
  }
  void TearDown() override {
    // The observer holds `this`, so it is taken out before the fixture goes.
    plat::testing::SetMessageBoxObserver(nullptr);
    DestroyWindow(main_);
    QApplication::processEvents();
    fs::current_path(saved_);
  }
  // Runs `body` inside the open dialog; fails when it did not run.
  void InDialog(const std::function<void(Hwnd)>& body) {
    // A failed ASSERT in `body` leaves only `body`: `ran` is still set, and the dialog still ends.
    // `ran` stays false when the dialog never came to its script.
    bool ran = false;
    script = [&](Hwnd dialog) {
      body(dialog);
      ran = true;
    };
    EXPECT_EQ(DialogBox("LISTS", main_, DialogProc), 1);
    EXPECT_TRUE(ran) << "the dialog's script did not run";
  }
  // How each dialog starts its list.
  static void Start(Hwnd dialog, int listId, int pathId) {
    app::FillFileListAtStart(dialog, listId, pathId);
  }

  struct Box {
    std::string text;
    Hwnd owner;
    bool operator==(const Box&) const = default;
  };
  std::vector<Box> boxes_;
  emb::test::TempFolder folder_{"emb-ui-list"};
  fs::path root_, saved_;
  Hwnd main_ = nullptr;
};

TEST_F(FileListTest, MissingFormsDirectoryGivesOneBoxThenTheCurrentDirectory) {
  emb::Settings.FormsDirectory = "C:\\NOWHERE\\";
  InDialog([&](Hwnd dialog) {
    Start(dialog, app::PasteListId, app::PastePathId);
    EXPECT_EQ(boxes_, (std::vector<Box>{{"C:\\NOWHERE\\ is not a valid path name", dialog}}));
    // The fallback is the listing of root_, where SetUp() left the current directory; A.TBF is
    // missing because it lies in forms.
    EXPECT_EQ(Shown(dialog, app::PasteListId), (Entries{"TOP.TBF", "[..]", "[forms]"}));
    EXPECT_EQ(emb::Settings.FormsDirectory, "");
    boxes_.clear();
    Start(dialog, app::ViewListId, app::ViewPathId);  // a later dialog: no box
    EXPECT_TRUE(boxes_.empty());
  });
}

TEST_F(FileListTest, BothListingsFailingGiveASecondBareBox) {
  // The current directory itself is removed, so the fallback listing has no directory to read
  // either.
  fs::current_path(root_ / "forms" / "gone");
  fs::remove(root_ / "forms" / "gone");
  emb::Settings.FormsDirectory = "C:\\NOWHERE\\";
  InDialog([&](Hwnd dialog) {
    Start(dialog, app::PasteListId, app::PastePathId);
    // Both boxes are built as path plus message; the second path is empty, so its text begins with
    // the blank.
    EXPECT_EQ(boxes_, (std::vector<Box>{{"C:\\NOWHERE\\ is not a valid path name", dialog},
                                        {" is not a valid path name", dialog}}));
    EXPECT_TRUE(Shown(dialog, app::PasteListId).empty());
  });
}

TEST_F(FileListTest, OpenActionListsTheEnteredDirectoryOrSaysItIsNoPath) {
  emb::Settings.FormsDirectory = "forms\\";
  InDialog([&](Hwnd dialog) {
    Start(dialog, app::PasteListId, app::PastePathId);
    ASSERT_EQ(Shown(dialog, app::PasteListId), (Entries{"A.TBF", "[..]", "[gone]", "[Sub]"}));
    fs::remove(root_ / "forms" / "gone");
    // A file, a vanished directory and a good one are selected together. The open action skips
    // A.TBF and takes [gone], the first directory in list order, without going on to [Sub] when
    // that fails.
    Select(dialog, app::PasteListId, {"A.TBF", "[gone]", "[Sub]"});
    app::OpenSelectedEntry(dialog);  // the first directory, gone since it was listed
    EXPECT_EQ(boxes_, (std::vector<Box>{{"gone\\ is not a valid path name", dialog}}));
    EXPECT_EQ(Shown(dialog, app::PasteListId), (Entries{"A.TBF", "[..]", "[gone]", "[Sub]"}));

    Select(dialog, app::PasteListId, {"[Sub]"});
    app::OpenSelectedEntry(dialog);
    EXPECT_EQ(fs::current_path(), root_ / "forms" / "Sub");
    EXPECT_EQ(Shown(dialog, app::PasteListId), (Entries{"IN.TBF", "[..]"}));
    EXPECT_EQ(app::Globals.ChosenName, "stale");  // the open action chooses no file
    for (int i = 0; i < ListCount(dialog, app::PasteListId); ++i)
      EXPECT_FALSE(ListSelected(dialog, app::PasteListId, i));
  });
}

TEST_F(FileListTest, ViewSelectionEntersDirectoriesAtOnceAndChoosesFiles) {
  emb::Settings.FormsDirectory = "forms\\";
  InDialog([&](Hwnd dialog) {
    Start(dialog, app::ViewListId, app::ViewPathId);
    Select(dialog, app::ViewListId, {"A.TBF"});
    app::ViewSelectionChanged(dialog);
    EXPECT_EQ(app::Globals.ChosenName, "A.TBF");

    fs::remove(root_ / "forms" / "gone");
    Select(dialog, app::ViewListId, {"[gone]"});  // a failed listing: no box, the list as it was
    app::ViewSelectionChanged(dialog);
    // Picking a directory empties the name chosen before, A.TBF, even though the listing then
    // fails.
    EXPECT_EQ(app::Globals.ChosenName, "");
    EXPECT_EQ(Shown(dialog, app::ViewListId), (Entries{"A.TBF", "[..]", "[gone]", "[Sub]"}));
    EXPECT_TRUE(boxes_.empty());

    Select(dialog, app::ViewListId, {"[Sub]"});
    app::ViewSelectionChanged(dialog);
    EXPECT_EQ(fs::current_path(), root_ / "forms" / "Sub");
    EXPECT_EQ(Shown(dialog, app::ViewListId), (Entries{"IN.TBF", "[..]"}));
  });
}

}  // namespace
