/*
 * Drives the whole program from inside a test: it prepares a temporary folder, an environment and
 * a clipboard, then plays queued steps against the running message loop. When() only stores steps;
 * Run() schedules the first poll and enters the loop, and Poll() takes the steps strictly in
 * order. A step's action may open a dialog and return only after later steps have closed it, so
 * the next poll is queued before the action runs. Widgets are looked up afresh through the
 * program's global handles, and an observer set in SetUp() records and answers message boxes.
 */
#include "harness.h"

#include <QClipboard>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <unistd.h>

#include "settings/filelist.h"
#include "ui/globals.h"
#include "picture/picture.h"
#include "ui/platform/testing.h"
#include "ui/startup.h"
#include "tests/support/fit_reference.h"

namespace uitest {

using plat::testing::WidgetOf;

// ---- Files ------------------------------------------------------------------------------------
void WriteFile(const std::string& path, const Bytes& bytes) {
  // ASSERT returns from this function only; the test that called it is marked failed but goes on.
  ASSERT_TRUE(forms::WriteFile(path, bytes)) << path;
}

void WriteText(const std::string& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}

// ---- Pictures ---------------------------------------------------------------------------------
QImage Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The factors differ, so swapping x and y changes the picture: (5, 0) gives 15 % 7 = 1, ink,
      // while (0, 5) gives 25 % 7 = 4, white. The diagonal is inked even where the first rule
      // leaves it white, as at (3, 3) with 24 % 7 = 3.
      const bool ink = (x * 3 + y * 5) % 7 < 3 || x == y;
      image.setPixel(x, y, ink ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    }
  }
  return image;
}

QImage Colour(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(200, 30, 30));
  return image;
}

// The picture becomes a logo, is fitted to H rows of B bytes, and is laid over the form from
// offset P + 8 on. The check on planes is not fatal, so a colour picture fails the test but the
// fitting still runs.
Bytes Pasted(const Bytes& form, unsigned P, int W, int H, const QImage& picture) {
  const int B = emb::test::PackedRowBytes(W);
  const emb::LogoBitmap logo = pic::LogoFromImage(picture);
  EXPECT_EQ(logo.planes, 1) << "a paste needs a black-and-white picture";
  const emb::test::Fitted fitted = emb::test::ReferenceFit(B, H, logo);
  return forms::Overlaid(form, P + 8, fitted.image);
}

// ---- The fixture ------------------------------------------------------------------------------
void EmblazerTest::SetUp() {
  char cwd[4096];
  saved_ = getcwd(cwd, sizeof cwd) ? cwd : "/";
  ASSERT_TRUE(folder_.Made());
  root_ = folder_.Root().string();
  ASSERT_EQ(mkdir(Forms().c_str(), 0755), 0);
  setenv("EMBLAZER_PROFILE", (root_ + "/win.ini").c_str(), 1);
  setenv("XDG_STATE_HOME", (root_ + "/state").c_str(), 1);  // the undo journals of the test
  Profile("forms=" + Forms() + "\n");
  ASSERT_EQ(chdir(root_.c_str()), 0);
  // Told nothing of the system's waiting writes, a batch flushes each form on its own whatever
  // this machine has waiting, so a slowed batch takes as long on every run.
  emb::Files().pendingWrites = [] { return -1ll; };

  // Context object for every step timer: deleting it cancels those still pending.
  timers_ = std::make_unique<QObject>();
  // The clipboard and its test switches outlive a test, so a picture or busy state left by an
  // earlier one is cleared here.
  plat::testing::SetClipboardBusy(false);
  plat::testing::SetClipboardWithheld(false);
  QGuiApplication::clipboard()->clear();
  plat::testing::SetMessageBoxObserver(
      [this](QMessageBox* box, std::string_view text, unsigned style, plat::Hwnd owner) {
        // Recorded before it is answered, so that onBox_ and later steps already find the box in
        // boxes_.
        boxes_.push_back({std::string(text), style, owner});
        if (onBox_)
          onBox_(box);
        else
          QTest::keyClick(box, Qt::Key_Return);
      });
}

