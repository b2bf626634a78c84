// What a screen reader is told, read through Qt's accessibility interfaces as the desktop's
// accessibility bridge reads them: dialog and list names, the folder a list shows, the
// selection of a multi-select list, menu items' keys, a described drawing. (Qt sends its
// accessibility events only once a reader is running; they are heard over the real accessibility
// bus in tests/e2e.)
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <filesystem>

#include "fixture.h"
#include "tests/support/temp_folder.h"

namespace plat::test {
namespace {

using Entries = std::vector<std::string>;

QAccessibleInterface* Describe(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}
QString Name(QAccessibleInterface* iface) { return iface->text(QAccessible::Name); }
QString Description(QAccessibleInterface* iface) { return iface->text(QAccessible::Description); }

class AccessibleTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
    saved_ = std::filesystem::current_path();
    ASSERT_TRUE(folder_.Made());
    root_ = folder_.Root().string();
    std::filesystem::create_directory(root_ + "/SUB");
    MakeMain();
  }
  void TearDown() override {
    std::filesystem::current_path(saved_);
    LayerTest::TearDown();
  }
  emb::test::TempFolder folder_{"emb-a11y"};
  std::string root_;
  std::filesystem::path saved_;
};

TEST_F(AccessibleTest, DialogsAreNamedByTheirTemplateWhateverTheirTitle) {
  struct Case {
    const char* dialog;
    const char* name;
  };
  for (Case c : {Case{"MULTIDLG", "Paste Test"}, Case{"SINGLEDLG", ""}}) {
    RunDialog(c.dialog, [c](Hwnd dialog) {
      QWidget* widget = testing::WidgetOf(dialog);
      widget->setWindowTitle("What the desktop shows");
      QAccessibleInterface* iface = Describe(widget);
      EXPECT_EQ(iface->role(), QAccessible::Dialog);
      EXPECT_EQ(Name(iface), c.name[0] != '\0' ? QString(c.name) : widget->windowTitle())
          << c.dialog;
      EndDialog(dialog, 0);
    });
  }
}

TEST_F(AccessibleTest, AListIsNamedByItsCaptionAndDescribedByTheFolderItShows) {
  RunDialog("MULTIDLG", [this](Hwnd dialog) {
    auto* list = Control<QListView>(dialog, IdList);
    auto* caption = Control<QLabel>(dialog, IdLabel);
    QAccessibleInterface* iface = Describe(list);
    EXPECT_EQ(Name(iface), "Files:");  // the path text stands between them, empty
    bool tied = false;
    for (const auto& [other, relation] : Describe(caption)->relations(QAccessible::Labelled)) {
      tied = tied || other == iface;
    }
    EXPECT_TRUE(tied) << "the caption is not the list's label";

    ASSERT_EQ(DlgDirList(dialog, root_ + "/*.tbf", IdList, IdPath, DirsAndDrives), 1);
    const QString first = Description(iface);
    EXPECT_EQ(first, QString::fromStdString(GetDlgItemText(dialog, IdPath)));
    EXPECT_TRUE(first.endsWith(QString::fromStdString(std::filesystem::path(root_).filename())))
        << first.toStdString();

    // Every change of folder, and a bad path changes nothing.
    ASSERT_EQ(DlgDirList(dialog, "SUB\\*.tbf", IdList, IdPath, DirsAndDrives), 1);
    EXPECT_NE(Description(iface), first);
    EXPECT_EQ(Description(iface), QString::fromStdString(GetDlgItemText(dialog, IdPath)));
    const QString inSub = Description(iface);
    EXPECT_EQ(DlgDirList(dialog, root_ + "/NONE/*.tbf", IdList, IdPath, DirsAndDrives), 0);
    EXPECT_EQ(Description(iface), inSub);
    EndDialog(dialog, 0);
  });
  RunDialog("SINGLEDLG", [](Hwnd dialog) {  // no caption before it: no name of ours
    EXPECT_EQ(Name(Describe(Control<QListView>(dialog, IdList))), "");
    EndDialog(dialog, 0);
  });
}

