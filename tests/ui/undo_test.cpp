// Edit, Undo on real forms: two pastes undone in turn from the menu and its key, a form drawn
// on since the paste left alone, the item gray while nothing is left to undo, and a paste whose
// journal cannot be written.
#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/batch_lock.h"
#include "engine/journal_result.h"
#include "engine/state_folder.h"
#include "harness.h"
#include "tests/support/other_process.h"
#include "tests/support/report_lines.h"
#include "tests/support/slow_files.h"
#include "ui/globals.h"
#include "ui/platform/testing.h"

namespace uitest {
namespace {

constexpr unsigned LetterP = 300, SmallP = 400;

class EditUndoTest : public EmblazerTest {
 protected:
  void SetUp() override {
    EmblazerTest::SetUp();
    letter_ = forms::Form(1000, LetterP, 32, 16);
    small_ = forms::Form(700, SmallP, 8, 4, 1);
    WriteFile(Forms("LETTER.TBF"), letter_);
    WriteFile(Forms("SMALL.TBF"), small_);
    WriteFile(Forms("NOLOGO.TBF"), forms::Form(600, 0, 0, 0, 2));
  }
  bool UndoEnabled() {
    return plat::IsMenuItemEnabled(plat::GetMenu(app::Globals.MainWindow), app::CmdUndo);
  }
  // Opens the Edit menu, which sets Undo's state, and closes it again.
  bool UndoEnabledInMenu() {
    OpenMenu(1);
    const bool enabled = UndoEnabled();
    CloseMenu();
    return enabled;
  }
  // Shift+Insert, then Paste All once the dialog is up.
  // Once `ready` holds: Shift+Insert, then Paste All in the dialog.
  void PasteAll(
      const char* what, const QImage& picture, std::function<bool()> ready = [] { return true; }) {
    When(what, std::move(ready), [this, picture] {
      SetClipboardImage(picture);
      Key(Main(), Qt::Key_Insert, Qt::ShiftModifier);
    });
    When("the paste dialog", Up(app::PasteListId),
         [this] { QTest::mouseClick(Button(app::PasteAllId), Qt::LeftButton); });
  }
  std::function<bool()> PaneSays(const std::string& text) {
    return [this, text] { return Pane() != nullptr && PaneText() == text; };
  }

  // The boxes other than Undo's question before it acts (each answered Yes with Enter).
  std::vector<BoxSeen> Alerts() const {
    std::vector<BoxSeen> alerts;
    for (const BoxSeen& box : boxes_)
      if ((box.style & plat::MbYesNo) == 0) alerts.push_back(box);
    return alerts;
  }
  std::size_t Questions() const { return boxes_.size() - Alerts().size(); }

