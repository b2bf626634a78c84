// The paste command and its dialog on real forms: Paste All, Paste Selections with files,
// directories and nothing selected, a directory entered, a colour picture with the guard that
// keeps a batch from nesting, and a clipboard without a picture.
#include <QGuiApplication>
#include <sys/stat.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>

#include "harness.h"
#include "ui/globals.h"
#include "ui/platform/testing.h"
#include "tests/support/engine_faults.h"
#include "tests/support/slow_files.h"
#include "engine/undo.h"
#include <optional>

namespace uitest {
namespace {

using plat::testing::WidgetOf;

// These ids feed List(), Button(), DialogUp() and GetDlgItem() in the tests below.
constexpr int ListId = app::PasteListId, PathId = app::PastePathId,
              SelectionsId = app::PasteSelectionsId, AllId = app::PasteAllId;

// One form on disk: SetUp builds it from these values and Expected recomputes its pasted bytes
// from the same ones, so the two cannot drift apart. A P of 0 marks a form that no paste may
// alter.
struct FormFile {
  const char* name;
  unsigned P;
  int W, H;
  std::size_t size;
};

// Listed in this order: files first, then the directories.
constexpr FormFile Files[] = {
    {"LETTER.TBF", 300, 32, 16, 1000},  // room to spare
    {"NOLOGO.TBF", 0, 0, 0, 600},       // no logo area
    {"SMALL.TBF", 400, 8, 4, 700},      // clipped right and bottom
};

// Report lines pad the name to 15 columns: LETTER.TBF has 10 characters and takes 5 spaces,
// SMALL.TBF has 9 and takes 6. Each line carries its own CR LF, so expected reports are plain
// concatenations.
const std::string LetterLine = "LETTER.TBF     now has logo.\r\n";
const std::string NoLogoLine = "NOLOGO.TBF     has no space for a logo.\r\n";
const std::string SmallLine =
    "SMALL.TBF      now has logo - right and bottom sides were clipped.\r\n";

// Keeps the bytes of every form as they were before the program ran, so that each test can state
// afterwards exactly which files changed and how.
class PasteTest : public EmblazerTest {
 protected:
  void SetUp() override {
    EmblazerTest::SetUp();
    for (const FormFile& f : Files) WriteFile(Forms(f.name), forms::Form(f.size, f.P, f.W, f.H));
    // Must never show up in the dialog's list; the first test compares the whole list and would
    // catch it.
    WriteText(Forms("notes.txt"), "not a form");
    ASSERT_EQ(mkdir(Forms("SUB").c_str(), 0755), 0);
    WriteFile(Forms("SUB/INNER.TBF"), forms::Form(1000, 300, 32, 16));
    // Read back from disk before any Start(), so these bytes precede every paste.
    for (const FormFile& f : Files) before_[f.name] = ReadFile(Forms(f.name));
    before_["SUB/INNER.TBF"] = ReadFile(Forms("SUB/INNER.TBF"));
  }

  // The form as it was, or as the engine pastes `picture` into it.
  Bytes Expected(const std::string& name, const QImage* picture) {
    // A form without a logo area falls through to its original bytes even when a picture is given.
    // Expected("NOLOGO.TBF", &picture_) is therefore simply before_["NOLOGO.TBF"].
    for (const FormFile& f : Files) {
      if (name == f.name && picture != nullptr && f.P != 0) {
        return Pasted(before_[name], f.P, f.W, f.H, *picture);
      }
    }
    if (name == "SUB/INNER.TBF" && picture != nullptr)
      return Pasted(before_[name], 300, 32, 16, *picture);
    // Indexing adds an empty entry for an unknown name, so a name must first be recorded in
    // before_ for the comparison to mean anything.
    return before_[name];
  }
  // A null pointer says that the form must be unchanged byte for byte; otherwise it must hold that
  // picture. NOLOGO.TBF has no parameter because no paste may touch it.
  void ExpectForms(const QImage* letter, const QImage* small, const QImage* inner) {
    EXPECT_EQ(ReadFile(Forms("LETTER.TBF")), Expected("LETTER.TBF", letter));
    EXPECT_EQ(ReadFile(Forms("NOLOGO.TBF")), Expected("NOLOGO.TBF", nullptr));
    EXPECT_EQ(ReadFile(Forms("SMALL.TBF")), Expected("SMALL.TBF", small));
    EXPECT_EQ(ReadFile(Forms("SUB/INNER.TBF")), Expected("SUB/INNER.TBF", inner));
  }
  // Only queues the key press. When the step runs, the dialog's modal loop starts inside Key(), so
  // the steps queued next act while this one has not yet returned.
  void OpenPaste() {
    Then("Shift+Insert", [&] { Key(Main(), Qt::Key_Insert, Qt::ShiftModifier); });
  }
  // Looked up afresh on each call, since a test may open several dialogs one after the other.
  QWidget* DialogWidget() const { return WidgetOf(Dialog()); }

