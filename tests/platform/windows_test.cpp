// The main window's messages, its menu, the report pane, the preview drawing and a task's
// progress bar.
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAction>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStandardPaths>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixture.h"

namespace plat::test {
namespace {

using WindowTest = LayerTest;

// Width goes in the low 16 bits and height in the next 16, as the size messages carry them: 500 x
// 350 gives (350 << 16) | 500 = 22938100. The masks keep either number from spilling into the
// other's half.
LParam Packed(QSize size) { return (size.width() & 0xFFFF) | ((size.height() & 0xFFFF) << 16); }

TEST_F(WindowTest, CreateArrivesBeforeCreateWindowReturnsAndDestroyTakesTheChildren) {
  // Set only by the handler, so it stays null if the create message does not arrive before the
  // check below.
  Hwnd during = nullptr;
  mainHandler = [&](Hwnd window, unsigned message, WParam, LParam) -> std::optional<LResult> {
    if (message == MsgCreate) {
      during = window;
      EXPECT_FALSE(testing::WidgetOf(window)->isVisible());
    }
    // No answer of its own: the message goes on to the default handling, which the closing test
    // further down relies on too.
    return std::nullopt;
  };
  Hwnd window = MakeMain();
  ASSERT_EQ(during, window);
  EXPECT_EQ(mainLog.front().message, unsigned(MsgCreate));
  EXPECT_EQ(testing::WidgetOf(window)->windowTitle(), QString("Test "));
  EXPECT_FALSE(testing::WidgetOf(window)->windowIcon().isNull());

  Hwnd pane = MakePane();
  ASSERT_NE(pane, nullptr);
  // The log is emptied so that the count of destroy messages covers only the call that follows.
  mainLog.clear();
  EXPECT_TRUE(DestroyWindow(window));
  EXPECT_EQ(CountOf(mainLog, MsgDestroy), 1);
  EXPECT_FALSE(IsWindow(window));
  // The pane was not destroyed by name; its handle must die with its parent's.
  EXPECT_FALSE(IsWindow(pane));
  EXPECT_FALSE(DestroyWindow(window));
}

TEST_F(WindowTest, CreateAnsweredWithMinusOneFails) {
  mainHandler = [](Hwnd, unsigned message, WParam, LParam) -> std::optional<LResult> {
    // An answer of -1 to the create message refuses the window, so the creating call must hand
    // back null rather than a handle.
    if (message == MsgCreate) return -1;
    return std::nullopt;
  };
  EXPECT_EQ(CreateWindow("testmain", "", 0, UseDefault, UseDefault, 100, 100, nullptr, 0), nullptr);
}

TEST_F(WindowTest, EveryChangeOfSizeIsToldMinimizeAndRestoreIncluded) {
  Hwnd window = MakeMain(400, 300);
  QWidget* top = testing::WidgetOf(window);
  QWidget* client = testing::ClientOf(window);
  // Searches from the newest message backwards. With no size message in the log it returns 99, so
  // a step that told nothing fails its comparison instead of passing by accident.
  auto lastSize = [] {
    for (auto it = mainLog.rbegin(); it != mainLog.rend(); ++it) {
      if (it->message == MsgSize) return std::pair(it->wParam, it->lParam);
    }
    return std::pair(WParam(99), LParam(0));
  };

  top->resize(500, 350);
  // The size told is that of the client area, not the 500 x 350 given to the top window.
  EXPECT_EQ(lastSize(), std::pair(WParam(SizeRestored), Packed(client->size())));
  EXPECT_EQ(GetClientRect(window).width(), client->width());

  // Without emptying the log before each step, lastSize could answer with a message from the step
  // before.
  mainLog.clear();
  ShowWindow(window, ShowMinimized);
  EXPECT_EQ(lastSize(), std::pair(WParam(SizeMinimized), LParam(0)));
  mainLog.clear();
  ShowWindow(window, ShowNormal);
  EXPECT_EQ(lastSize(), std::pair(WParam(SizeRestored), Packed(client->size())));
  mainLog.clear();
  ShowWindow(window, ShowMaximized);
  // Only the kind of change is compared here; the maximized size depends on the screen.
  EXPECT_EQ(lastSize().first, WParam(SizeMaximized));
}

TEST_F(WindowTest, ClosingAsksTheProcedureAndDefWindowProcDestroys) {
  // Captured by reference, so changing it later changes what the installed handler answers.
  bool keepOpen = true;
  mainHandler = [&](Hwnd, unsigned message, WParam, LParam) -> std::optional<LResult> {
    // Answering 0 counts as handled and the window stays; no answer lets the default handling
    // destroy it.
    if (message == MsgClose && keepOpen) return 0;
    return std::nullopt;
  };
  Hwnd window = MakeMain();
  testing::WidgetOf(window)->close();
  EXPECT_EQ(CountOf(mainLog, MsgClose), 1);
  EXPECT_TRUE(IsWindow(window));

  keepOpen = false;
  testing::WidgetOf(window)->close();
  // The log was not emptied, so this counts both attempts, while the single destroy belongs to the
  // second one.
  EXPECT_EQ(CountOf(mainLog, MsgClose), 2);
  EXPECT_EQ(CountOf(mainLog, MsgDestroy), 1);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(WindowTest, InitMenuComesBeforeThePopupShowsAndItemsSendTheirCommand) {
  Hwnd window = MakeMain();
  Hmenu bar = GetMenu(window);
  ASSERT_NE(bar, nullptr);
  QMenuBar* menuBar = static_cast<QMainWindow*>(testing::WidgetOf(window))->menuBar();
  QAction* editTitle = menuBar->actions().at(1);
  QMenu* edit = editTitle->menu();

  // Starts as true so that the check below also fails if the handler never ran.
  bool popupWasVisible = true;
  mainHandler = [&](Hwnd, unsigned message, WParam wParam, LParam) -> std::optional<LResult> {
    if (message == MsgInitMenu) {
      EXPECT_EQ(wParam, reinterpret_cast<WParam>(bar));
      popupWasVisible = edit->isVisible();
      // Enabling the item here, after it was seen gray, shows that a change made in the handler is
      // in force when the popup appears.
      EnableMenuItem(bar, CmdPaste, MenuEnabled);  // as the clipboard check does
      return 1;
    }
    return std::nullopt;
  };
  EXPECT_FALSE(IsMenuItemEnabled(bar, CmdPaste));
  QTest::mouseClick(menuBar, Qt::LeftButton, {}, menuBar->actionGeometry(editTitle).center());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(edit));
  EXPECT_EQ(CountOf(mainLog, MsgInitMenu), 1);
  EXPECT_FALSE(popupWasVisible);
  EXPECT_TRUE(IsMenuItemEnabled(bar, CmdPaste));

  // The shortcut text is shown, not bound; a gray item does nothing, an enabled one commands.
  QAction* paste = testing::MenuActionOf(bar, CmdPaste);
  // The tab parts the label from the shortcut text, which the menu shows in a column of its own;
  // the action's own shortcut must stay empty or Qt would react to the keys itself.
  EXPECT_EQ(paste->text(), QString("&Paste \tShift+Ins"));
  EXPECT_TRUE(paste->shortcut().isEmpty());
  QTest::mouseClick(edit, Qt::LeftButton, {},
                    edit->actionGeometry(testing::MenuActionOf(bar, CmdView)).center());
  EXPECT_TRUE(MainCommands().empty());
  // The popup has to stay open after the click on the gray item, as the next click goes to the
  // same popup.
  EXPECT_TRUE(edit->isVisible());
  QTest::mouseClick(edit, Qt::LeftButton, {}, edit->actionGeometry(paste).center());
  EXPECT_EQ(MainCommands(), (std::vector<std::pair<int, int>>{{CmdPaste, NotifyClicked}}));

  EnableMenuItem(bar, CmdPaste, MenuGrayed);
  EXPECT_FALSE(IsMenuItemEnabled(bar, CmdPaste));
  // The gray state must reach the Qt action as well as the menu's own query.
  EXPECT_FALSE(paste->isEnabled());
}

// The report's columns are padded with spaces: the pane's font is monospaced in fact, whatever
// the theme calls its fixed font, and a theme's font that is monospaced is kept. The test runs
// once more under a font set-up whose "monospace" is a proportional face (EMBLAZER_THEME_FIXED=
// proportional), as a desktop whose theme names no fixed font has it.
TEST_F(WindowTest, ThePanesFontIsMonospacedWhateverTheThemeNames) {
  const QFont theme = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (qgetenv("EMBLAZER_THEME_FIXED") == "proportional") {
    // Without this check the extra run could pass while using an ordinary monospaced theme font,
    // and prove nothing.
    ASSERT_FALSE(QFontInfo(theme).fixedPitch()) << "the font set-up did not take";
  }
  Hwnd window = MakeMain();
  Hwnd pane = MakePane();
  ASSERT_NE(pane, nullptr);
  const QFont font = testing::WidgetOf(pane)->font();
  // QFontInfo describes the font actually matched, where QFont only holds what was asked for.
  EXPECT_TRUE(QFontInfo(font).fixedPitch()) << QFontInfo(font).family().toStdString();
  const QFontMetricsF metrics(font);
  // A narrow and a wide letter measured directly, in case the font's own fixed-pitch flag is
  // wrong; a run of 15 makes a small difference per letter add up.
  EXPECT_EQ(metrics.horizontalAdvance(QString(15, 'i')),
            metrics.horizontalAdvance(QString(15, 'M')));
  if (QFontInfo(theme).fixedPitch()) {
    EXPECT_EQ(QFontInfo(font).family(), QFontInfo(theme).family());
  }
  DestroyWindow(window);
}

TEST_F(WindowTest, ThePaneCoversTheClientAreaScrollsBothWaysAndKeepsCrLf) {
  Hwnd window = MakeMain();
  Hwnd pane = MakePane();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(GetDlgItem(window, 401), pane);
  auto* edit = qobject_cast<QPlainTextEdit*>(testing::WidgetOf(pane));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->geometry(), testing::ClientOf(window)->rect());
  EXPECT_EQ(edit->frameStyle(), int(QFrame::NoFrame));
  EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::NoWrap);
  // Both scroll bars, also while the text fits.
  EXPECT_TRUE(edit->horizontalScrollBar()->isVisible());
  EXPECT_TRUE(edit->verticalScrollBar()->isVisible());
  EXPECT_TRUE(MoveWindow(pane, 0, 0, 150, 90));
  EXPECT_EQ(edit->geometry(), QRect(0, 0, 150, 90));
  EXPECT_FALSE(MoveWindow(window, 0, 0, 150, 90)) << "a child only";
  EXPECT_FALSE(edit->isReadOnly());
  const qreal space = QFontMetricsF(edit->font()).horizontalAdvance(QLatin1Char(' '));
  EXPECT_DOUBLE_EQ(edit->tabStopDistance(), 8 * space);