void EmblazerTest::TearDown() {
  emb::Files().pendingWrites = emb::PendingWriteBytes;
  plat::testing::SetMessageBoxObserver(nullptr);
  plat::testing::SetClipboardBusy(false);
  plat::testing::SetClipboardWithheld(false);
  // Gone before the loop below runs again, so no leftover step can fire into the teardown.
  timers_.reset();
  if (app::Globals.MainWindow != nullptr) {
    plat::DestroyWindow(app::Globals.MainWindow);
    plat::RunMessageLoop(nullptr, nullptr);  // takes the quit message the destroy left pending
  }
  app::Globals.PendingReport.reset();
  app::Globals.ChosenName.clear();
  [[maybe_unused]] int ignored = chdir(saved_.c_str());
}

std::string EmblazerTest::Forms(const std::string& name) const {
  return name.empty() ? root_ + "/forms" : root_ + "/forms/" + name;
}

void EmblazerTest::Profile(const std::string& body) {
  WriteText(root_ + "/win.ini", "[Tabulon]\n" + body);
}

void EmblazerTest::Start() {
  ASSERT_TRUE(app::StartEmblazer());
  ASSERT_NE(Main(), nullptr);
  Main()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Main()));
}

void EmblazerTest::When(const char* what, std::function<bool()> ready, std::function<void()> act) {
  steps_.push_back({std::move(ready), std::move(act), what});
}

int EmblazerTest::Run() {
  QTimer::singleShot(0, timers_.get(), [this] { Poll(); });
  const int code = app::RunEmblazer();
  // The loop ended before these steps came up, so each one is reported by name.
  for (; next_ < steps_.size(); ++next_)
    ADD_FAILURE() << "step not reached: " << steps_[next_].what;
  // Reset so that a test can call Start() and Run() again.
  steps_.clear();
  next_ = 0;
  waited_ = 0;
  return code;
}

void EmblazerTest::Poll() {
  if (next_ >= steps_.size()) return;
  Step& step = steps_[next_];
  if (!step.ready()) {
    // waited_ counts the polls of the current step alone, as it returns to 0 when a step is ready:
    // 1000 waits of 5 ms.
    if (++waited_ > 1000) {  // 5 s: give up, end every loop
      ADD_FAILURE() << "timed out waiting for: " << step.what;
      // Marks all steps as done, so Run() adds no further failures for those behind the one that
      // timed out.
      next_ = steps_.size();
      if (app::Globals.MainWindow != nullptr) plat::DestroyWindow(app::Globals.MainWindow);
      QCoreApplication::exit(1);
      return;
    }
    QTimer::singleShot(5, timers_.get(), [this] { Poll(); });
    return;
  }
  waited_ = 0;
  // A copy, since When() called during the action may move the elements of steps_.
  const std::function<void()> act = step.act;
  // Moved on first: a Poll() fired inside the action's own loop must see the next step and not run
  // this one again.
  ++next_;
  if (next_ < steps_.size()) {  // the action may run a modal loop of its own
    QTimer::singleShot(5, timers_.get(), [this] { Poll(); });
  }
  act();
}

QWidget* EmblazerTest::Main() const { return WidgetOf(app::Globals.MainWindow); }
QWidget* EmblazerTest::Client() const { return plat::testing::ClientOf(app::Globals.MainWindow); }
QWidget* EmblazerTest::Pane() const { return WidgetOf(app::Globals.ReportPane); }

std::string EmblazerTest::PaneText() const {
  return app::Globals.ReportPane != nullptr ? plat::GetWindowText(app::Globals.ReportPane)
                                            : std::string("<no pane>");
}

// Looks at visible top-level dialogs only, message boxes left out; the handle must also lead back
// to the same widget.
plat::Hwnd EmblazerTest::Dialog() const {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible() || qobject_cast<QDialog*>(widget) == nullptr ||
        qobject_cast<QMessageBox*>(widget) != nullptr) {
      continue;
    }
    plat::Hwnd handle = plat::testing::HwndOf(widget);
    if (handle != nullptr && WidgetOf(handle) == widget) return handle;
  }
  return nullptr;
}

