// What the layer's files share: the records behind window and menu handles, the Qt widgets
// that stand for them, and the tables that tie the two together. Private to ui/platform/.
#pragma once

#include <QDialog>
#include <QImage>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/text.h"
#include "ui/platform/platform.h"

class QAction;
class QListView;
class QProgressBar;
class QMenuBar;
class QMessageBox;

namespace plat {

enum class WindowKind { Main, Dialog, Control };
enum class ControlType { Static, Button, ListBox, Edit };

// The record behind an Hwnd. Records are never freed, so a stale handle can never come to name
// a newer window: IsWindow stays exact for the life of the process.
struct Window {
  WindowKind kind = WindowKind::Control;
  bool alive = true;
  bool destroying = false;   // between DestroyWindow and the end of MsgDestroy
  QPointer<QWidget> widget;  // the top-level widget, or the control itself
  QPointer<QWidget> client;  // where children and drawings go (main: the central widget)
  Window* parent = nullptr;
  std::vector<Window*> children;
  int id = 0;

  // Main windows.
  WindowProc proc = nullptr;
  Menu* menu = nullptr;
  QColor background;

  // Dialogs.
  DialogProc dialogProc = nullptr;
  const DialogTemplate* dialogTemplate = nullptr;
  Window* defaultButton = nullptr;
  bool ended = false;
  int result = 0;
  int procDepth = 0;  // calls of the dialog procedure under way
  bool starting = false;  // inside its MsgInitDialog, which may show it and list a folder
  bool listing = false;  // a listing's loop turns under it: no command reaches it meanwhile

