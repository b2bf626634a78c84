// The accelerator table in the message loop: the clipboard check first, the command only for
// an enabled item, the key kept from the report pane, and nothing while a dialog is up.
#include <QClipboard>
#include <QPlainTextEdit>

#include "fixture.h"

namespace plat::test {
namespace {

using AcceleratorTest = LayerTest;
using Commands = std::vector<std::pair<int, int>>;

TEST_F(AcceleratorTest, KeysOfTheTableReachTheProcedureEvenFromThePane) {
  Hwnd window = MakeMain();
  Hwnd pane = MakePane();
  ASSERT_NE(pane, nullptr);
  auto* edit = static_cast<QPlainTextEdit*>(testing::WidgetOf(pane));
  QGuiApplication::clipboard()->setText("PASTED");  // what the pane would paste

  bool bitmap = false;  // what the clipboard check finds
  mainHandler = [&](Hwnd w, unsigned message, WParam, LParam) -> std::optional<LResult> {
    if (message == MsgInitMenu) {
      EnableMenuItem(GetMenu(w), CmdPaste, bitmap ? MenuEnabled : MenuGrayed);
      return 1;
    }
    return std::nullopt;
  };
  auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
    mainLog.clear();
    QTest::keyClick(QApplication::focusWidget(), key, mods);
    return MainCommands();
  };

  QTimer::singleShot(0, [&] {
    SetWindowText(pane, "text");
    edit->moveCursor(QTextCursor::Start);
    SetFocus(pane);
    ASSERT_EQ(QApplication::focusWidget(), edit);

    // Gray: the check runs, no command, and the pane does not paste.
    EXPECT_EQ(press(Qt::Key_Insert, Qt::ShiftModifier), Commands{});
    EXPECT_EQ(CountOf(mainLog, MsgInitMenu), 1);
    EXPECT_EQ(mainLog.front().wParam, reinterpret_cast<WParam>(GetMenu(window)));

    // The check enables the item: then the command follows it.
    bitmap = true;
    EXPECT_EQ(press(Qt::Key_Insert, Qt::ShiftModifier), (Commands{{CmdPaste, NotifyAccelerator}}));
    EXPECT_EQ(mainLog.front().message, unsigned(MsgInitMenu));

    EXPECT_EQ(press(Qt::Key_Delete, {}), Commands{});                  // Cut is gray
    EXPECT_EQ(press(Qt::Key_Backspace, Qt::AltModifier), Commands{});  // Undo is gray
    EXPECT_EQ(press(Qt::Key_Delete, Qt::ShiftModifier),
              (Commands{{204, NotifyAccelerator}}));  // no item
    EXPECT_EQ(GetWindowText(pane), "text");

    // Modifiers must match exactly; other keys are the pane's.
    EXPECT_EQ(press(Qt::Key_Insert, Qt::ShiftModifier | Qt::ControlModifier), Commands{});
    EXPECT_EQ(CountOf(mainLog, MsgInitMenu), 0);
    press(Qt::Key_X, {});
    EXPECT_EQ(GetWindowText(pane), "xtext");

    // Not while a modal dialog is up.
    RunDialog("SINGLEDLG", [&](Hwnd dialog) {
      press(Qt::Key_Insert, Qt::ShiftModifier);
      QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
      EXPECT_TRUE(mainLog.empty());
      EndDialog(dialog, 0);
    });
    PostQuitMessage(5);
  });
  EXPECT_EQ(RunMessageLoop(window, FindAccelerators("TestKeys")), 5);
}

TEST_F(AcceleratorTest, WithoutATableTheKeysDoNothing) {
  Hwnd window = MakeMain();
  QTimer::singleShot(0, [&] {
    mainLog.clear();
    QTest::keyClick(testing::WidgetOf(window), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_TRUE(mainLog.empty());
    PostQuitMessage(0);
  });
  EXPECT_EQ(RunMessageLoop(window, nullptr), 0);
}

}  // namespace
}  // namespace plat::test