QListView* EmblazerTest::List(int id) const {
  return qobject_cast<QListView*>(WidgetOf(plat::GetDlgItem(Dialog(), id)));
}

QPushButton* EmblazerTest::Button(int id) const {
  return qobject_cast<QPushButton*>(WidgetOf(plat::GetDlgItem(Dialog(), id)));
}

void EmblazerTest::Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers) {
  ASSERT_NE(widget, nullptr) << "no widget for key " << key;
  // The offscreen platform leaves a closed menu the active window, where a desktop hands the
  // activation back to the main window; keys for the main window need it active.
  if (widget->window() == Main() && QApplication::activePopupWidget() == nullptr &&
      QApplication::activeModalWidget() == nullptr && QApplication::activeWindow() != Main()) {
    QApplication::setActiveWindow(Main());
  }
  QTest::keyClick(widget, key, modifiers);
}

void EmblazerTest::ClickEntry(QListView* list, const std::string& text,
                              Qt::KeyboardModifiers modifiers, bool twice) {
  ASSERT_NE(list, nullptr);
  // All matches are asked for (-1), so a doubled entry fails the check below just as a missing one
  // does.
  const QModelIndexList found =
      list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                           QString::fromStdString(text), -1, Qt::MatchExactly);
  ASSERT_EQ(found.size(), 1) << "no entry " << text;
  // An entry outside the visible part would have its centre outside the viewport, and the click
  // would miss it.
  list->scrollTo(found[0]);
  const QPoint at = list->visualRect(found[0]).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, at);
  if (twice) {  // as the window system delivers one: press, release, double-click, release
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, modifiers, at);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, modifiers, at);
  }
}

void EmblazerTest::OpenMenu(int index) {
  QMenuBar* bar = Main()->findChild<QMenuBar*>();
  ASSERT_NE(bar, nullptr);
  ASSERT_LT(index, bar->actions().size());
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions()[index]).center());
  ASSERT_NE(QApplication::activePopupWidget(), nullptr) << "menu " << index << " did not open";
}

void EmblazerTest::CloseMenu() { Key(QApplication::activePopupWidget(), Qt::Key_Escape); }

void EmblazerTest::Exit() {
  Key(Main(), Qt::Key_F, Qt::AltModifier);
  QWidget* menu = QApplication::activePopupWidget();
  if (menu == nullptr) {
    ADD_FAILURE() << "Alt+F did not open the File menu";
    // Ends the program by another way, so that Run() still returns after the failure.
    plat::DestroyWindow(app::Globals.MainWindow);
    return;
  }
  Key(menu, Qt::Key_X);
}

// The dialog must also be the active modal widget, so this is false while a message box lies over
// it.
bool EmblazerTest::DialogUp(int controlId) const {
  plat::Hwnd dialog = Dialog();
  // A dialog that shows itself in its start (the paste dialog, before its first listing) is up
  // once that start is over.
  return dialog != nullptr && plat::GetDlgItem(dialog, controlId) != nullptr &&
         QApplication::activeModalWidget() == WidgetOf(dialog) &&
         !plat::testing::DialogStarting(dialog);
}

bool EmblazerTest::DialogActive(int controlId) const {
  return DialogUp(controlId) && QApplication::activeWindow() == WidgetOf(Dialog());
}

bool EmblazerTest::NoDialog() const {
  // Not merely hidden: an ended dialog is deleted just before its command goes on, and a timer
  // can still fire in between, inside the dialog's last turn of its loop.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (qobject_cast<QDialog*>(widget) != nullptr &&
        qobject_cast<QMessageBox*>(widget) == nullptr) {
      return false;
    }
  }
  return true;
}

void EmblazerTest::SetClipboardImage(const QImage& image) {
  QGuiApplication::clipboard()->setImage(image);
}

void EmblazerTest::SetClipboardText(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

bool PaintsDuringBatch::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::Paint && app::Globals.BatchRunning) ++count;
  // False lets the event go on to the widget, so counting does not disturb the painting.
  return false;
}

}  // namespace uitest
