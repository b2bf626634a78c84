// The Emblazer started inside the test process under Qt's offscreen platform, with a temporary
// forms directory and profile, real key presses and mouse clicks, and message boxes watched.
//
// A modal dialog or message box runs its own loop inside the command that opened it, so a test
// writes its interactions as a script of steps before the program runs: each step waits until
// its condition holds (a dialog is up, a box was shown), then acts. Run() starts the program's
// message loop with the script scheduled and returns the loop's exit code.
#pragma once

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fileio.h"
#include "engine/fit.h"
#include "tests/support/forms.h"
#include "tests/support/temp_folder.h"
#include "ui/platform/platform.h"

namespace uitest {

using forms::Bytes;
using forms::ReadFile;

// ---- Files ------------------------------------------------------------------------------------
// Forms come from forms::Form; these fail the test when the file cannot be written.
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);

// ---- Pictures ---------------------------------------------------------------------------------
// Black and white, with a pattern that tells rows and columns apart.
QImage Pattern(int width, int height);
QImage Colour(int width, int height);
// The form's bytes after a paste of `picture`, by the independent statement of the fitting rule
// (not by the engine, whose faults these tests are to catch).
Bytes Pasted(const Bytes& form, unsigned P, int W, int H, const QImage& picture);

// ---- Message boxes ----------------------------------------------------------------------------
struct BoxSeen {
  std::string text;
  unsigned style;
  plat::Hwnd owner;
};

// ---- Painting during a batch ------------------------------------------------------------------
// As an event filter of a widget: counts its paint events that come while a batch runs.
class PaintsDuringBatch : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override;
  int count = 0;
};

// ---- The fixture ------------------------------------------------------------------------------
class EmblazerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Paths in the temporary folder; the forms directory is Root()/forms.
  std::string Root() const { return root_; }
  std::string Forms(const std::string& name = "") const;
  // The profile's [Tabulon] section, written before Start().
  void Profile(const std::string& body);

  // Starts the program (class, settings, main window). Fails the test if it does not start.
  void Start();

  // Queues a step: wait up to a few seconds for `ready`, then `act`. `what` names it in failures.
  void When(const char* what, std::function<bool()> ready, std::function<void()> act);
  void Then(const char* what, std::function<void()> act) {
    When(
        what, [] { return true; }, act);
  }
  // Runs the message loop with the queued steps; the exit code (the steps should end it).
  int Run();

  // The program's widgets.
  QWidget* Main() const;
  QWidget* Client() const;
  QWidget* Pane() const;         // the report pane's widget, nullptr when there is none
  std::string PaneText() const;  // as the layer hands it back: lines end in CR LF
  plat::Hwnd Dialog() const;     // the modal dialog that is up, or nullptr
  QListView* List(int id) const;
  QPushButton* Button(int id) const;

  // Real input.
  void Key(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void ClickEntry(QListView* list, const std::string& text,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier, bool twice = false);
  void OpenMenu(int index);  // clicks the menu bar's title number `index` (0 File, 1 Edit)
  void CloseMenu();
  void Exit();  // File, Exit from the keyboard: Alt+F, then X

  // Conditions.
  bool DialogUp(int controlId) const;  // the modal dialog with this control is up
  bool NoDialog() const;
  // Up and active: until the window system has activated it, a dialog has no focus widget and
  // its mnemonics do not act, which on a slow or loaded machine takes a while.
  bool DialogActive(int controlId) const;
  std::function<bool()> Up(int controlId) {
    return [this, controlId] { return DialogActive(controlId); };
  }
  std::function<bool()> Closed() {
    return [this] { return NoDialog(); };
  }
  bool BoxCount(std::size_t n) const { return boxes_.size() >= n; }

  // Boxes seen so far; each is answered with Enter unless `onBox_` says otherwise.
  std::vector<BoxSeen> boxes_;
  std::function<void(QMessageBox*)> onBox_;

  void SetClipboardImage(const QImage& image);
  void SetClipboardText(const std::string& text);

 private:
  struct Step {
    std::function<bool()> ready;
    std::function<void()> act;
    std::string what;
  };
  void Poll();

  emb::test::TempFolder folder_{"emblazer-ui"};
  std::string root_, saved_;
  std::unique_ptr<QObject> timers_;  // the steps' timers go with the test
  std::vector<Step> steps_;
  std::size_t next_ = 0;
  int waited_ = 0;
};

}  // namespace uitest