TEST_F(AccessibleTest, TheMultiSelectListTellsWhichEntriesAreSelected) {
  RunDialog("MULTIDLG", [](Hwnd dialog) {
    ASSERT_TRUE(WaitActive(testing::WidgetOf(dialog)));
    auto* list = Control<QListView>(dialog, IdList);
    ListReset(dialog, IdList, Entries{"B.TBF", "A.TBF", "[SUB]"});
    QAccessibleInterface* iface = Describe(list);
    EXPECT_EQ(iface->role(), QAccessible::List);
    EXPECT_TRUE(iface->state().multiSelectable);
    ASSERT_EQ(iface->childCount(), 3);

    auto names = [&] {
      QStringList shown;
      for (int i = 0; i < iface->childCount(); ++i) shown << Name(iface->child(i));
      return shown;
    };
    auto selected = [&] {
      std::vector<bool> states;
      for (int i = 0; i < iface->childCount(); ++i)
        states.push_back(iface->child(i)->state().selected);
      return states;
    };
    EXPECT_EQ(names(), (QStringList{"A.TBF", "B.TBF", "[SUB]"}));
    for (int i = 0; i < 3; ++i) {
      QAccessibleInterface* entry = iface->child(i);
      EXPECT_EQ(entry->role(), QAccessible::ListItem);
      EXPECT_EQ(entry->parent(), iface);
      EXPECT_EQ(iface->indexOfChild(entry), i);
      EXPECT_TRUE(entry->state().selectable);
      EXPECT_EQ(iface->child(i), entry) << "the same entry is described once";
    }
    EXPECT_EQ(selected(), (std::vector<bool>{false, false, false}));

    // The user's clicks.
    SetFocus(GetDlgItem(dialog, IdList));
    auto click = [&](int row, Qt::KeyboardModifiers mods) {
      QTest::mouseClick(list->viewport(), Qt::LeftButton, mods,
                        testing::EntryRect(list, row).center());
    };
    click(0, {});
    click(2, Qt::ControlModifier);
    EXPECT_EQ(selected(), (std::vector<bool>{true, false, true}));
    EXPECT_EQ(iface->focusChild(), iface->child(2));
    EXPECT_TRUE(iface->child(2)->state().focused);
    // The list tells a reader of a change by the entry's number: that entry is the one meant.
    QAccessibleEvent event(list, QAccessible::SelectionAdd);
    event.setChild(2);
    EXPECT_EQ(Name(event.accessibleInterface()), "[SUB]");

    // Toggling through the reader's action is a change by the user.
    dialogLog.clear();
    QAccessibleInterface* second = iface->child(1);
    second->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(ListSelected(dialog, IdList, 1));
    EXPECT_EQ(DialogCommands(), (std::vector<std::pair<int, int>>{{IdList, NotifySelChange}}));

    // A new listing: the old entries are stale, the new ones are read.
    ListReset(dialog, IdList, Entries{"C.TBF"});
    EXPECT_FALSE(second->isValid());
    EXPECT_EQ(iface->childCount(), 1);
    EXPECT_EQ(names(), QStringList{"C.TBF"});
    EXPECT_EQ(selected(), std::vector<bool>{false});
    EndDialog(dialog, 0);
  });
  RunDialog("SINGLEDLG", [](Hwnd dialog) {  // a single-select list says nothing of the kind
    EXPECT_FALSE(Describe(Control<QListView>(dialog, IdList))->state().multiSelectable);
    EndDialog(dialog, 0);
  });
}

