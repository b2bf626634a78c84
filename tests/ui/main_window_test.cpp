// The main window: menu states that follow the clipboard, the accelerators, the grayed
// commands, Help and the report pane, the About box, and the ends of the program.
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>

#include "harness.h"
#include "ui/globals.h"
#include "ui/main_window.h"
#include "ui/platform/testing.h"
#include "ui/startup.h"

namespace uitest {
namespace {

bool Enabled(int command) {
  return plat::IsMenuItemEnabled(plat::GetMenu(app::Globals.MainWindow), command);
}

// The help text, written out here on its own: tabs, three line ends after the first line, the
// trailing spaces, and the two spaces after "to.".
// clang-format off
std::string ExpectedHelp() {
  const std::string end = "\r\n";
  auto blank = [](int n) { return std::string(n, ' '); };
  return "\t\tPasting Logos to forms:" + end + end + end +
         "\tFirst use a Windows paint program such as Microsoft Paint" + end +
         "\tto copy a logo to the clipboard. This will enable the paste" + end +
         "\tand view menus on the Emblazer" + end +
         "\t" + blank(61) + end +
         "\tTo see a Logo as it will appear on a particular form, choose" + end +
         "\tthe view menu and select a form. If the logo is larger than the" + end +
         "\tspace for it on the form, the bottom and or right sides will be " + end +
         "\tclipped." + blank(55) + end +
         blank(63) + end +
         "\tTo paste a logo, choose the paste menu and select the form or " + end +
         "\tforms to paste the logo to.  To select several forms at once," + end +
         "\thold down the shift key and the mouse button down together." + end +
         blank(58) + end +
         "\tTo look at the actual forms after pasting the logo, exit the" + end +
         "\tEmblazer and run Tabulon." + blank(27) + end +
         blank(58) + end;
}
// clang-format on

using MainWindowTest = EmblazerTest;

TEST_F(MainWindowTest, EditMenuFollowsTheClipboardAndViewStaysOnceSeen) {
  Start();
  const int grayedForGood[] = {100, 101, 102, 103, 104, 200, 201, 204};
  Then("text only", [&] {
    EXPECT_FALSE(Enabled(app::CmdPaste));
    EXPECT_FALSE(Enabled(app::CmdView));
    SetClipboardText("only words");
    OpenMenu(1);
    EXPECT_FALSE(Enabled(app::CmdPaste));
    EXPECT_FALSE(Enabled(app::CmdView));
    CloseMenu();
  });
  Then("a picture", [&] {
    SetClipboardImage(Pattern(16, 8));
    OpenMenu(1);
    EXPECT_TRUE(Enabled(app::CmdPaste));
    EXPECT_TRUE(Enabled(app::CmdView));
    for (int command : grayedForGood) EXPECT_FALSE(Enabled(command)) << command;
    EXPECT_TRUE(Enabled(app::CmdExit) && Enabled(app::CmdAbout) && Enabled(app::CmdHelp));
    CloseMenu();
  });
  Then("the picture replaced by text", [&] {
    SetClipboardText("the picture is gone");
    OpenMenu(1);
    EXPECT_FALSE(Enabled(app::CmdPaste));
    EXPECT_TRUE(Enabled(app::CmdView)) << "View stays enabled once a picture was seen";
    CloseMenu();
  });
  Then("a busy clipboard", [&] {
    SetClipboardImage(Pattern(16, 8));
    plat::testing::SetClipboardBusy(true);  // another program holds it open: nothing changes
    OpenMenu(1);
    EXPECT_FALSE(Enabled(app::CmdPaste));
    CloseMenu();
    plat::testing::SetClipboardBusy(false);
  });
  Then("exit", [&] { Exit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainWindowTest, AcceleratorsActOnlyForEnabledItemsAndAlsoFromThePane) {
  Start();
  Then("Shift+Insert in the pane", [&] {
    SetClipboardText("no picture");
    Key(Main(), Qt::Key_Insert, Qt::ShiftModifier);    // Paste is gray: nothing
    Key(Main(), Qt::Key_Insert, Qt::ControlModifier);  // View too, until a picture was seen
    EXPECT_TRUE(NoDialog());
    Key(Main(), Qt::Key_F, Qt::AltModifier);  // File, Help: the pane, with the focus in it
    Key(QApplication::activePopupWidget(), Qt::Key_H);
    ASSERT_NE(Pane(), nullptr);
    Pane()->setFocus();
    Key(Pane(), Qt::Key_V, Qt::ControlModifier);  // Paste is gray, and the pane pastes no text
    EXPECT_TRUE(NoDialog());
    EXPECT_EQ(PaneText(), ExpectedHelp());
    SetClipboardImage(Pattern(16, 8));
    Key(Pane(), Qt::Key_Insert, Qt::ShiftModifier);  // runs the paste dialog until Escape
  });
  When("the paste dialog", Up(app::PasteListId), [&] {
    EXPECT_EQ(PaneText(), "\r\n");  // blanked while the dialog is up
    Key(plat::testing::WidgetOf(Dialog()), Qt::Key_Escape);
  });
  When("Ctrl+V", Closed(), [&] {
    Pane()->setFocus();
    Key(Pane(), Qt::Key_V, Qt::ControlModifier);
  });
  When("the paste dialog again", Up(404),
       [&] { Key(plat::testing::WidgetOf(Dialog()), Qt::Key_Escape); });
  When("Ctrl+Insert", Closed(), [&] {
    EXPECT_EQ(PaneText(), "\r\n") << "the pane took the key, or a report appeared";
    Key(Pane(), Qt::Key_Insert, Qt::ControlModifier);
  });
  When("the view dialog", Up(app::ViewListId), [&] {
    EXPECT_EQ(app::Globals.ReportPane, nullptr) << "a view starts by removing the pane";
    Key(plat::testing::WidgetOf(Dialog()), Qt::Key_Escape);
  });
  When("the gray keys", Closed(), [&] {
    // Undo, Cut and Clear stay gray: their keys do nothing, not even "Command not implemented".
    Key(Main(), Qt::Key_Backspace, Qt::AltModifier);
    Key(Main(), Qt::Key_Delete);
    Key(Main(), Qt::Key_Delete, Qt::ShiftModifier);
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(MainWindowTest, CommandTableLooksOnlyAtTheCommandNumber) {
  Start();
  const plat::Hwnd main = app::Globals.MainWindow;
  Then("commands", [&] {
    for (int command : {100, 101, 102, 103, 104, 200, 201, 204}) {
      // With a notification code beside it, as an accelerator sends it.
      EXPECT_EQ(app::QZPASTEWNDPROC(app::Globals.MainWindow, plat::MsgCommand, command, 1), 0);
    }
    for (int command : {108, 199, 205, 401, 999}) {
      app::QZPASTEWNDPROC(app::Globals.MainWindow, plat::MsgCommand, command, 0x300);
    }
    EXPECT_TRUE(NoDialog());
    EXPECT_EQ(app::Globals.ReportPane, nullptr);
    app::QZPASTEWNDPROC(app::Globals.MainWindow, plat::MsgCommand, app::CmdHelp, 0x300);
    EXPECT_NE(app::Globals.ReportPane, nullptr);
    // The system menu.
    EXPECT_EQ(app::QZPASTEWNDPROC(app::Globals.MainWindow, plat::MsgInitMenu, 0, 0), 1);
    app::QZPASTEWNDPROC(app::Globals.MainWindow, plat::MsgCommand, app::CmdExit, 0x300);
  });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(boxes_.size(), 8u);
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const BoxSeen& box = boxes_[i];
    // Undo (the sixth) has nothing to undo: no paste was made.
    EXPECT_EQ(box.text, i == 5 ? "There is no paste to undo." : "Command not implemented");
    EXPECT_EQ(box.style, plat::MbOk);
    EXPECT_EQ(box.owner, main);
  }
}

TEST_F(MainWindowTest, HelpFillsThePaneWhichKeepsItsTextAndFollowsEveryChangeOfSize) {
  Start();
  auto help = [&] {
    Key(Main(), Qt::Key_F, Qt::AltModifier);
    Key(QApplication::activePopupWidget(), Qt::Key_H);
  };
  QWidget* pane = nullptr;
  Then("help twice, then a resize", [&] {
    help();
    pane = Pane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(PaneText(), ExpectedHelp());
    EXPECT_EQ(pane->geometry(), Client()->rect());
    help();
    EXPECT_EQ(PaneText(), ExpectedHelp()) << "a second Help replaces the text, not doubles it";
    Main()->resize(Main()->size() + QSize(120, 80));
  });
  const std::function<bool()> followed = [&] {
    return Pane() != nullptr && Pane()->geometry() == Client()->rect();
  };
  const std::function<bool()> restored = [&] {
    return !Main()->isMinimized() && QApplication::activeWindow() == Main();
  };
  When("resized", followed, [&] {
    EXPECT_EQ(Pane(), pane) << "the same pane, not a new one";
    EXPECT_EQ(PaneText(), ExpectedHelp());
    Main()->showMinimized();
  });
  When(
      "minimized", [&] { return Main()->isMinimized(); },
      [&] {
        EXPECT_EQ(PaneText(), ExpectedHelp());
        Main()->showNormal();
        Main()->activateWindow();
      });
  When("restored", restored, [&] {
    EXPECT_EQ(Pane(), pane);
    EXPECT_EQ(PaneText(), ExpectedHelp());
    EXPECT_EQ(Pane()->geometry(), Client()->rect());
    Main()->close();  // from the window manager: the same end as Exit
  });
  EXPECT_EQ(Run(), 0);
}

TEST_F(MainWindowTest, AboutBoxClosesOnlyWithOk) {
  Start();
  auto openAbout = [&] {
    Key(Main(), Qt::Key_F, Qt::AltModifier);
    Key(QApplication::activePopupWidget(), Qt::Key_B);
  };
  auto about = [&] { return plat::testing::WidgetOf(Dialog()); };
  Then("About, first time", openAbout);
  When("About: Escape", Up(app::AboutVersionId), [&] {
    const auto text = [&](int id) {
      auto* label = qobject_cast<QLabel*>(plat::testing::WidgetOf(plat::GetDlgItem(Dialog(), id)));
      return label != nullptr ? label->text() : QString("<none>");
    };
    EXPECT_EQ(text(app::AboutVersionId), "Version 1.00");
    EXPECT_TRUE(text(10).contains(QChar(0x00AE)) && text(10).contains(QChar(0x2122)))
        << text(10).toStdString();
    EXPECT_TRUE(text(13).contains("Qt")) << text(13).toStdString();
    // Besides the Qt credit, the only holder of rights named is the product's own maker.
    EXPECT_TRUE(text(11).contains("Quillfern Forms") && text(5).contains("Quillfern Forms"))
        << text(11).toStdString() << " / " << text(5).toStdString();
    EXPECT_EQ(about()->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::focusWidget(), Button(1)) << "the focus starts on Ok";
    Key(about(), Qt::Key_Escape);
    about()->close();  // the window manager's close is Escape's command too
  });
  When("About still up: Enter", Up(app::AboutVersionId), [&] {
    EXPECT_TRUE(about()->isVisible());
    Key(about(), Qt::Key_Return);
  });
  When("About, second time", Closed(), openAbout);
  When("About: the Ok mnemonic", Up(app::AboutVersionId), [&] { Key(about(), Qt::Key_O); });
  When("exit", Closed(), [&] { Exit(); });
  EXPECT_EQ(Run(), 0);
}

TEST_F(MainWindowTest, StartFailsQuietlyWhenTheMainWindowCannotBeMade) {
  plat::testing::FailNextCreate("QZPaste");
  EXPECT_FALSE(app::StartEmblazer());
  EXPECT_EQ(app::Globals.MainWindow, nullptr);
  EXPECT_TRUE(boxes_.empty());
  Start();  // the class is known by now: a later start goes straight to the window
  Then("exit", [&] { Exit(); });
  EXPECT_EQ(Run(), 0);
}

// A pane that cannot be made ends the program, whichever command wanted it; the paste command
// then runs no dialog.
TEST_F(MainWindowTest, PaneCreationFailureEndsTheProgram) {
  WriteFile(Forms("PLAIN.TBF"), forms::Form(400, 0, 0, 0));
  WriteFile(Forms("LOGO.TBF"), forms::Form(400, 300, 32, 8));
  const Bytes logoForm = ReadFile(Forms("LOGO.TBF"));
  SetClipboardImage(Pattern(16, 8));

  Start();  // Help
  Then("help without a pane", [&] {
    plat::testing::FailNextCreate("Edit");
    Key(Main(), Qt::Key_F, Qt::AltModifier);
    Key(QApplication::activePopupWidget(), Qt::Key_H);
    EXPECT_EQ(app::Globals.MainWindow, nullptr);
  });
  EXPECT_EQ(Run(), 0);

  Start();  // Paste
  Then("paste without a pane", [&] {
    plat::testing::FailNextCreate("Edit");
    Key(Main(), Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(app::Globals.MainWindow, nullptr);
    EXPECT_TRUE(NoDialog());
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(ReadFile(Forms("LOGO.TBF")), logoForm);

  Start();  // View of a form without a logo area: the report needs the pane
  Then("view", [&] { Key(Main(), Qt::Key_Insert, Qt::ControlModifier); });
  When("view PLAIN.TBF", Up(app::ViewListId), [&] {
    plat::testing::FailNextCreate("Edit");
    ClickEntry(List(app::ViewListId), "PLAIN.TBF");
    Key(plat::testing::WidgetOf(Dialog()), Qt::Key_Return);
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(app::Globals.MainWindow, nullptr);
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace uitest