  Bytes letter_, small_;
  const QImage first_ = Pattern(20, 10), second_ = Pattern(12, 30);
};

TEST_F(EditUndoTest, TwoUndosGiveBackTwoPastesAndLeaveWhatChangedSince) {
  Start();
  Then("nothing pasted yet", [&] { EXPECT_FALSE(UndoEnabledInMenu()); });
  PasteAll("the first paste", first_);
  When("its report", Closed(), [&] { EXPECT_TRUE(UndoEnabledInMenu()); });
  PasteAll("the second paste", second_);
  Bytes drawnOn;
  When("its report", Closed(), [&] {
    EXPECT_EQ(ReadFile(Forms("LETTER.TBF")), Pasted(letter_, LetterP, 32, 16, second_));
    drawnOn = ReadFile(Forms("SMALL.TBF"));
    drawnOn[SmallP + 8] ^= 0x81;  // someone drew on it since
    WriteFile(Forms("SMALL.TBF"), drawnOn);
    Key(Main(), Qt::Key_Backspace, Qt::AltModifier);  // Undo's key
  });
  When("the first undo",
       PaneSays("LETTER.TBF     has its old logo back.\r\n"
                "SMALL.TBF      changed since the paste - left as it is.\r\n"),
       [&] {
         EXPECT_EQ(ReadFile(Forms("LETTER.TBF")), Pasted(letter_, LetterP, 32, 16, first_));
         EXPECT_EQ(ReadFile(Forms("SMALL.TBF")), drawnOn);
         Key(Main(), Qt::Key_E, Qt::AltModifier);  // Edit, Undo from the menu
         Key(QApplication::activePopupWidget(), Qt::Key_U);
       });
  When(
      "the second undo", [&] { return ReadFile(Forms("LETTER.TBF")) == letter_; },
      [&] {
        EXPECT_EQ(PaneText(),
                  "LETTER.TBF     has its old logo back.\r\n"
                  "SMALL.TBF      changed since the paste - left as it is.\r\n");
        EXPECT_EQ(ReadFile(Forms("SMALL.TBF")), drawnOn);
        EXPECT_FALSE(UndoEnabledInMenu()) << "both pastes are undone";
        Key(Main(), Qt::Key_Backspace, Qt::AltModifier);  // gray: nothing, not even a box
        Exit();
      });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Alerts().empty());
  EXPECT_EQ(Questions(), 2u) << "each undo asked first";
}

TEST_F(EditUndoTest, PasteWhoseJournalCannotBeWrittenChangesNoFormAndSaysWhy) {
  WriteText(Root() + "/state", "a file where the state folder should be");
  Start();
  PasteAll("the paste", first_);
  // The box asks before any line; Enter is its Cancel, which leaves the dialog up.
  When(
      "the box answered", [&] { return BoxCount(1) && DialogUp(app::PasteListId); },
      [&] {
        EXPECT_EQ(PaneText(), "\r\n") << "no line for forms never touched";
        Key(plat::testing::WidgetOf(Dialog()), Qt::Key_Escape);
      });
  When("the dialog closed", Closed(), [&] {
    EXPECT_EQ(PaneText(), "\r\n");
    EXPECT_FALSE(UndoEnabledInMenu());
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text,
            "The undo journal cannot be written in " + Root() +
                "/state/emblazer: The folder for the undo journal cannot be made or is not yours "
                "alone.\n\nNo form has been changed. Choose OK to paste without Undo: the forms "
                "pasted then cannot be undone. Choose Cancel to leave every form as it is.");
  EXPECT_NE(boxes_[0].owner, app::Globals.MainWindow) << "the paste dialog owns it";
  EXPECT_EQ(ReadFile(Forms("LETTER.TBF")), letter_);
  EXPECT_EQ(ReadFile(Forms("SMALL.TBF")), small_);
}

// Another process (a paste or undo in a second program, or the tool) holds the lock: Undo,
// Paste All and Paste Selections each say so in a box and touch nothing, and the window never
// waits. Once it has let go, Undo gives the paste back whole.
TEST_F(EditUndoTest, WhileAnotherProcessPastesOrUndoesUndoAndPasteAreRefusedWithABox) {
  const std::string busy =
      "Another paste or undo is still running. Try again when it has finished.";
  std::unique_ptr<emb::test::OtherProcess> holder;
  Bytes letter, small;
  auto unchanged = [&] {
    EXPECT_EQ(ReadFile(Forms("LETTER.TBF")), letter);
    EXPECT_EQ(ReadFile(Forms("SMALL.TBF")), small);
  };
  Start();
  const plat::Hwnd main = app::Globals.MainWindow;
  PasteAll("the paste", first_);
  When("its report", Closed(), [&] {
    letter = ReadFile(Forms("LETTER.TBF"));
    small = ReadFile(Forms("SMALL.TBF"));
    const std::string folder = emb::StateFolder();
    holder = std::make_unique<emb::test::OtherProcess>([folder] {
      emb::JournalLock lock;
      if (emb::LockJournals(lock, folder) != emb::JournalOk) return 1;
      emb::test::OtherProcess::Pause();
      return 0;
    });
    ASSERT_TRUE(holder->WaitPaused());
    Key(Main(), Qt::Key_Backspace, Qt::AltModifier);
  });
  // Only once Undo's box has come and gone: a step due meanwhile would run inside its loop.
  PasteAll("the undo's box", second_, [this] {
    return Alerts().size() >= 1 && QApplication::activeModalWidget() == nullptr;
  });
  When(
      "Paste All's box", [this] { return Alerts().size() >= 2; },
      [&] {
        ClickEntry(List(app::PasteListId), "LETTER.TBF");
        QTest::mouseClick(Button(app::PasteSelectionsId), Qt::LeftButton);
      });
  When(
      "Paste Selections' box", [this] { return Alerts().size() >= 3; },
      [&] {
        EXPECT_TRUE(DialogUp(app::PasteListId)) << "the dialog stays for another try";
        unchanged();
        QTest::mouseClick(Button(plat::IdCancel), Qt::LeftButton);
      });
  When("the dialog is gone", Closed(), [&] {
    EXPECT_EQ(holder->Finish(), 0);
    Key(Main(), Qt::Key_Backspace, Qt::AltModifier);
  });
  When("the undo",
       PaneSays("LETTER.TBF     has its old logo back.\r\n"
                "SMALL.TBF      has its old logo back.\r\n"),
       [&] {
         EXPECT_EQ(ReadFile(Forms("LETTER.TBF")), letter_);
         EXPECT_EQ(ReadFile(Forms("SMALL.TBF")), small_);
         Exit();
       });
  EXPECT_EQ(Run(), 0);
  const std::vector<BoxSeen> alerts = Alerts();
  ASSERT_EQ(alerts.size(), 3u);
  for (const BoxSeen& box : alerts) EXPECT_EQ(box.text, busy);
  EXPECT_EQ(alerts[0].owner, main) << "Undo's";
  EXPECT_NE(alerts[1].owner, main) << "the paste dialog owns the others";
}

// The question names the paste as its journal holds it: how many forms, its folder, and its
// start in local time, to the minute.
std::string QuestionFor(unsigned forms, const std::string& folder) {
  std::vector<emb::JournalInfo> journals;
  if (emb::ListJournals(journals) != emb::JournalOk || journals.empty()) return "no journal";
  const auto seconds = static_cast<std::time_t>(journals.back().start / 1000000000);
  std::tm local{};
  char when[40] = "";
  if (::localtime_r(&seconds, &local) != nullptr)
    std::strftime(when, sizeof when, "%Y-%m-%d at %H:%M", &local);
  return "Undo the paste of " + std::to_string(forms) + (forms == 1 ? " form" : " forms") + " in " +
         folder + " made on " + when + "?";
}

// Undo first names the paste and asks: No (Escape) leaves every form and the pane as they are
// and Undo still on offer; Yes gives the forms their old logos back.
TEST_F(EditUndoTest, UndoNamesThePasteAndActsOnlyOnYes) {
  Start();
  PasteAll("the paste", first_);
  std::string question, pane;
  Bytes letter, small;
  When("its report", Closed(), [&] {
    question = QuestionFor(2, Forms());
    pane = PaneText();
    letter = ReadFile(Forms("LETTER.TBF"));
    small = ReadFile(Forms("SMALL.TBF"));
    onBox_ = [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); };
    Key(Main(), Qt::Key_Backspace, Qt::AltModifier);
  });
  When(
      "the question, answered No", [this] { return BoxCount(1); },
      [&] {
        EXPECT_EQ(boxes_[0].text, question);
        EXPECT_NE(boxes_[0].style & plat::MbYesNo, 0u);
        EXPECT_EQ(boxes_[0].owner, app::Globals.MainWindow);
      });
  Then("nothing undone", [&] {
    EXPECT_EQ(PaneText(), pane);
    EXPECT_EQ(ReadFile(Forms("LETTER.TBF")), letter);
    EXPECT_EQ(ReadFile(Forms("SMALL.TBF")), small);
    EXPECT_TRUE(UndoEnabledInMenu());
    onBox_ = nullptr;  // Enter: Yes
    Key(Main(), Qt::Key_Backspace, Qt::AltModifier);
  });
  When("the undo",
       PaneSays("LETTER.TBF     has its old logo back.\r\n"
                "SMALL.TBF      has its old logo back.\r\n"),
       [&] {
         EXPECT_EQ(ReadFile(Forms("LETTER.TBF")), letter_);
         EXPECT_EQ(ReadFile(Forms("SMALL.TBF")), small_);
         EXPECT_FALSE(UndoEnabledInMenu());
         Exit();
       });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].text, question) << "the same paste asked about again";
}