  std::map<std::string, Bytes> before_;
  // 20 by 10 is chosen against the forms' areas: it fits the 32 by 16 of LETTER.TBF and INNER.TBF
  // whole, but exceeds the 8 by 4 of SMALL.TBF in both directions, giving both kinds of report
  // line.
  const QImage picture_ = Pattern(20, 10);
};

TEST_F(PasteTest, PasteAllTakesEveryFormOfTheListWhateverIsSelected) {
  SetClipboardImage(picture_);
  Start();
  OpenPaste();
  When("the paste dialog", Up(ListId), [&] {
    QListView* list = List(ListId);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> entries;
    for (int i = 0; i < plat::testing::EntryCount(list); ++i)
      entries.push_back(plat::testing::EntryShown(list, i).toStdString());
    EXPECT_EQ(entries,
              (std::vector<std::string>{"LETTER.TBF", "NOLOGO.TBF", "SMALL.TBF", "[..]", "[SUB]"}));
    auto* path = qobject_cast<QLabel*>(WidgetOf(plat::GetDlgItem(Dialog(), PathId)));
    ASSERT_NE(path, nullptr);
    EXPECT_TRUE(path->text().endsWith("forms")) << path->text().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), Button(AllId)) << "the focus starts on Paste All";
    EXPECT_EQ(PaneText(), "\r\n");
    ClickEntry(list, "SMALL.TBF");
    Key(DialogWidget(), Qt::Key_Return);  // the default button
  });
  When("the report", Closed(), [&] {
    EXPECT_EQ(PaneText(), LetterLine + NoLogoLine + SmallLine);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the wait cursor outlived the batch";
    EXPECT_TRUE(app::Globals.ClipboardLogo.bits.empty()) << "the picture outlived the command";
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  ExpectForms(&picture_, &picture_, nullptr);
  EXPECT_TRUE(boxes_.empty());
}

// The owner may change size under its dialog (a window manager maximizes it), and the pane
// may be gone by the time the batch ends: the report is shown all the same.
TEST_F(PasteTest, TheReportArrivesWhateverHappenedToTheMainWindowMeanwhile) {
  SetClipboardImage(picture_);
  Start();
  // Both rounds are queued before Run(). Their steps capture paneGone by value because the loop
  // variable is gone by the time they act. The second round pastes over the first one's result and
  // must report the same lines.
  for (bool paneGone : {false, true}) {
    OpenPaste();
    When("the paste dialog", Up(ListId), [&, paneGone] {
      Main()->resize(Main()->size() + QSize(90, 60));
      if (paneGone) {
        plat::DestroyWindow(app::Globals.ReportPane);
        // The program reaches the pane through this global, so it is cleared together with the
        // window; a stale handle would stand for a pane that no longer exists.
        app::Globals.ReportPane = nullptr;
      }
      Key(DialogWidget(), Qt::Key_Return);
    });
    When("the report", Closed(), [&, paneGone] {
      ASSERT_NE(Pane(), nullptr) << paneGone;
      EXPECT_EQ(PaneText(), LetterLine + NoLogoLine + SmallLine) << paneGone;
      // Covers the resize made under the dialog: the pane, whether kept or made anew, must fill
      // the enlarged client area.
      EXPECT_EQ(Pane()->geometry(), Client()->rect()) << paneGone;
    });
  }
  Then("exit", [&] { Exit(); });
  EXPECT_EQ(Run(), 0);
}

TEST_F(PasteTest, PasteSelectionsNeedsAFileSelected) {
  SetClipboardImage(picture_);
  const std::string noFile = "Please select file(s) in which to paste picture";
  Start();
  Then("help", [&] {
    Key(Main(), Qt::Key_F, Qt::AltModifier);  // Help first: the paste blanks the pane
    Key(QApplication::activePopupWidget(), Qt::Key_H);
  });
  OpenPaste();
  When("Paste Selections without a file", Up(ListId), [&] {
    // The message box runs its loop inside this click and the harness answers it with Enter, so
    // boxes_ already holds the entry when the click returns.
    QTest::mouseClick(Button(SelectionsId), Qt::LeftButton);  // nothing selected
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, noFile);
    EXPECT_EQ(boxes_[0].owner, Dialog());
    ClickEntry(List(ListId), "[SUB]");  // a directory alone is no file either
    QTest::mouseClick(Button(SelectionsId), Qt::LeftButton);
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[1].text, noFile);
    EXPECT_TRUE(DialogUp(ListId)) << "the dialog stays";
    QTest::mouseClick(Button(plat::IdCancel), Qt::LeftButton);
  });
  When("after Cancel", Closed(), [&] {
    // The help text shown before the paste does not come back.
    EXPECT_EQ(PaneText(), "\r\n") << "Cancel leaves the pane blank";
    ExpectForms(nullptr, nullptr, nullptr);
    // Pressed directly, as this already runs inside a step; OpenPaste() would queue behind the
    // steps that wait for the dialog.
    Key(Main(), Qt::Key_Insert, Qt::ShiftModifier);
  });
  When("Paste Selections with two files and a directory", Up(ListId), [&] {
    // A plain click replaces the selection; the clicks with Control add to it.
    ClickEntry(List(ListId), "LETTER.TBF");
    ClickEntry(List(ListId), "NOLOGO.TBF", Qt::ControlModifier);
    ClickEntry(List(ListId), "[SUB]", Qt::ControlModifier);  // skipped, not entered
    QTest::mouseClick(Button(SelectionsId), Qt::LeftButton);
  });
  When("the report", Closed(), [&] {
    EXPECT_EQ(PaneText(), LetterLine + NoLogoLine);
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  // Both boxes date from the first dialog: a directory selected beside files raises no complaint.
  EXPECT_EQ(boxes_.size(), 2u);
  ExpectForms(&picture_, nullptr, nullptr);
}

TEST_F(PasteTest, DoubleClickEntersADirectoryWhereFormsAreThenFound) {
  SetClipboardImage(picture_);
  Start();
  OpenPaste();
  When("into SUB", Up(ListId), [&] {
    ClickEntry(List(ListId), "[SUB]", Qt::NoModifier, true);
    ASSERT_EQ(plat::testing::EntryCount(List(ListId)), 2);  // INNER.TBF and [..]
    EXPECT_EQ(plat::testing::EntryShown(List(ListId), 0), "INNER.TBF");
    Key(List(ListId), Qt::Key_A, Qt::AltModifier);  // Paste &All by its mnemonic
  });
  When("the report", Closed(), [&] {
    EXPECT_EQ(PaneText(), "INNER.TBF      now has logo.\r\n");
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  ExpectForms(nullptr, nullptr, &picture_);
}

// From the keyboard: arrows onto a folder and Enter go into it, pasting nothing; on a form,
// Enter is Paste All as before.
TEST_F(PasteTest, EnterOnAFolderEntersItAndOnAFormPastesAll) {
  SetClipboardImage(picture_);
  Start();
  OpenPaste();
  When("down to [SUB], Enter", Up(ListId), [&] {
    QListView* list = List(ListId);
    list->setFocus();
    Key(list, Qt::Key_End);  // the last entry, [SUB]
    ASSERT_EQ(list->currentIndex().data().toString(), "[SUB]");
    Key(list, Qt::Key_Return);
    ASSERT_TRUE(DialogUp(ListId)) << "Enter on a folder pasted";
    ASSERT_EQ(plat::testing::EntryCount(list), 2);
    EXPECT_EQ(plat::testing::EntryShown(list, 0), "INNER.TBF");
    Key(list, Qt::Key_Home);
    Key(list, Qt::Key_Return);
  });
  When("the report", Closed(), [&] {
    EXPECT_EQ(PaneText(), "INNER.TBF      now has logo.\r\n");
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  ExpectForms(nullptr, nullptr, &picture_);
}

TEST_F(PasteTest, PasteAllInADirectoryWithoutFormsLeavesTheBlankLine) {
  ASSERT_EQ(mkdir((Root() + "/empty").c_str(), 0755), 0);
  Profile("forms=" + Root() + "/empty\n");
  SetClipboardImage(picture_);
  Start();
  OpenPaste();
  When("the empty directory", Up(ListId), [&] {
    EXPECT_EQ(plat::testing::EntryCount(List(ListId)), 1);  // [..] alone
    Key(DialogWidget(), Qt::Key_Return);
  });
  When("after Paste All", Closed(), [&] {
    EXPECT_EQ(PaneText(), "\r\n");
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(boxes_.empty());
}

// The black-and-white box comes once per form with a logo area, owned by the main window. While
// it is up, what the dialog's buttons send is dropped: no second batch, no early end.
TEST_F(PasteTest, ColourPictureShowsTheBoxOncePerBatchAndTheBatchDoesNotNest) {
  SetClipboardImage(Colour(20, 10));
  Start();
  // Kept now because the global is null once the program has ended, and the box's owner is
  // compared after Run().
  const plat::Hwnd main = app::Globals.MainWindow;
  bool pressedDuringBatch = false;
  // Replaces the harness's own answer, so this function must dismiss the box itself; otherwise the
  // box's loop, and the batch waiting on it, would not go on.
  onBox_ = [&](QMessageBox* box) {
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the box wants a plain cursor";
    if (!pressedDuringBatch) {
      pressedDuringBatch = true;
      // click() signals the button directly. A simulated mouse press would be stopped by the modal
      // box and would not reach the dialog's own guard.
      Button(AllId)->click();
      Button(SelectionsId)->click();
      Button(plat::IdCancel)->click();
      EXPECT_TRUE(DialogUp(ListId) || QApplication::activeModalWidget() == box);
      EXPECT_NE(Dialog(), nullptr) << "the dialog ended under the batch";
    }
    QTest::keyClick(box, Qt::Key_Return);
  };
  OpenPaste();
  When("Paste All", Up(ListId), [&] { Key(DialogWidget(), Qt::Key_Return); });
  When("the report", Closed(), [&] {
    // The refusal is reported for each form with a logo area, while NOLOGO.TBF keeps its usual
    // line whatever the picture's colours.
    EXPECT_EQ(PaneText(), "LETTER.TBF     logo must be black and white only.\r\n" + NoLogoLine +
                              "SMALL.TBF      logo must be black and white only.\r\n");
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  // Two forms refuse the picture, yet one box is expected for the whole batch.
  ASSERT_EQ(boxes_.size(), 1u) << "once per batch, and no nested batch";
  for (const BoxSeen& box : boxes_) {
    EXPECT_EQ(box.text, "Logo must be black and white only");
    EXPECT_EQ(box.style, plat::MbOk);
    EXPECT_EQ(box.owner, main);
  }
  ExpectForms(nullptr, nullptr, nullptr);
}

// A batch slow enough to outlast half a second: a bar in the main window above the dialog and
// the caption tell its progress, the windows repaint, input reaches nothing, the bar goes with
// the batch, and the forms and the report are those of any batch.
TEST_F(PasteTest, ALongBatchShowsItsProgressAndRepaintsWhileInputWaits) {
  constexpr int Slow = 240;
  std::string slowLines;
  for (int i = 0; i < Slow; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "B%03d.TBF", i);
    WriteFile(Forms(name), before_[name] = forms::Form(1000, 300, 32, 16));
    slowLines += std::string(name) + "       now has logo.\r\n";
  }
  SetClipboardImage(picture_);
  Start();
  const std::string caption = plat::GetWindowText(app::Globals.MainWindow);
  // Every read slowed: with 16 forms read at once, 240 forms of three reads each take about
  // 1.3 s.
  const emb::faults::SlowReads slow(std::chrono::milliseconds(30));
  PaintsDuringBatch paints;
  std::string shown, barText, barName;
  QPointer<QProgressBar> bar;
  int selected = -1;
  OpenPaste();
  When("Paste All", Up(ListId), [&] { Button(AllId)->click(); });
  When(
      "the progress", [&] { return plat::GetWindowText(app::Globals.MainWindow) != caption; },
      [&] {
        shown = plat::GetWindowText(app::Globals.MainWindow);
        EXPECT_TRUE(app::Globals.BatchRunning) << "the caption outlived the batch";
        bar = Client()->findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr) << "no progress in the client area";
        EXPECT_TRUE(bar->isVisible());
        barText = bar->text().toStdString();
        barName = QAccessible::queryAccessibleInterface(bar)->text(QAccessible::Name).toStdString();
        const QRect at(Client()->mapToGlobal(bar->pos()), bar->size());
        EXPECT_FALSE(at.intersects(DialogWidget()->frameGeometry())) << "the dialog hides it";
        EXPECT_TRUE(Client()->rect().contains(bar->geometry()));
        Client()->installEventFilter(&paints);
        Client()->update();
        QListView* list = List(ListId);
        ASSERT_NE(list, nullptr);
        selected = plat::testing::CurrentRow(list);
        ClickEntry(list, "B007.TBF");
        Key(list, Qt::Key_Down);
        Key(DialogWidget(), Qt::Key_Return);
        Key(Main(), Qt::Key_Insert, Qt::ShiftModifier);
        Key(Main(), Qt::Key_F, Qt::AltModifier);  // the File menu
      });
  When(
      "a repaint", [&] { return paints.count > 0 || !app::Globals.BatchRunning; },
      [&] {
        EXPECT_GT(paints.count, 0) << "no repaint while the batch ran";
        EXPECT_NE(Dialog(), nullptr) << "Enter ended the dialog under the batch";
        if (QListView* list = List(ListId)) {
          EXPECT_EQ(plat::testing::CurrentRow(list), selected);
        }
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "a menu opened";
      });
  When("the report", Closed(), [&] {
    EXPECT_EQ(PaneText(), slowLines + LetterLine + NoLogoLine + SmallLine);
    EXPECT_EQ(plat::GetWindowText(app::Globals.MainWindow), caption);
    EXPECT_TRUE(bar.isNull() || bar->isHidden()) << "the progress outlived the batch";
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_NE(shown.find(" of " + std::to_string(Slow + 3) + " forms"), std::string::npos) << shown;
  EXPECT_NE(shown.find(caption.substr(0, caption.find_last_not_of(' ') + 1)), std::string::npos);
  EXPECT_NE(shown.find(" - " + barText), std::string::npos) << "caption and bar disagree";
  EXPECT_EQ(barText.substr(barText.find(" of ")), " of " + std::to_string(Slow + 3) + " forms");
  EXPECT_EQ(barName, barText);
  EXPECT_TRUE(boxes_.empty()) << "a command ran during the batch";
  ExpectForms(&picture_, &picture_, nullptr);
  for (int i = 0; i < Slow; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "B%03d.TBF", i);
    EXPECT_EQ(ReadFile(Forms(name)), Pasted(before_[name], 300, 32, 16, picture_)) << name;
  }
}

// A picture gone from the clipboard, or a clipboard held open elsewhere: the buttons do nothing.
TEST_F(PasteTest, ButtonsDoNothingWithoutAPictureOnTheClipboard) {
  SetClipboardImage(picture_);
  Start();
  OpenPaste();
  When("no picture, then a busy clipboard, then the picture", Up(ListId), [&] {
    SetClipboardText("the picture is gone");
    Key(DialogWidget(), Qt::Key_Return);
    // Nothing is selected here, yet no box may ask for files: the missing picture is noticed
    // first.
    QTest::mouseClick(Button(SelectionsId), Qt::LeftButton);
    EXPECT_TRUE(DialogUp(ListId));
    // The picture returns before the clipboard is made busy, so that being busy is the only thing
    // left to stop the paste.
    SetClipboardImage(picture_);
    plat::testing::SetClipboardBusy(true);
    Key(DialogWidget(), Qt::Key_Return);
    EXPECT_TRUE(DialogUp(ListId));
    EXPECT_TRUE(boxes_.empty());
    // Compared before the last Enter, which does paste.
    ExpectForms(nullptr, nullptr, nullptr);
    plat::testing::SetClipboardBusy(false);
    // The same key in the same dialog now works, which shows that the earlier refusals left it
    // usable.
    Key(DialogWidget(), Qt::Key_Return);
  });
  When("exit", Closed(), [&] { Exit(); });
  EXPECT_EQ(Run(), 0);
  ExpectForms(&picture_, &picture_, nullptr);
}

// Once a long batch shows its progress, Escape, a click on Cancel or a screen reader's press of
// it stops the batch: the forms in flight finish with their lines, the rest keep their bytes and
// get one closing line, the dialog ends with the batch and not before, and Undo gives back
// exactly the forms done.
TEST_F(PasteTest, ALongBatchStopsAtEscapeOrCancelAndCanBeUndone) {
  constexpr int Slow = 240;
  std::vector<std::string> names;
  for (int i = 0; i < Slow; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "B%03d.TBF", i);
    names.push_back(name);
    WriteFile(Forms(name), before_[name] = forms::Form(1000, 300, 32, 16));
  }
  for (const FormFile& f : Files) names.push_back(f.name);
  SetClipboardImage(picture_);
  Start();
  const std::string caption = plat::GetWindowText(app::Globals.MainWindow);
  std::optional<emb::faults::SlowReads> slow;  // the batch's reads alone
  enum Way { Escape, Click, ScreenReader };
  std::string cancelName;
  for (const Way way : {Escape, Click, ScreenReader}) {
    OpenPaste();
    When("Paste All", Up(ListId), [&] {
      slow.emplace(std::chrono::milliseconds(20));
      Button(AllId)->click();
    });
    When(
        "the progress", [&] { return plat::GetWindowText(app::Globals.MainWindow) != caption; },
        [&, way] {
          QPushButton* cancel = Button(plat::IdCancel);
          ASSERT_NE(cancel, nullptr);
          if (way == Escape) {
            Key(DialogWidget(), Qt::Key_Escape);
          } else if (way == Click) {
            QTest::mouseClick(cancel, Qt::LeftButton);
          } else {
            QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(cancel);
            ASSERT_NE(reader, nullptr);
            cancelName = reader->text(QAccessible::Name).toStdString();
            ASSERT_NE(reader->actionInterface(), nullptr);
            reader->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
          }
          EXPECT_NE(Dialog(), nullptr) << way << ": the dialog ended under the batch";
        });
    When("the report", Closed(), [&, way] {
      SCOPED_TRACE(way);
      slow.reset();
      const std::string pane = PaneText();
      std::string lines;
      int left = 0, done = 0;
      for (const std::string& name : names) {
        const std::size_t at = pane.find(name + " ");
        const FormFile* file = nullptr;
        for (const FormFile& f : Files)
          if (name == f.name) file = &f;
        if (at == std::string::npos) {
          EXPECT_EQ(ReadFile(Forms(name)), before_[name]) << name << " changed with no line";
          ++left;
          continue;
        }
        ++done;
        if (file == nullptr) {
          EXPECT_EQ(ReadFile(Forms(name)), Pasted(before_[name], 300, 32, 16, picture_)) << name;
          lines += name + "       now has logo.\r\n";
        } else {
          EXPECT_EQ(ReadFile(Forms(name)), Expected(name, &picture_)) << name;
          lines += name == "LETTER.TBF"   ? LetterLine
                   : name == "NOLOGO.TBF" ? NoLogoLine
                                          : SmallLine;
        }
      }
      EXPECT_GT(left, 0) << "the stop came too late to leave a form";
      EXPECT_GT(done, 0);
      EXPECT_EQ(pane, lines + "Stopped by the user: " + std::to_string(left) + " of " +
                          std::to_string(Slow + 3) +
                          " forms were not pasted and are as they were.\r\n");
      // The journal holds the forms done and no other.
      emb::Report undone;
      EXPECT_EQ(emb::UndoBatch(undone), emb::JournalOk);
      for (const std::string& name : names)
        EXPECT_EQ(ReadFile(Forms(name)), before_[name]) << name << " not given back";
    });
  }
  Then("exit", [&] { Exit(); });
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(cancelName, "Cancel");
  EXPECT_TRUE(boxes_.empty());
}

// A form that cannot be opened for writing, or whose write finds the disk full: its line stays
// as ever and one closing line says why, with how many forms each reason kept.
TEST_F(PasteTest, TheReportEndsWithTheReasonsFormsWereNotPasted) {
  WriteFile(Forms("LOCKED.TBF"), before_["LOCKED.TBF"] = forms::Form(1000, 300, 32, 16));
  SetClipboardImage(picture_);
  Start();
  std::optional<emb::faults::EngineFaults> faults;
  OpenPaste();
  When("Paste All", Up(ListId), [&] {
    faults.emplace();
    faults->AtCallOn("LOCKED.TBF", emb::faults::Kind::Open, 1, emb::faults::Fails(EACCES));
    faults->AtCallOn("SMALL.TBF", emb::faults::Kind::Write, 1, emb::faults::Fails(ENOSPC));
    Key(DialogWidget(), Qt::Key_Return);
  });
  When("the report", Closed(), [&] {
    faults.reset();
    EXPECT_EQ(PaneText(), LetterLine + "LOCKED.TBF     error reading form file.\r\n" + NoLogoLine +
                              "SMALL.TBF      error writing logo to form file.\r\n"
                              "Not pasted: 1 form: Permission denied; 1 form: No space left on "
                              "device.\r\n");
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(boxes_.empty());
}

// An undo journal that cannot be made (a full disk) is told before any line, with its reason
// and folder: Cancel leaves every form and the pane as they were and the dialog up; OK pastes
// every form without a journal, the report as any other.
TEST_F(PasteTest, AJournalThatCannotBeWrittenAsksBeforePastingWithoutUndo) {
  SetClipboardImage(picture_);
  Start();
  std::optional<emb::faults::EngineFaults> faults;
  bool answerOk = false;
  onBox_ = [&](QMessageBox* box) {
    ASSERT_NE(box->button(QMessageBox::Cancel), nullptr);
    if (answerOk)
      box->button(QMessageBox::Ok)->click();
    else
      QTest::keyClick(box, Qt::Key_Return);  // Cancel is the default
  };
  auto fullDisk = [&] {
    faults.emplace();
    faults->SetPlan(emb::faults::Kind::Create, [](int) { return emb::faults::Fails(ENOSPC); });
  };
  OpenPaste();
  When("Paste All, then Cancel in the box", Up(ListId), [&] {
    fullDisk();
    Key(DialogWidget(), Qt::Key_Return);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "The undo journal cannot be written in " + Root() +
                                  "/state/emblazer: No space left on device.\n\nNo form has "
                                  "been changed. Choose OK to paste without Undo: the forms "
                                  "pasted then cannot be undone. Choose Cancel to leave every "
                                  "form as it is.");
    EXPECT_EQ(boxes_[0].owner, Dialog());
    EXPECT_TRUE(DialogUp(ListId)) << "the dialog stays";
    EXPECT_EQ(PaneText(), "\r\n");
    ExpectForms(nullptr, nullptr, nullptr);
    answerOk = true;
    Key(DialogWidget(), Qt::Key_Return);
  });
  When("the report", Closed(), [&] {
    faults.reset();
    EXPECT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(PaneText(), LetterLine + NoLogoLine + SmallLine);
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  ExpectForms(&picture_, &picture_, nullptr);
  emb::Report undone;
  EXPECT_EQ(emb::UndoBatch(undone), emb::NothingToUndo) << "a paste without Undo left a journal";
}

// While the window system withholds the clipboard (under Wayland a box's fade takes the offer
// away for about a second), a paste button uses the picture the command found when it was
// chosen.
TEST_F(PasteTest, ThePictureOfTheCommandsStartIsUsedWhileTheClipboardIsWithheld) {
  SetClipboardImage(picture_);
  Start();
  OpenPaste();
  When("withheld, Paste All", Up(ListId), [&] {
    plat::testing::SetClipboardWithheld(true);
    QTest::mouseClick(Button(AllId), Qt::LeftButton);
  });
  When("the report", Closed(), [&] {
    plat::testing::SetClipboardWithheld(false);
    EXPECT_EQ(PaneText(), LetterLine + NoLogoLine + SmallLine);
    EXPECT_TRUE(app::Globals.ClipboardLogo.bits.empty()) << "the picture outlived the command";
    Exit();
  });
  EXPECT_EQ(Run(), 0);
  ExpectForms(&picture_, &picture_, nullptr);
}

}  // namespace
}  // namespace uitest
