// What a screen reader learns of the program, read through Qt's accessibility interfaces as the
// desktop's accessibility bridge reads them: each dialog's name and where its focus starts, the
// lists' names and folders, the report pane focused once a command has filled it, the preview's
// name and description for each way a logo fits, the keys of the Paste item, and where the focus
// goes while a long batch shows its progress.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QLabel>
#include <QProgressBar>
#include <chrono>
#include <cstdio>
#include <optional>

#include "harness.h"
#include "tests/support/slow_files.h"
#include "ui/globals.h"
#include "ui/platform/testing.h"
#include "ui/resources/ids.h"

namespace uitest {
namespace {

using plat::testing::WidgetOf;

// Qt keeps the returned interface in its own cache, so callers do not delete it. A null object
// gives a null interface, which is why the callers that look something up check the result first.
QAccessibleInterface* Describe(QObject* object) {
  return QAccessible::queryAccessibleInterface(object);
}
std::string Name(QAccessibleInterface* iface) {
  return iface->text(QAccessible::Name).toStdString();
}
std::string Description(QAccessibleInterface* iface) {
  return iface->text(QAccessible::Description).toStdString();
}
// What a reader finds focused in the active window.
QAccessibleInterface* Focused() {
  // focusChild() goes down to the innermost focused element, so for a list the answer is the
  // current entry and not the list itself. It is null when the window holds no focused control,
  // and so is the result when no window is active.
  QWidget* window = QApplication::activeWindow();
  return window != nullptr ? Describe(window)->focusChild() : nullptr;
}
// Whether that is `widget` or one of its entries (a list's current entry, say).
bool FocusIn(QWidget* widget) {
  // Climbs from the focused element through its parents until one belongs to the widget. An entry
  // of a list has no QObject of its own, so comparing the focused element alone would miss a
  // focused list.
  for (QAccessibleInterface* iface = Focused(); iface != nullptr; iface = iface->parent()) {
    if (iface->object() == widget) return true;
  }
  return false;
}
// The first line of a text control, as a reader reads it where the caret stands.
std::string LineAtCaret(QAccessibleInterface* iface) {
  // The line is taken at the caret and not at offset 0. A caret left at the end of a report would
  // therefore give another line, and the comparisons in the tests check the caret's place as well
  // as the text.
  QAccessibleTextInterface* text = iface->textInterface();
  if (text == nullptr) return "<no text>";
  // textAtOffset() writes the line's bounds through these two pointers; the tests use just the
  // returned text.
  int start = 0, end = 0;
  return text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &start, &end)
      .toStdString();
}

class AccessibleTest : public EmblazerTest {
 protected:
  // The base SetUp comes first: it makes the forms directory these files go into, and it clears
  // the clipboard that the last line fills. The picture is 40 by 20, so an area 16 wide cuts its
  // right side and one 8 high cuts its bottom.
  void SetUp() override {
    EmblazerTest::SetUp();
    WriteFile(Forms("LETTER.TBF"), forms::Form(1000, 300, 64, 32));  // the picture fits
    WriteFile(Forms("NARROW.TBF"), forms::Form(1000, 300, 16, 32));  // right side clipped
    WriteFile(Forms("LOW.TBF"), forms::Form(1000, 300, 64, 8));      // bottom clipped
    WriteFile(Forms("SMALL.TBF"), forms::Form(1000, 300, 16, 8));    // both
    WriteFile(Forms("NOLOGO.TBF"), forms::Form(500, 0, 0, 0));
    SetClipboardImage(picture_);
  }
  void Help() {
    // Alt+F opens the File menu before the call returns, so the popup asked for on the next line
    // is that menu, and H picks its entry.
    Key(Main(), Qt::Key_F, Qt::AltModifier);
    Key(QApplication::activePopupWidget(), Qt::Key_H);
  }
  const QImage picture_ = Pattern(40, 20);
};

TEST_F(AccessibleTest, EachDialogIsNamedAndOpensWithTheFocusWhereItsUserStarts) {
  struct Case {
    const char* dialog;
    std::function<void()> open;
    int controlId;  // one of its controls, to know it is up
    const char* name;
    int focusId;
    int listId, pathId;  // 0: no list
    bool multiSelect;
  };
  const Case cases[] = {
      {"paste", [this] { Key(Main(), Qt::Key_Insert, Qt::ShiftModifier); }, app::PasteListId,
       "Paste Logo", app::PasteAllId, app::PasteListId, app::PastePathId, true},
      {"view", [this] { Key(Main(), Qt::Key_Insert, Qt::ControlModifier); }, app::ViewListId,
       "View Logo", app::ViewListId, app::ViewListId, app::ViewPathId, false},
      {"about",
       [this] {
         Key(Main(), Qt::Key_F, Qt::AltModifier);
         Key(QApplication::activePopupWidget(), Qt::Key_B);
       },
       app::AboutVersionId, "About Tabulon Emblazer", app::AboutOkId, 0, 0, false},
  };
  Start();
  for (const Case& c : cases) {
    Then(c.dialog, [&c] { c.open(); });
    When(c.dialog, Up(c.controlId), [this, &c] {
      SCOPED_TRACE(c.dialog);
      QWidget* dialog = WidgetOf(Dialog());
      dialog->setWindowTitle("What the desktop shows");
      EXPECT_EQ(Describe(dialog)->role(), QAccessible::Dialog);
      EXPECT_EQ(Name(Describe(dialog)), c.name);
      EXPECT_TRUE(FocusIn(WidgetOf(plat::GetDlgItem(Dialog(), c.focusId))))
          << "the focus is elsewhere or on no control";
      if (c.listId != 0) {
        QAccessibleInterface* list = Describe(List(c.listId));
        EXPECT_EQ(Name(list), "Files in");
        const std::string path = plat::GetDlgItemText(Dialog(), c.pathId);
        EXPECT_EQ(Description(list), path);
        EXPECT_TRUE(path.ends_with("forms")) << path;
        EXPECT_EQ(list->state().multiSelectable, c.multiSelect);
      }
      Key(dialog, c.listId != 0 ? Qt::Key_Escape : Qt::Key_Return);
    });
  }
  When("exit", Closed(), [&] { Exit(); });
  EXPECT_EQ(Run(), 0);
}

TEST_F(AccessibleTest, TheReportPaneTakesTheFocusOnceHelpOrABatchFillsIt) {
  Start();
  Then("help", [&] {
    Help();
    ASSERT_NE(Pane(), nullptr);
    ASSERT_NE(Focused(), nullptr);
    EXPECT_EQ(Focused()->object(), Pane());
    EXPECT_EQ(LineAtCaret(Focused()), "\t\tPasting Logos to forms:");
    // Ctrl+V goes to the main window while the pane has the focus, and the next step waits for the
    // Paste dialog that it opens.
    Key(Main(), Qt::Key_V, Qt::ControlModifier);
  });
  When("Paste All", Up(app::PasteListId), [&] { Key(WidgetOf(Dialog()), Qt::Key_Return); });
  // Closing the dialog must give the focus back to the pane, with the caret on the report's first
  // line. LETTER.TBF comes first by name among the five forms, so its line is the one expected.
  When("the report", Closed(), [&] {
    ASSERT_NE(Focused(), nullptr) << "the focus went back to nothing";
    EXPECT_EQ(Focused()->object(), Pane());
    EXPECT_EQ(LineAtCaret(Focused()), "LETTER.TBF     now has logo.");
    EXPECT_FALSE(Focused()->state().readOnly) << "the pane stays editable";
    Exit();
  });
  EXPECT_EQ(Run(), 0);
}

TEST_F(AccessibleTest, ThePreviewIsNamedAndDescribedInTheReportsWords) {
  struct Case {
    const char* form;
    int width, height;  // the preview's, in pixels
    const char* description;
  };
  // The 40 by 20 picture against each area: 64 by 32 holds it, 16 by 32 is too narrow, 64 by 8 too
  // low, and 16 by 8 both. The first two numbers also serve as the expected size of the preview.
  const Case cases[] = {
      {"LETTER.TBF", 64, 32, "Logo area 64 by 32 pixels; now has logo."},
      {"NARROW.TBF", 16, 32, "Logo area 16 by 32 pixels; now has logo - right side was clipped."},
      {"LOW.TBF", 64, 8, "Logo area 64 by 8 pixels; now has logo - bottom side was clipped."},
      {"SMALL.TBF", 16, 8,
       "Logo area 16 by 8 pixels; now has logo - right and bottom sides were clipped."},
  };
  // Looks at the direct children of the client area. A preview that was hidden but not destroyed
  // does not count.
  auto graphics = [this] {  // the pictures a reader finds on the window, hidden ones aside
    int found = 0;
    QAccessibleInterface* client = Describe(Client());
    for (int i = 0; i < client->childCount(); ++i) {
      QAccessibleInterface* child = client->child(i);
      found += child->role() == QAccessible::Graphic && !child->state().invisible ? 1 : 0;
    }
    return found;
  };
  // Queues the two steps that choose a form in the View dialog. The checks on the outcome are
  // queued by the caller, after these.
  auto view = [this](const char* form) {
    Then("Ctrl+Insert", [this] { Key(Main(), Qt::Key_Insert, Qt::ControlModifier); });
    When("choose a form", Up(app::ViewListId), [this, form] {
      ClickEntry(List(app::ViewListId), form);
      Key(WidgetOf(Dialog()), Qt::Key_Return);
    });
  };
  Start();
  for (const Case& c : cases) {
    view(c.form);
    When("the preview", Closed(), [&, c] {
      SCOPED_TRACE(c.form);
      QAccessibleInterface* preview = Focused();
      ASSERT_NE(preview, nullptr) << "the preview is not read out";
      EXPECT_EQ(preview->role(), QAccessible::Graphic);
      EXPECT_EQ(Name(preview), std::string("Preview of ") + c.form);
      EXPECT_EQ(Description(preview), c.description);
      // Accessible rectangles are in screen coordinates, so the expected corner, 20 pixels in from
      // the client area's top left, is mapped to the screen first.
      EXPECT_EQ(preview->rect(),
                QRect(Client()->mapToGlobal(QPoint(20, 20)), QSize(c.width, c.height)));
      EXPECT_EQ(graphics(), 1);
    });
  }
  Then("a colour picture", [&] { SetClipboardImage(Colour(40, 20)); });
  view("LETTER.TBF");
  When("no preview", Closed(), [&] {
    // boxes_ collects from the start of the test, so a count of 1 means that the colour picture
    // raised one box and the four views before it raised none.
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(graphics(), 0) << "an earlier preview is still described";
    // Puts the black-and-white picture back, so that the next view stops at the form's missing
    // logo area and not at the picture.
    SetClipboardImage(picture_);
  });
  view("NOLOGO.TBF");
  When("no logo area", Closed(), [&] {
    EXPECT_EQ(graphics(), 0);
    ASSERT_NE(Focused(), nullptr);
    EXPECT_EQ(Focused()->object(), Pane());
    EXPECT_EQ(LineAtCaret(Focused()), "NOLOGO.TBF     has no space for a logo.");
    Exit();
  });
  EXPECT_EQ(Run(), 0);
}

// As a long batch's progress first shows, the focus goes where a reader says what appeared:
// to the paste dialog's Cancel, which stops it, described by the progress, or (an undo, which
// has no such button) to the bar in the active main window. The bar is read by its text and
// its value, but no change of its name is told: with the focus on it a reader would say each
// one. Once the batch has stopped, the focus is on the report.
TEST_F(AccessibleTest, ALongBatchsProgressTakesTheFocusAndIsReadWithoutItsEverySteps) {
  for (int i = 0; i < 300; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "B%03d.TBF", i);
    WriteFile(Forms(name), forms::Form(1000, 300, 32, 16));
  }
  Start();
  const std::string caption = plat::GetWindowText(app::Globals.MainWindow);
  const auto progress = [&] { return plat::GetWindowText(app::Globals.MainWindow) != caption; };
  std::optional<emb::faults::SlowReads> slow;
  QPointer<QProgressBar> bar;
  // The bar and what a reader reads of it, once it shows. Its name is not the widget's own
  // accessible name, each change of which Qt tells.
  const auto readBar = [&] {
    bar = Client()->findChild<QProgressBar*>();
    ASSERT_NE(bar, nullptr);
    QAccessibleInterface* reader = Describe(bar);
    EXPECT_EQ(reader->role(), QAccessible::ProgressBar);
    EXPECT_EQ(Name(reader), bar->text().toStdString());
    ASSERT_NE(reader->valueInterface(), nullptr);
    EXPECT_EQ(reader->valueInterface()->currentValue().toInt(), bar->value());
    EXPECT_EQ(bar->accessibleName().toStdString(), "") << "each step's name is told";
  };
  Then("Paste", [&] { Key(Main(), Qt::Key_V, Qt::ControlModifier); });
  When("Paste All", Up(app::PasteListId), [&] {
    slow.emplace(std::chrono::milliseconds(20));
    QTest::mouseClick(Button(app::PasteAllId), Qt::LeftButton);
  });
  When("the paste's progress", progress, [&] {
    readBar();
    ASSERT_NE(Focused(), nullptr);
    EXPECT_EQ(Focused()->object(), Button(plat::IdCancel)) << "the focus is not on Cancel";
    EXPECT_EQ(Description(Describe(Button(plat::IdCancel))), bar->text().toStdString());
    Key(WidgetOf(Dialog()), Qt::Key_Escape);
  });
  When("the paste's report", Closed(), [&] {
    EXPECT_EQ(Focused()->object(), Pane());
    slow.emplace(std::chrono::milliseconds(250));  // few forms were pasted
    Key(Main(), Qt::Key_Backspace, Qt::AltModifier);  // Undo, answered Yes
  });
  When("the undo's progress", progress, [&] {
    readBar();
    ASSERT_NE(Focused(), nullptr);
    EXPECT_EQ(Focused()->object(), bar.data()) << "the focus is not on the bar";
    Key(Main(), Qt::Key_Escape);
  });
  When("the undo's report", [&] { return !app::Globals.BatchRunning && bar.isNull(); }, [&] {
    slow.reset();
    ASSERT_NE(Focused(), nullptr);
    EXPECT_EQ(Focused()->object(), Pane());
    Exit();
  });
  EXPECT_EQ(Run(), 0);
}

TEST_F(AccessibleTest, ThePasteItemReportsBothOfItsKeys) {
  Start();
  Then("the Edit menu", [&] {
    QAccessibleInterface* paste = Describe(
        plat::testing::MenuActionOf(plat::GetMenu(app::Globals.MainWindow), app::CmdPaste));
    ASSERT_NE(paste, nullptr);
    ASSERT_NE(paste->actionInterface(), nullptr);
    EXPECT_EQ(Name(paste), "Paste");
    EXPECT_EQ(
        paste->actionInterface()->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
        (QStringList{"Shift+Ins", "Ctrl+V"}));
    Exit();
  });
  EXPECT_EQ(Run(), 0);
}

}  // namespace
}  // namespace uitest
