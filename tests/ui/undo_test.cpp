// Edit, Undo on real forms: two pastes undone in turn from the menu and its key, a form drawn
// on since the paste left alone, the item gray while nothing is left to undo, and a paste whose
// journal cannot be written.
#include <QApplication>
#include <memory>

#include "engine/batch_lock.h"
#include "engine/journal_result.h"
#include "engine/state_folder.h"
#include "harness.h"
#include "tests/support/other_process.h"
#include "ui/globals.h"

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
  void PasteAll(const char* what, const QImage& picture) {
    Then(what, [this, picture] {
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
  When("its report", Closed(), [&] {
    EXPECT_EQ(PaneText(),
              "LETTER.TBF     error writing logo to form file.\r\n"
              "NOLOGO.TBF     has no space for a logo.\r\n"
              "SMALL.TBF      error writing logo to form file.\r\n");
    EXPECT_FALSE(UndoEnabledInMenu());
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text,
            "The folder for the undo journal cannot be made or is not yours alone.");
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
  PasteAll("the undo's box", second_);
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

}  // namespace
}  // namespace uitest