  // Holds leading tabs, empty lines, a line of 300 letters to force sideways scrolling, and
  // trailing spaces, each of which must come back unchanged.
  const std::string text = "\t\tPasting:\r\n\r\n\r\n" + std::string(300, 'x') + "\r\nlast  ";
  std::string many;
  for (int i = 0; i < 100; ++i) many += text;
  SetWindowText(pane, many);
  // Each copy has four line breaks, and its "last  " runs on into the first line of the next copy,
  // so 100 copies make 400 breaks and 401 blocks.
  EXPECT_EQ(edit->document()->blockCount(), 100 * 4 + 1);
  EXPECT_EQ(GetWindowText(pane), many);
  EXPECT_GT(edit->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(edit->verticalScrollBar()->maximum(), 0);

  // The user can edit it.
  SetWindowText(pane, "ab");
  edit->setFocus();
  // The caret has to be moved first, or the typed letter would not land after "ab".
  edit->moveCursor(QTextCursor::End);
  QTest::keyClicks(edit, "c");
  QTest::keyClick(edit, Qt::Key_Return);
  // The Return key adds one block to the document, which reads back as CR LF.
  EXPECT_EQ(GetWindowText(pane), "abc\r\n");
}

// Without XDG_RUNTIME_DIR Qt's notice of its stand-in folder is not printed; other warnings
// still are.
TEST(Start, NoRuntimeDirNoticeButOtherWarningsStill) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied before unsetenv, since the pointer from getenv need not stay valid afterwards; later
  // the pointer is only compared with null.
  const std::string keep = saved != nullptr ? saved : "";
  unsetenv("XDG_RUNTIME_DIR");
  // Sends out text already buffered, so that it does not end up in the capture.
  std::fflush(stderr);
  // A writable array, because mkstemp puts the real name in place of the X's; unlink needs that
  // name later.
  char name[] = "/tmp/emb-stderr-XXXXXX";
  const int capture = mkstemp(name);
  ASSERT_GE(capture, 0);
  // Keeps the real stderr reachable under another descriptor so it can be put back after the
  // capture.
  const int original = dup(2);
  dup2(capture, 2);
  // Called for its side effect, the notice Qt may print; the path itself is not used.
  QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  qWarning("another warning");
  std::fflush(stderr);
  dup2(original, 2);
  close(original);
  if (saved != nullptr) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  std::string seen;
  char buffer[512];
  // The capture shares its file offset with descriptor 2, so after the writes it stands at the end
  // and must be rewound before reading.
  lseek(capture, 0, SEEK_SET);
  for (ssize_t n; (n = read(capture, buffer, sizeof buffer)) > 0;)
    seen.append(buffer, std::size_t(n));
  close(capture);
  unlink(name);
  EXPECT_EQ(seen.find("XDG_RUNTIME_DIR"), std::string::npos) << seen;
  // Also shows that the capture worked: an empty one would pass the check above.
  EXPECT_NE(seen.find("another warning"), std::string::npos) << seen;
}