  // Controls.
  ControlType control = ControlType::Static;
  unsigned style = 0;
  std::string text;  // the bytes last set on a static or a button, handed back unchanged
};

// The record behind an Hmenu: a menu bar with every item of its popups, found by command.
struct Menu {
  QPointer<QMenuBar> bar;
  Window* owner = nullptr;
  struct Item {
    int command;
    QPointer<QAction> action;
  };
  std::vector<Item> items;
};

// ---- Handles and widgets (windows.cpp) ------------------------------------------------------
Window* NewWindow(WindowKind kind, QWidget* widget);  // registers the widget as its window
void AttachWidget(Window* window, QWidget* widget);   // for widgets made after their record
void ForgetWindow(Window* window);                    // marks it dead, drops the widget link
Window* FindWindowOf(const QWidget* widget);          // the nearest registered ancestor
Window* LiveWindow(Hwnd window);                      // nullptr unless a live window
Window* FindChild(Window* parent, int id);
// Where an owned window (a dialog, a message box) hangs: the owner's top-level widget.
QWidget* OwnerWidget(Hwnd owner);

// Sends a message to a main window's procedure (DefWindowProc when it has none).
LResult SendToProc(Window* window, unsigned message, WParam wParam, LParam lParam);
// Sends a message to a dialog's procedure, then ends the dialog if the procedure asked for it.
bool SendToDialog(Window* dialog, unsigned message, WParam wParam, LParam lParam);

// The entries behind a list box's view (listbox.cpp, entry_model.h).
class EntryModel;
EntryModel* EntriesOf(const QListView* list);

// ---- Text -----------------------------------------------------------------------------------
// Texts cross the layer as bytes in the locale's encoding.
inline QString Decode(std::string_view text) {
  return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string Encode(const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}
using emb::EqualNoCase;  // resource and class names

// ---- The widgets ----------------------------------------------------------------------------
// The main window: turns close, resize and state changes into messages.
class MainWindowWidget : public QMainWindow {
 public:
  explicit MainWindowWidget(Window* window) : window_(window) {}

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  Window* window_;
};

// The main window's client area: paints the class background and the stored drawing.
class ClientWidget : public QWidget {
 public:
  explicit ClientWidget(Window* window) : window_(window) {}
  void SetDrawing(const QImage& image, QPoint at);
  void DropDrawing();
  bool HasDrawing() const { return !drawing_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  Window* window_;
  QImage drawing_;
  QPoint drawingAt_;
};

// A modal dialog built from a template: Enter, Escape and closing become commands, and it
// closes only through EndDialog.
class DialogWidget : public QDialog {
 public:
  DialogWidget(Window* window, QWidget* parent) : QDialog(parent), window_(window) {}
  void Finish(int result);  // closes it for good (after EndDialog)

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 public:
  void reject() override;

 private:
  bool PressMnemonic(QChar letter);
  Window* window_;
  bool finishing_ = false;
};

// ---- Dialogs and message boxes on a desktop (frames.cpp) ----------------------------------
bool OnWayland();
// No title bar of the desktop's: a caption of our own with the display name and a close box
// if `closable`. Returns the margins around the window's content (caption and frame).
QMargins FrameOwnedWindow(QWidget* top, bool closable);
// The whole window's size, fixed where the desktop honours it; under Wayland a minimum only.
void SetOwnedWindowSize(QWidget* top, QSize size);
void LiftMaximumOnWayland(QWidget* top);  // after Qt fixed the size itself (message boxes)
// On a change of window state: a maximized or minimized dialog goes back to normal.
void KeepOwnedWindowNormal(QWidget* top);
void PaintOwnedFrame(QWidget* top);  // the frame line around it
// The window manager is told to offer moving it and, if `closable`, closing it; nothing else
// (wm_functions.cpp).
void AllowOnlyMoveAndClose(QWidget* top, bool closable);

// ---- Pieces shared between files ------------------------------------------------------------
Menu* BuildMenu(Window* owner, QMainWindow* widget, const MenuTemplate& menuTemplate);
QAction* FindMenuAction(Menu* menu, int command);
QImage IconImage(const IconTemplate& icon);
// A control of a dialog template, placed in pixels from the dialog's base units.
Window* BuildControl(Window* dialog, const ControlTemplate& control, int baseX, int baseY);
int DialogUnitsToPixels(int units, int base, int divisor);
void SetControlText(Window* control, std::string_view text);
// The report pane (windows.cpp creates it by class name "Edit"; controls.cpp keeps it).
Hwnd CreateEdit(unsigned style, int x, int y, int width, int height, Hwnd parent, int id);
void ApplyEditText(QWidget* edit, std::string_view text);
std::string ReadEditText(QWidget* edit);
int AverageCharWidth(const QFont& font);  // the horizontal dialog base unit

// ---- What screen readers learn (accessible.cpp) -----------------------------------------------
void ExposeDialog(Window* dialog);  // once its controls are built
void DescribeList(Window* dialog, int listId, std::string_view path);
// The keyboard focus is in one of the dialog's lists, on a selected directory or drive entry.
bool FocusOnDirectoryEntry(Window* dialog);
// A list's path text: one line elided at the left, the whole path as its tooltip and text.
// `gone`: the folder that was current had been deleted; the text says so.
void SetPathText(Hwnd dialog, int id, std::string_view path,
                 std::string_view gone = {});  // the folder it shows
void ExposeMenuItem(Menu* menu, QAction* action, int command);
// A main window's progress bar (progress.cpp) is the direct child of its client area of this
// object name; a reader finds it named by its text(), as it is at each asking.
inline const QString ProgressName = QStringLiteral("plat-progress");
void ExposeProgress(QProgressBar* bar);  // once it has its object name
void ExposeAccelerators(Menu* menu, const AccelTemplate* table);  // the keys its items report
QKeySequence AccelSequence(const AccelEntry& entry);              // loop.cpp

// ---- Activation (activation.cpp) ----------------------------------------------------------------
// Once a modal window has ended: activates the window the user returns to (a modal window still
// up, else `owner`'s) and waits, briefly and without taking the user's input, until it is active.
void ReactivateOwner(QWidget* owner);

// ---- The style (style.cpp) ------------------------------------------------------------------
// The style Qt chose, or the user asked for, with long scroll bars painted in bands; set once,
// right after the application object is made.
void UseBandedStyle();

// ---- Fault hooks: none in the program; the tests' library (testing.cpp) installs them -------
struct Hooks {
  std::string failNextCreate;  // class name whose next CreateWindow fails
  bool clipboardBusy = false;
  bool clipboardWithheld = false;  // the clipboard looks as under Wayland without the keyboard
  std::function<void(QMessageBox*, std::string_view, unsigned, Hwnd)> messageBoxSeen;
};
extern Hooks* InstalledHooks;  // nullptr until a test sets a hook (windows.cpp)

}  // namespace plat