TEST_F(AccessibleTest, MenuItemsAreNamedWithoutTheirKeysAndReportTheKeysOfTheTable) {
  Hwnd window = main_;
  QTimer::singleShot(0, [&] {
    auto* edit = testing::WidgetOf(window)->findChild<QMenuBar*>()->actions()[1]->menu();
    struct Case {
      int command;
      QString name;
      QStringList keys;  // from the table, whatever the text shows
      bool disabled;
    };
    const Case cases[] = {
        {CmdUndo, "Undo", {"Alt+Backspace"}, true},
        {CmdCut, "Cut", {"Del"}, true},  // the text says Shift+Del; Delete is the key
        {CmdView, "View", {"Ctrl+Ins"}, true},
        {CmdPaste, "Paste", {"Shift+Ins", "Ctrl+V"}, false},
        {CmdExit, "Exit", {}, false},
    };
    EnableMenuItem(GetMenu(window), CmdPaste, MenuEnabled);
    for (const Case& c : cases) {
      QAction* action = testing::MenuActionOf(GetMenu(window), c.command);
      QAccessibleInterface* item = Describe(action);
      ASSERT_NE(item, nullptr) << c.command;
      EXPECT_EQ(item->role(), QAccessible::MenuItem);
      EXPECT_EQ(Name(item), c.name);
      QAccessibleActionInterface* actions = item->actionInterface();
      ASSERT_NE(actions, nullptr);
      EXPECT_EQ(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()), c.keys)
          << c.command;
      EXPECT_EQ(item->text(QAccessible::Accelerator), c.keys.isEmpty() ? "Alt+X" : c.keys[0]);
      EXPECT_EQ(item->state().disabled, c.disabled) << c.command;
    }
    // The menu hands out the same items, and the text shown is left as it is.
    QAccessibleInterface* menu = Describe(edit);
    QAction* view = testing::MenuActionOf(GetMenu(window), CmdView);
    EXPECT_EQ(menu->child(int(edit->actions().indexOf(view))), Describe(view));
    EXPECT_EQ(view->text(), "&View\tCtrl+Ins");
    EXPECT_TRUE(view->shortcut().isEmpty()) << "a shortcut would take the key from the table";
    PostQuitMessage(0);
  });
  static constexpr AccelEntry withCtrlV[] = {{ModAlt, KeyBackspace, CmdUndo},
                                             {0, KeyDelete, CmdCut},
                                             {ModCtrl, KeyInsert, CmdView},
                                             {ModShift, KeyInsert, CmdPaste},
                                             {ModCtrl, KeyV, CmdPaste}};
  static constexpr AccelTemplate table{"KEYS", withCtrlV};
  RunMessageLoop(window, &table);
}

TEST_F(AccessibleTest, ADescribedDrawingIsReadAtOnceAndGoesWithTheDrawing) {
  QWidget* client = testing::ClientOf(main_);
  auto spot = [client] { return client->findChild<QWidget*>("plat-drawing"); };
  const unsigned char bits[] = {0xF0, 0x0F};
  ASSERT_TRUE(DrawMonoImage(main_, 20, 20, bits, 8, 2, 1));

  DescribeDrawing(main_, Rect{20, 20, 28, 22}, "LETTER.TBF", "8 by 2 pixels: now has logo.");
  ASSERT_NE(spot(), nullptr);
  QAccessibleInterface* iface = Describe(spot());
  EXPECT_EQ(iface->role(), QAccessible::Graphic);
  EXPECT_EQ(Name(iface), "LETTER.TBF");
  EXPECT_EQ(Description(iface), "8 by 2 pixels: now has logo.");
  EXPECT_EQ(iface->rect(), QRect(client->mapToGlobal(QPoint(20, 20)), QSize(8, 2)));
  EXPECT_EQ(QApplication::focusWidget(), spot()) << "focused, so that it is read";
  EXPECT_EQ(GetFocus(), main_);

  // Described again, in the same place.
  DescribeDrawing(main_, Rect{20, 20, 28, 22}, "MEMO.TBF", "8 by 2 pixels: now has logo.");
  EXPECT_EQ(Name(Describe(spot())), "MEMO.TBF");

  // Gone with an empty description, with a new child over the area, or with a change of size.
  DescribeDrawing(main_, Rect{}, "", "");
  EXPECT_EQ(spot(), nullptr);
  DescribeDrawing(main_, Rect{20, 20, 28, 22}, "MEMO.TBF", "described");
  ASSERT_NE(MakePane(), nullptr);
  EXPECT_EQ(spot(), nullptr);
  QApplication::processEvents();
  DescribeDrawing(main_, Rect{20, 20, 28, 22}, "MEMO.TBF", "described");
  testing::WidgetOf(main_)->resize(500, 350);
  EXPECT_TRUE(QTest::qWaitFor([&] { return spot() == nullptr; }));
}

}  // namespace
}  // namespace plat::test