TEST_F(WindowTest, FailNextCreateFailsOnceForThatClass) {
  Hwnd window = MakeMain();
  // Armed after the main window exists, and spent by the first pane: the second attempt succeeds.
  testing::FailNextCreate("EDIT");
  EXPECT_EQ(MakePane(), nullptr);
  Hwnd pane = MakePane();
  EXPECT_NE(pane, nullptr);
  EXPECT_TRUE(IsWindow(window));
}

TEST_F(WindowTest, QuitBeforeTheLoopEndsItAtOnceWithItsCode) {
  PostQuitMessage(7);
  // The quit is posted before the loop starts, so it has to be remembered until then. The second
  // loop must return 3, which also shows that the 7 was used up.
  EXPECT_EQ(RunMessageLoop(nullptr, nullptr), 7);
  QTimer::singleShot(0, [] { PostQuitMessage(3); });
  EXPECT_EQ(RunMessageLoop(nullptr, nullptr), 3);
}

// ---- Drawing --------------------------------------------------------------------------------
class DrawingTest : public LayerTest {
 protected:
  // Converted to RGB32 so that each pixel reads as opaque and compares directly with the constants
  // and the palette colour.
  QImage Grab() {
    return testing::ClientOf(main_)->grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
  static QRgb Background() { return QApplication::palette().color(QPalette::Dark).rgb(); }
  static constexpr QRgb black = 0xFF000000, white = 0xFFFFFFFF;

  // A 16 x 3 picture: row 0 black | white halves, row 1 all white, row 2 alternating pixels.
  static constexpr unsigned char bits[] = {0x00, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA};
  // A set bit is white and the highest bit is leftmost: 0xAA is 10101010, so the even columns of
  // row 2 are white.
  static bool White(int x, int y) { return y == 1 || (y == 0 && x >= 8) || (y == 2 && x % 2 == 0); }
};

TEST_F(DrawingTest, TheImageShowsPixelForPixelOnTheBackgroundUntilAResize) {
  Hwnd window = MakeMain();
  const QRgb background = Background();
  // Drawn at 20, 20, 16 pixels wide and 3 high, with 2 bytes to a row: the 6 bytes of the array.
  ASSERT_TRUE(DrawMonoImage(window, 20, 20, bits, 16, 3, 2));
  UpdateWindow(window);

  QImage shot = Grab();
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(shot.pixel(20 + x, 20 + y), White(x, y) ? white : black) << x << "," << y;
    }
  }
  // One pixel beyond the picture on three sides: left at 19, right at 20 + 16 = 36, below at 20 +
  // 3 = 23.
  EXPECT_EQ(shot.pixel(19, 20), background);
  EXPECT_EQ(shot.pixel(36, 20), background);
  EXPECT_EQ(shot.pixel(20, 23), background);

  testing::WidgetOf(window)->resize(450, 320);
  EXPECT_EQ(Grab().pixel(20, 20), background);
}