// A long undo (every read slowed: a local disk has many forms in flight) shows its progress as a
// paste does: the caption and a bar say how many of its forms are done, the window repaints, and no
// key reaches a command.
TEST_F(EditUndoTest, LongUndoShowsItsProgressAndKeepsTheWindowPainted) {
  constexpr int Many = 160;
  std::vector<Bytes> before;
  for (int i = 0; i < Many; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "U%03d.TBF", i);
    before.push_back(forms::Form(1000, 300, 32, 16, static_cast<unsigned>(i)));
    WriteFile(Forms(name), before.back());
  }
  const int total = Many + 2;  // and LETTER.TBF, SMALL.TBF
  Start();
  const std::string caption = plat::GetWindowText(app::Globals.MainWindow);
  PasteAll("the paste", first_);
  std::optional<emb::faults::SlowReads> slow;
  PaintsDuringBatch paints;
  std::string shown, barText, barName;
  When("its report", Closed(), [&] {
    slow.emplace(std::chrono::milliseconds(250));
    Key(Main(), Qt::Key_Backspace, Qt::AltModifier);
  });
  When(
      "the progress", [&] { return plat::GetWindowText(app::Globals.MainWindow) != caption; },
      [&] {
        shown = plat::GetWindowText(app::Globals.MainWindow);
        EXPECT_TRUE(app::Globals.BatchRunning) << "the caption outlived the undo";
        QPointer<QProgressBar> bar = Client()->findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr) << "no progress in the client area";
        EXPECT_TRUE(bar->isVisible());
        barText = bar->text().toStdString();
        barName = QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name).toStdString();
        Client()->installEventFilter(&paints);
        Client()->update();
        Key(Main(), Qt::Key_E, Qt::AltModifier);  // the Edit menu
      });
  When(
      "a repaint", [&] { return paints.count > 0 || !app::Globals.BatchRunning; },
      [&] {
        EXPECT_GT(paints.count, 0) << "no repaint while the undo ran";
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened";
      });
  When(
      "the report", [&] { return !app::Globals.BatchRunning && Pane() != nullptr; },
      [&] {
        slow.reset();
        const std::string pane = PaneText();
        EXPECT_EQ(std::count(pane.begin(), pane.end(), '\n'), total);
        EXPECT_EQ(pane.find("has its old logo back.\r\n", pane.size() - 24), pane.size() - 24);
        EXPECT_EQ(plat::GetWindowText(app::Globals.MainWindow), caption);
        Exit();
      });
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(shown.find(" of " + std::to_string(total) + " forms"), std::string::npos) << shown;
  EXPECT_NE(shown.find(" - " + barText), std::string::npos) << "caption and bar disagree";
  EXPECT_EQ(barName, barText);
  EXPECT_TRUE(Alerts().empty());
  EXPECT_EQ(Questions(), 1u);
  for (int i = 0; i < Many; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "U%03d.TBF", i);
    EXPECT_EQ(ReadFile(Forms(name)), before[static_cast<std::size_t>(i)]) << name;
  }
  EXPECT_EQ(ReadFile(Forms("LETTER.TBF")), letter_);
}

