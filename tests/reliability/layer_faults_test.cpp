// The forms directory removed while a real dialog of the layer lists it: the open action and
// the view navigation meet the vanished directory through the layer's own list box services.
#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "settings/filelist.h"
#include "settings/settings.h"
#include "tests/support/temp_folder.h"
#include "ui/file_list.h"
#include "ui/globals.h"
#include "ui/platform/platform.h"
#include "ui/platform/testing.h"

namespace {

namespace fs = std::filesystem;
using namespace plat;

// Opens a real modal dialog on the plat layer, fills its two lists from a directory, removes that
// directory and then navigates in both lists. The test puts its steps in `script`; DialogProc runs
// them from a timer once the dialog is up and then ends the dialog, so DialogBox returns after the
// steps are done. What happened comes back through locals the script captures and through the
// application's globals. main has to initialise the layer before any test runs.
LResult MainProc(Hwnd w, unsigned m, WParam wp, LParam lp) { return DefWindowProc(w, m, wp, lp); }

// The ids are the application's own, because its list functions look the controls up by id in
// whatever dialog they are given.
constexpr ControlTemplate controls[] = {
    {app::PastePathId, ControlStatic, "", 40, 5, 100, 10, StyleGroup},
    {app::PasteListId, ControlListBox, "", 4, 16, 70, 97,
     StyleBorder | StyleVScroll | StyleTabStop | StyleSorted | StyleNotify | StyleMultiSelect},
    {app::ViewPathId, ControlStatic, "", 120, 5, 100, 10, StyleGroup},
    {app::ViewListId, ControlListBox, "", 120, 16, 70, 97,
     StyleBorder | StyleVScroll | StyleNotify},
    {IdCancel, ControlButton, "&Cancel", 87, 120, 85, 14, StyleTabStop},
};
constexpr DialogTemplate dialogs[] = {{"RELDLG", DialogFrame, 8, 25, 200, 140, controls}};

// DialogProc is a plain function and cannot capture, so the test hands over its steps here. It
// must be set before DialogBox; calling an empty std::function throws.
std::function<void(Hwnd)> script;

bool DialogProc(Hwnd dialog, unsigned message, WParam wParam, LParam) {
  if (message == MsgInitDialog) {
    // The zero timer puts the steps off until the event loop runs, after this message has
    // returned. EndDialog follows even when an ASSERT leaves the script early, so the dialog does
    // not stay open.
    QTimer::singleShot(0, qApp, [dialog] {
      script(dialog);
      EndDialog(dialog, 1);
    });
    return true;
  }
  if (message == MsgCommand && wParam == IdCancel) EndDialog(dialog, 2);
  return false;
}

// Gives null when the control's widget is not a QListView.
QListView* List(Hwnd dialog, int id) {
  return qobject_cast<QListView*>(plat::testing::WidgetOf(GetDlgItem(dialog, id)));
}

// Visits every entry and clears those that do not match, so an earlier selection does not linger.
// With no match, nothing is left selected.
void SelectOnly(Hwnd dialog, int id, const QString& text) {
  QListView* list = List(dialog, id);
  for (int i = 0; i < plat::testing::EntryCount(list); ++i) {
    const bool on = plat::testing::EntryShown(list, i) == text;
    plat::testing::SelectEntry(list, i, on, on);
  }
}

TEST(LayerFaults, FormsDirectoryRemovedWhileTheDialogIsUp) {
  const emb::test::TempFolder folder("emb-rel-layer");
  ASSERT_TRUE(folder.Made());
  const fs::path root = folder.Root(), saved = fs::current_path();
  fs::create_directories(root / "forms" / "SUB");
  {
    std::FILE* f = std::fopen((root / "forms" / "A.TBF").c_str(), "w");
    std::fclose(f);
  }
  // The forms directory set below is relative, so it resolves against this folder.
  fs::current_path(root);

  SetResources({{}, {}, dialogs, {}});
  ASSERT_TRUE(RegisterClass({"RelMain", 0, MainProc, nullptr, ColorAppWorkspace, nullptr}));
  Hwnd main = CreateWindow("RelMain", "Rel ", StyleOverlappedWindow, UseDefault, UseDefault, 400,
                           300, nullptr, 0);
  ASSERT_NE(main, nullptr);
  std::vector<std::string> messages;
  // Nobody is there to click, so each message box is answered at once; otherwise its modal loop
  // would hold up the script.
  plat::testing::SetMessageBoxObserver(
      [&](QMessageBox* box, std::string_view text, unsigned, Hwnd) {
        messages.emplace_back(text);
        box->done(IdOk);
      });
  emb::Settings.FormExtension = "*.tbf";
  emb::Settings.FormsDirectory = "forms\\";

  // An ASSERT inside the lambda leaves only the lambda; this flag shows that its last line was
  // reached.
  bool ran = false;
  script = [&](Hwnd dialog) {
    ASSERT_TRUE(app::FillFileList(dialog, app::PasteListId, app::PastePathId));
    ASSERT_EQ(DlgDirList(dialog, "*.tbf", app::ViewListId, app::ViewPathId, emb::ListFlags), 1);
    ASSERT_EQ(ListCount(dialog, app::PasteListId), 3);  // A.TBF, [..], [SUB]
    // The lists still show the old entries, while the process's current directory no longer has a
    // name.
    fs::remove_all(root / "forms");

    SelectOnly(dialog, app::PasteListId, "[SUB]");
    app::OpenSelectedEntry(dialog);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "SUB\\ is not a valid path name");
    EXPECT_EQ(ListCount(dialog, app::PasteListId), 3);  // the list stays as it was

    SelectOnly(dialog, app::ViewListId, "[SUB]");  // the view navigation: no message, no change
    app::ViewSelectionChanged(dialog);
    EXPECT_TRUE(app::Globals.ChosenName.empty());
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_EQ(ListCount(dialog, app::ViewListId), 3);

    SelectOnly(dialog, app::ViewListId, "[..]");  // the parent still exists: the way out works
    app::ViewSelectionChanged(dialog);
    EXPECT_EQ(fs::current_path(), root);
    EXPECT_EQ(ListText(dialog, app::ViewListId, 0), "[..]");
    ran = true;
  };
  // 1 comes from the script's end; Cancel would give 2.
  EXPECT_EQ(DialogBox("RELDLG", main, DialogProc), 1);
  EXPECT_TRUE(ran) << "the dialog's script did not run";

  // The observer refers to the local `messages`, so it is taken out before that goes.
  plat::testing::SetMessageBoxObserver(nullptr);
  DestroyWindow(main);
  QApplication::processEvents();
  // Done before `folder` is destroyed, so the process does not stay in a removed directory.
  fs::current_path(saved);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the tests needs no Qt, so the layer is not started for it.
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  // The 0 keeps a platform already set in the environment. Qt reads the variable when the
  // application is created, so this comes before Initialize.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  plat::Initialize(argc, argv);
  return RUN_ALL_TESTS();
}