// A minimize and restore is no reason to lose the preview: it is painted again as it was.
TEST_F(DrawingTest, TheImageStaysThroughAMinimizeAndRestore) {
  Hwnd window = MakeMain();
  ShowWindow(window, ShowNormal);
  ASSERT_TRUE(DrawMonoImage(window, 20, 20, bits, 16, 3, 2));
  ShowWindow(window, ShowMinimized);
  // Lets the change of state and its repaints be handled before the next step.
  QApplication::processEvents();
  ShowWindow(window, ShowNormal);
  QApplication::processEvents();
  const QImage shot = Grab();
  EXPECT_EQ(shot.pixel(20, 20), black);
  // Column 28 - 20 = 8 is the first of the white half.
  EXPECT_EQ(shot.pixel(28, 20), white);
  EXPECT_EQ(shot.pixel(20, 23), Background());
}

TEST_F(DrawingTest, ANewPaneOrALaterDrawingReplacesIt) {
  Hwnd window = MakeMain();
  ASSERT_TRUE(DrawMonoImage(window, 20, 20, bits, 16, 3, 2));
  const unsigned char blank[] = {0xFF, 0xFF};
  ASSERT_TRUE(DrawMonoImage(window, 0, 0, blank, 16, 1, 2));
  QImage shot = Grab();
  EXPECT_EQ(shot.pixel(0, 0), white);
  // The first picture was black here and the new one covers only row 0, so background means the
  // old picture was replaced, not drawn over.
  EXPECT_EQ(shot.pixel(20, 20), Background());

  Hwnd pane = MakePane();
  // The pane has to go again before the client area beneath it can be seen; the drawing must not
  // come back with it.
  DestroyWindow(pane);
  EXPECT_EQ(Grab().pixel(0, 0), Background());

  ASSERT_TRUE(DrawMonoImage(window, 0, 0, blank, 16, 1, 2));
  EraseDrawing(window);
  EXPECT_EQ(Grab().pixel(0, 0), Background());
}