// Escape once a long undo (every read slowed) shows its progress stops it: the forms in flight
// finish with their lines, the rest keep the pasted logo with no line, one closing line counts
// them, and Undo again takes the same paste and gives every form back.
TEST_F(EditUndoTest, EscapeStopsALongUndoAndUndoAgainCompletesIt) {
  constexpr int Many = 300;  // more than a local disk's forms in flight
  std::vector<std::string> names = {"LETTER.TBF", "SMALL.TBF"};  // the list's order
  std::map<std::string, Bytes> before = {{"LETTER.TBF", letter_}, {"SMALL.TBF", small_}};
  for (int i = 0; i < Many; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "U%03d.TBF", i);
    names.push_back(name);
    WriteFile(Forms(name), before[name] = forms::Form(1000, 300, 32, 16, i));
  }
  std::sort(names.begin(), names.end());
  Start();
  const std::string caption = plat::GetWindowText(app::Globals.MainWindow);
  PasteAll("the paste", first_);
  std::map<std::string, Bytes> pasted;
  std::optional<emb::faults::SlowReads> slow;
  When("its report", Closed(), [&] {
    for (const std::string& name : names) pasted[name] = ReadFile(Forms(name));
    slow.emplace(std::chrono::milliseconds(250));
    Key(Main(), Qt::Key_Backspace, Qt::AltModifier);
  });
  When(
      "the progress", [&] { return plat::GetWindowText(app::Globals.MainWindow) != caption; },
      [&] { Key(Main(), Qt::Key_Escape); });
  When(
      "the report", [&] { return !app::Globals.BatchRunning && Pane() != nullptr; },
      [&] {
        slow.reset();
        std::string lines;
        int left = 0;
        for (const std::string& name : names) {
          const Bytes now = ReadFile(Forms(name));
          if (now == before[name]) {
            lines += emb::test::UndoReportLine(name, 0);
          } else {
            EXPECT_EQ(now, pasted[name]) << name;
            ++left;
          }
        }
        EXPECT_GT(left, 0) << "the stop came too late to leave a form";
        EXPECT_LT(left, Many) << "no form was in flight";
        EXPECT_EQ(PaneText(), lines + "Stopped by the user: " + std::to_string(left) + " of " +
                                  std::to_string(names.size()) +
                                  " forms were not undone and are as they were; Undo again "
                                  "undoes them.\r\n");
        EXPECT_EQ(plat::GetWindowText(app::Globals.MainWindow), caption);
        EXPECT_TRUE(UndoEnabledInMenu()) << "the paste is still there to undo";
        Key(Main(), Qt::Key_Backspace, Qt::AltModifier);
      });
  When(
      "the second undo",
      [&] {
        return !app::Globals.BatchRunning && Pane() != nullptr &&
               PaneText().find("Stopped") == std::string::npos;
      },
      [&] {
        std::string lines;
        for (const std::string& name : names) {
          lines += emb::test::UndoReportLine(name, 0);
          EXPECT_EQ(ReadFile(Forms(name)), before[name]) << name;
        }
        EXPECT_EQ(PaneText(), lines);
        EXPECT_FALSE(UndoEnabledInMenu());
        Exit();
      });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(Alerts().empty());
  ASSERT_EQ(Questions(), 2u);
  EXPECT_EQ(boxes_[1].text, boxes_[0].text) << "the same paste asked about again";
}

}  // namespace
}  // namespace uitest
