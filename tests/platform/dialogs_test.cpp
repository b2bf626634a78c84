// Template dialogs: geometry from dialog units, focus at start, commands with notifications,
// the keyboard rules and how a dialog ends.
#include <QFontMetrics>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "fixture.h"

namespace plat::test {
namespace {

using DialogTest = LayerTest;
using Commands = std::vector<std::pair<int, int>>;

// The end-the-dialog-on-this-command handler most tests use.
std::function<bool(Hwnd, unsigned, WParam, LParam)> EndOn(int command, int result) {
  // Captures by value because the handler outlives this call. It answers true to whatever it is
  // given, but RecordingDlgProc handles MsgInitDialog itself, so the focus answer stays with
  // `initAnswer`.
  return [command, result](Hwnd dialog, unsigned message, WParam wParam, LParam) {
    if (message == MsgCommand && int(wParam) == command) EndDialog(dialog, result);
    return true;
  };
}

// Null when no widget has the focus, so callers wait for the dialog to be active or set the focus
// before sending keys to it.
QWidget* Focused() { return QApplication::focusWidget(); }

TEST_F(DialogTest, ControlsArePlacedInDialogUnitsOfTheDialogsFont) {
  MakeMain();
  const QFont original = QApplication::font();
  // Two sizes show that the geometry follows the font in force when the dialog is made. The
  // application font is shared by all tests, so it is restored after the loop.
  for (int points : {9, 17}) {
    QFont font = original;
    font.setPointSize(points);
    QApplication::setFont(font);
    // The lookup, the run and the template spell the name in three different cases, so names must
    // match without regard to case.
    const DialogTemplate* t = FindDialog("multidlg");
    ASSERT_NE(t, nullptr);
    RunDialog("MultiDlg", [this, t](Hwnd dialog) {
      QWidget* widget = testing::WidgetOf(dialog);
      const QFontMetrics metrics(widget->font());
      // The mean width of the 52 letters is rounded to a whole pixel before it is used. Rounding
      // later would shift wide controls by some pixels.
      const double avg = std::round(
          metrics.horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") / 52.0);
      const int h = metrics.height();
      auto px = [&](int du) { return int(std::lround(du * avg / 4)); };
      auto py = [&](int du) { return int(std::lround(du * h / 8.0)); };
      // The template's size is that of the client area, so the caption comes on top of it.
      EXPECT_EQ(testing::ClientOf(dialog)->size(), QSize(px(t->cx), py(t->cy)));
      for (const ControlTemplate& c : t->controls) {
        EXPECT_EQ(testing::WidgetOf(GetDlgItem(dialog, c.id))->geometry(),
                  QRect(px(c.x), py(c.y), px(c.cx), py(c.cy)))
            << "control " << c.id;
      }
      // Relative to the owner's client area.
      EXPECT_EQ(widget->pos(), testing::ClientOf(main_)->mapToGlobal(QPoint(px(t->x), py(t->y))));
      EndDialog(dialog, 0);
    });
  }
  QApplication::setFont(original);
}

TEST_F(DialogTest, AnAbsoluteSystemModalDialogIsPlacedOnTheScreen) {
  MakeMain();
  RunDialog("screendlg", [](Hwnd dialog) {
    QWidget* widget = testing::WidgetOf(dialog);
    EXPECT_EQ(widget->windowModality(), Qt::ApplicationModal);
    const QFontMetrics metrics(widget->font());
    const QPoint at = widget->screen()->geometry().topLeft();
    // The horizontal position is checked as a range, between one pixel and one widest character
    // per unit. The vertical one is exact: 25 units at a line height of 16 are 50 pixels.
    EXPECT_GE(widget->pos().x(), at.x() + 17);  // 17 x 25 units from the screen's corner
    EXPECT_LT(widget->pos().x(), at.x() + 17 * metrics.maxWidth());
    EXPECT_EQ(widget->pos().y(), at.y() + int(std::lround(25 * metrics.height() / 8.0)));
    EXPECT_TRUE(widget->windowTitle().isEmpty());
    EndDialog(dialog, 0);
  });
}

// On a desktop: the product's name as title, no minimize or maximize, and a close box only
// where closing is the dialog's Cancel; a window state asked by the desktop is undone.
TEST_F(DialogTest, ADialogOnADesktopCanOnlyBeMovedOrClosedAsItsCancel) {
  MakeMain();
  SetDisplayName("Tabulon Emblazer");
  for (const char* name : {"MULTIDLG", "SCREENDLG"}) {
    // RunDialog does not clear the log, so the Cancel from MULTIDLG would otherwise be counted
    // again for SCREENDLG.
    dialogLog.clear();
    const bool hasCancel = std::string_view(name) == "MULTIDLG";
    RunDialog(name, [hasCancel](Hwnd dialog) {
      QWidget* widget = testing::WidgetOf(dialog);
      EXPECT_EQ(widget->windowTitle(), QString("Tabulon Emblazer"));
      const Qt::WindowFlags flags = widget->windowFlags();
      EXPECT_TRUE(flags & Qt::FramelessWindowHint);
      EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
      for (Qt::WindowState state :
           {Qt::WindowMaximized, Qt::WindowMinimized, Qt::WindowFullScreen}) {
        widget->setWindowState(state);
        // The state may be put back by a later event, so this waits and lets events run instead of
        // checking at once.
        EXPECT_TRUE(QTest::qWaitFor([widget] {
          return widget->windowState() == Qt::WindowNoState;
        })) << state;
      }
      auto* caption = widget->findChild<QWidget*>("caption");
      ASSERT_NE(caption, nullptr);
      // QRect's bottom() is the last row inside the rectangle, hence the + 1 for a client area
      // that starts right below the caption.
      EXPECT_EQ(caption->geometry().bottom() + 1, testing::ClientOf(dialog)->geometry().top());
      // The click aims at the middle of a square 6 pixels lower than the caption and 4 from its
      // right edge. A caption 26 high gives a side of 20, so the point is 14 from the right and 13
      // down. SCREENDLG gets the same click and must send nothing.
      const int side = caption->height() - 6;
      QTest::mouseClick(caption, Qt::LeftButton, {},
                        QPoint(caption->width() - 4 - side / 2, caption->height() / 2));
      EXPECT_EQ(DialogCommands(), (hasCancel ? Commands{{IdCancel, 0}} : Commands{}));
      EXPECT_TRUE(IsWindow(dialog));
      EndDialog(dialog, 0);
    });
  }
  SetDisplayName("");
}

TEST_F(DialogTest, InitDialogTrueFocusesTheFirstTabStopFalseLeavesTheFocusAlone) {
  MakeMain();
  struct Case {
    bool answer;
    int focusOn;   // control the procedure focuses, 0 for none
    int expected;  // control that holds the focus, 0 for the dialog itself
  };
  // IdList is the first control with StyleTabStop. In the second case the true answer overrides
  // the focus the procedure had set; in the third, false keeps it. In the last, nothing was
  // focused, so the dialog itself holds the focus.
  for (Case c : {Case{true, 0, IdList}, Case{true, IdSelected, IdList},
                 Case{false, IdSelected, IdSelected}, Case{false, 0, 0}}) {
    // Both must be set before RunDialog, which wraps `onInit` and calls DialogBox, where
    // MsgInitDialog reads them.
    initAnswer = c.answer;
    onInit = [c](Hwnd dialog) {
      if (c.focusOn != 0) SetFocus(GetDlgItem(dialog, c.focusOn));
    };
    RunDialog("MULTIDLG", [c](Hwnd dialog) {
      EXPECT_TRUE(WaitActive(testing::WidgetOf(dialog)));
      const Hwnd expected = c.expected != 0 ? GetDlgItem(dialog, c.expected) : dialog;
      EXPECT_EQ(GetFocus(), expected) << c.answer << " " << c.focusOn;
      EndDialog(dialog, 0);
    });
  }
}

TEST_F(DialogTest, ButtonsAndListsSendTheirNotifications) {
  MakeMain();
  dialogHandler = EndOn(IdCancel, 5);
  const int result = RunDialog("MULTIDLG", [](Hwnd dialog) {
    const std::vector<std::string> entries = {"A.TBF", "B.TBF", "C.TBF"};
    ListReset(dialog, IdList, entries);
    EXPECT_TRUE(DialogCommands().empty()) << "filling is not a change by the user";

    auto* list = Control<QListView>(dialog, IdList);
    // Taken after the list is filled, since the entry has no place before that. Index 1 is B.TBF,
    // and the point is used on the viewport, not on the list widget.
    const QPoint second = testing::EntryRect(list, 1).center();
    QTest::mouseClick(Control<QPushButton>(dialog, IdSelected), Qt::LeftButton);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second);
    // The double click lands on the entry already selected, so it adds NotifyDoubleClick without a
    // second NotifySelChange.
    EXPECT_EQ(DialogCommands(), (Commands{{IdSelected, NotifyClicked},
                                          {IdList, NotifySelChange},
                                          {IdList, NotifyDoubleClick}}));
    // Comes after the check, so its own command is not in the expected list. The handler answers
    // it by ending the dialog with 5.
    QTest::mouseClick(Control<QPushButton>(dialog, IdCancel), Qt::LeftButton);
  });
  EXPECT_EQ(result, 5);
}

TEST_F(DialogTest, EscapeAndClosingSendCancelAndTheDialogStaysUntilEndDialog) {
  MakeMain();
  bool visibleAfterEnd = false;
  dialogHandler = [&](Hwnd dialog, unsigned message, WParam wParam, LParam) {
    if (message == MsgCommand && wParam == IdSelected) {
      EndDialog(dialog, 9);
      visibleAfterEnd = testing::WidgetOf(dialog)->isVisible();  // closes once we return
    }
    return true;
  };
  const int result = RunDialog("MULTIDLG", [](Hwnd dialog) {
    QWidget* widget = testing::WidgetOf(dialog);
    QTest::keyClick(Control<QListView>(dialog, IdList), Qt::Key_Escape);
    // A plain widget would be hidden by close(). Here it has to become a Cancel command like the
    // two Escapes, and the handler leaves those unanswered, so the dialog stays up.
    widget->close();
    QTest::keyClick(Control<QPushButton>(dialog, IdAll), Qt::Key_Escape);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(IsWindow(dialog));
    EXPECT_EQ(DialogCommands(), (Commands{{IdCancel, 0}, {IdCancel, 0}, {IdCancel, 0}}));
    QTest::mouseClick(Control<QPushButton>(dialog, IdSelected), Qt::LeftButton);
  });
  EXPECT_EQ(result, 9);
  EXPECT_TRUE(visibleAfterEnd);
}

TEST_F(DialogTest, EnterPressesTheFocusedButtonElseTheDefaultElseSendsOk) {
  MakeMain();
  struct Case {
    const char* dialog;
    int focusOn;
    int command;
  };
  // The list is no button, so Enter goes to IdAll, the default of MULTIDLG. A focused IdSelected
  // wins over that default. SINGLEDLG has neither a default nor an Ok button, yet IdOk is still
  // sent.
  for (Case c : {Case{"MULTIDLG", IdList, IdAll}, Case{"MULTIDLG", IdSelected, IdSelected},
                 Case{"SINGLEDLG", IdList, IdOk}}) {
    dialogLog.clear();
    RunDialog(c.dialog, [c](Hwnd dialog) {
      // A failed assertion leaves just this lambda, not the test. The dialog then stays up until
      // RunDialog's guard ends it after five seconds.
      ASSERT_TRUE(WaitActive(testing::WidgetOf(dialog)));
      SetFocus(GetDlgItem(dialog, c.focusOn));
      QTest::keyClick(Focused(), Qt::Key_Return);
      EXPECT_EQ(DialogCommands(), (Commands{{c.command, 0}})) << c.dialog << " " << c.focusOn;
      EndDialog(dialog, 0);
    });
  }
}

TEST_F(DialogTest, MnemonicsPressTheirButtonTabFollowsTheTemplateSkippingNonTabStops) {
  MakeMain();
  RunDialog("MULTIDLG", [](Hwnd dialog) {
    ASSERT_TRUE(WaitActive(testing::WidgetOf(dialog)));
    SetFocus(GetDlgItem(dialog, IdList));
    std::vector<Hwnd> order;
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(Focused(), Qt::Key_Tab);
      order.push_back(GetFocus());
    }
    // IdHelp lies between IdSelected and IdCancel in the template but lacks StyleTabStop, so Tab
    // passes over it. The fourth Tab wraps round to the list.
    EXPECT_EQ(order, (std::vector<Hwnd>{GetDlgItem(dialog, IdAll), GetDlgItem(dialog, IdSelected),
                                        GetDlgItem(dialog, IdCancel), GetDlgItem(dialog, IdList)}));

    // Alt+letter, here from the list; Qt shows the button pressed for a moment, then clicks.
    QTest::keyClick(Focused(), Qt::Key_S, Qt::AltModifier);
    // The click follows the key after a delay, so the focus must not be moved on until its command
    // has arrived.
    EXPECT_TRUE(QTest::qWaitFor([] { return !DialogCommands().empty(); }));
    SetFocus(GetDlgItem(dialog, IdAll));
    QTest::keyClick(Focused(), Qt::Key_H);  // a plain letter on a button
    SetFocus(GetDlgItem(dialog, IdList));
    QTest::keyClick(Focused(), Qt::Key_S);  // in the list it is the list's
    // Help answers its letter although Tab cannot reach it. The S typed in the list adds nothing;
    // as a mnemonic it would have added a second IdSelected.
    EXPECT_EQ(DialogCommands(), (Commands{{IdSelected, 0}, {IdHelp, 0}}));
    EndDialog(dialog, 0);
  });
}

// The desktop hands the activation back a little after a modal window ends; a key pressed in
// between (Alt+E) could meet the late activation and lose the menu it opened. The owner is
// active, with its focus where it was, by the time the program goes on.
TEST_F(DialogTest, WhenAModalWindowEndsItsOwnerIsActiveBeforeTheProgramGoesOn) {
  MakeMain();
  Hwnd pane = MakePane();
  ASSERT_NE(pane, nullptr);
  // Gives the owner a focused child, so the end of the test can tell a restored focus from one
  // that merely fell to the main window.
  SetFocus(pane);
  QWidget* top = testing::WidgetOf(main_);
  dialogHandler = [&](Hwnd dialog, unsigned message, WParam wParam, LParam) {
    if (message == MsgCommand && wParam == IdAll) {
      // Nests two modal windows, the box on the dialog and the dialog on the main window, so the
      // return of the activation is checked at both levels.
      MessageBox(dialog, "a box", MbOk);
      // Back in the dialog, before anything else happens: active again, its focus where it was.
      EXPECT_EQ(QApplication::activeWindow(), testing::WidgetOf(dialog));
      // Qt keeps the active widget window and the focused QWindow separately, and both must be
      // right before keys reach the proper place.
      EXPECT_EQ(QGuiApplication::focusWindow(), testing::WidgetOf(dialog)->windowHandle());
      EXPECT_EQ(GetFocus(), GetDlgItem(dialog, IdAll));
      EndDialog(dialog, 0);
    }
    return true;
  };
  testing::SetMessageBoxObserver([](QMessageBox* box, std::string_view, unsigned, Hwnd) {
    QTest::keyClick(box, Qt::Key_Return);
  });
  RunDialog("MULTIDLG", [](Hwnd dialog) {
    ASSERT_TRUE(WaitActive(testing::WidgetOf(dialog)));
    SetFocus(GetDlgItem(dialog, IdAll));
    QTest::keyClick(testing::WidgetOf(GetDlgItem(dialog, IdAll)), Qt::Key_Space);
  });
  // No event has been processed since the dialog ended.
  EXPECT_EQ(QApplication::activeWindow(), top);
  EXPECT_EQ(QGuiApplication::focusWindow(), top->windowHandle());
  EXPECT_EQ(GetFocus(), pane);
}

TEST_F(DialogTest, NoDialogRunsWithoutATemplateOrALiveOwner) {
  EXPECT_EQ(DialogBox("MULTIDLG", nullptr, RecordingDlgProc), -1);
  MakeMain();
  EXPECT_EQ(DialogBox("NOSUCHDLG", main_, RecordingDlgProc), -1);
  // `main_` keeps its value, so the next call passes a dead handle instead of a null one. The
  // empty log shows that the procedure was not called in any of the three refusals.
  DestroyWindow(main_);
  EXPECT_EQ(DialogBox("MULTIDLG", main_, RecordingDlgProc), -1);
  EXPECT_TRUE(dialogLog.empty());
}

TEST_F(DialogTest, DestroyingTheOwnerEndsItsDialog) {
  MakeMain();
  Hwnd seen = nullptr;
  // The owner goes while DialogBox is still running its loop, so the call has to return by itself.
  // It gives 0, as no EndDialog supplied a result.
  EXPECT_EQ(RunDialog("MULTIDLG",
                      [&](Hwnd dialog) {
                        seen = dialog;
                        DestroyWindow(main_);
                      }),
            0);
  EXPECT_FALSE(IsWindow(seen));
  EXPECT_FALSE(IsWindow(main_));
  QApplication::processEvents();  // the owner's widgets go now
}

TEST_F(DialogTest, EndDialogAtStartEndsItBeforeItIsShown) {
  MakeMain();
  onInit = [](Hwnd dialog) { EndDialog(dialog, 4); };
  // Calls DialogBox directly because there is no script to run: the dialog is over before its loop
  // could start one.
  EXPECT_EQ(DialogBox("SINGLEDLG", main_, RecordingDlgProc), 4);
  // MsgInitDialog is the whole log, so ending at the start sends no further message to the
  // procedure.
  ASSERT_EQ(dialogLog.size(), 1u);
  EXPECT_EQ(dialogLog[0].message, unsigned(MsgInitDialog));
  EXPECT_FALSE(IsWindow(dialogLog[0].window));
}

}  // namespace
}  // namespace plat::test