TEST_F(DrawingTest, NothingIsDrawnForABadImageOrWindow) {
  Hwnd window = MakeMain();
  EXPECT_FALSE(DrawMonoImage(window, 0, 0, std::span(bits, 5), 16, 3, 2));  // too few bytes
  // 17 pixels need 3 bytes, but a row has 2.
  EXPECT_FALSE(DrawMonoImage(window, 0, 0, bits, 17, 3, 2));                // rows too short
  EXPECT_FALSE(DrawMonoImage(window, 0, 0, bits, 0, 3, 2));
  DestroyWindow(window);
  EXPECT_FALSE(DrawMonoImage(window, 0, 0, bits, 16, 3, 2));
}

// A task's bar over the report pane, placed in the units of the dialogs (a dialog placed
// below it leaves it in view), showing its text as given and read as a progress bar; once
// ended, the pane shows as it was.
TEST_F(DrawingTest, AProgressBarStandsOverThePaneAboveTheDialogsUntilItEnds) {
  Hwnd window = MakeMain();
  Hwnd pane = MakePane();
  ASSERT_NE(pane, nullptr);
  SetWindowText(pane, "first line\r\nsecond line\r\n");
  testing::WidgetOf(pane)->clearFocus();  // no caret to blink between the pictures
  QWidget* client = testing::ClientOf(window);
  // Looks the bar up afresh at each use, because it comes and goes during the test; null when
  // there is none.
  auto bar = [client] { return client->findChild<QProgressBar*>(); };
  const QImage before = Grab();

  ShowProgress(window, Rect{8, 6, 195, 18}, 3, 10, "3 of 10 forms, 30%");
  ASSERT_NE(bar(), nullptr);
  EXPECT_TRUE(bar()->isVisible());
  EXPECT_EQ(bar()->text(), "3 of 10 forms, 30%");
  EXPECT_NE(Grab(), before) << "nothing shows";
  // Kept across the next ShowProgress, which must update the same bar: the value is read through
  // it again below.
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(bar());
  EXPECT_EQ(iface->role(), QAccessible::ProgressBar);
  EXPECT_EQ(iface->text(QAccessible::Name), "3 of 10 forms, 30%");
  ASSERT_NE(iface->valueInterface(), nullptr);
  EXPECT_EQ(iface->valueInterface()->currentValue().toInt(), 3);
  EXPECT_EQ(iface->valueInterface()->maximumValue().toInt(), 10);

  ShowProgress(window, Rect{8, 6, 195, 18}, 7, 10, "7 of 10 forms");
  EXPECT_EQ(client->findChildren<QProgressBar*>().size(), 1);
  EXPECT_EQ(bar()->text(), "7 of 10 forms");
  EXPECT_EQ(iface->valueInterface()->currentValue().toInt(), 7);

  RunDialog("MULTIDLG", [&](Hwnd dialog) {  // at y 25
    // Taken to screen coordinates, in which the dialog's frame is given.
    const QRect at(client->mapToGlobal(bar()->pos()), bar()->size());
    EXPECT_FALSE(at.intersects(testing::WidgetOf(dialog)->frameGeometry()));
    EXPECT_GT(at.height(), bar()->fontMetrics().height()) << "the text fits";
    EndDialog(dialog, 0);
  });

  EndProgress(window);
  // The bar must be out of sight at once, but may be deleted only when events are next handled.
  EXPECT_TRUE(bar() == nullptr || bar()->isHidden());
  QApplication::processEvents();
  EXPECT_EQ(bar(), nullptr);
  testing::WidgetOf(pane)->clearFocus();
  EXPECT_EQ(Grab(), before) << "something of the bar stayed";
  EXPECT_EQ(GetWindowText(pane), "first line\r\nsecond line\r\n");
  EndProgress(window);  // none to end
  DestroyWindow(window);
  ShowProgress(window, Rect{8, 6, 195, 18}, 1, 2, "gone");  // no window: nothing
}

TEST_F(DrawingTest, TheIconMaskIsTransparent) {
  Hwnd window = MakeMain();
  const QImage icon = testing::WidgetOf(window)->windowIcon().pixmap(QSize(8, 2)).toImage();
  // Stops the test if the icon comes in another size, as the pixel positions below would then mean
  // nothing.
  ASSERT_EQ(icon.size(), QSize(8, 2));
  EXPECT_EQ(icon.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(icon.pixelColor(7, 0), QColor(Qt::white));
  EXPECT_EQ(icon.pixelColor(3, 1).alpha(), 0);
}

}  // namespace
}  // namespace plat::test
