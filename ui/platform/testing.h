// For the layer's and the program's tests only: the Qt widgets behind handles, and hooks that
// make the layer's rare failures happen on demand.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <string_view>

#include "ui/platform/platform.h"

class QAction;
class QListView;
class QMessageBox;

namespace plat::testing {

// The widget behind a handle: a main window's QMainWindow, a dialog's QDialog, a control's
// widget (QLabel, QPushButton, QListView, QPlainTextEdit); nullptr for a dead handle.
QWidget* WidgetOf(Hwnd window);
// A main window's client area (where children and drawings go); other windows: WidgetOf.
QWidget* ClientOf(Hwnd window);
// The window a widget belongs to (the widget itself or its nearest registered ancestor).
Hwnd HwndOf(QWidget* widget);
// The dialog is still in its start (its procedure's MsgInitDialog), though it may be shown.
bool DialogStarting(Hwnd dialog);
// The action of a menu item, found by command.
QAction* MenuActionOf(Hmenu menu, int command);

// A list box's entries as the user sees them, by row: how many, the text shown, where it is
// in the viewport, and the row holding the keyboard's place (-1 for none).
int EntryCount(const QListView* list);
QString EntryShown(const QListView* list, int row);
QRect EntryRect(const QListView* list, int row);
int CurrentRow(const QListView* list);
// Selects or deselects one entry, as a Ctrl+click would; `current` also moves the place to it.
void SelectEntry(QListView* list, int row, bool on, bool current = false);

// Called once a message box is up and its modal loop runs, with its text, style and owner (the
// handle as given, or nullptr when it was not a live window). Pass nullptr to stop observing.
using MessageBoxObserver =
    std::function<void(QMessageBox* box, std::string_view text, unsigned style, Hwnd owner)>;
void SetMessageBoxObserver(MessageBoxObserver observer);

// The next CreateWindow of this class (compared without regard to case) fails.
void FailNextCreate(std::string_view className);
// While busy, OpenClipboard fails as when another program holds the clipboard open.
void SetClipboardBusy(bool busy);
// While withheld, the clipboard looks empty and ClipboardWithheld is true, as under Wayland while
// no window of the program has the keyboard.
void SetClipboardWithheld(bool withheld);

}  // namespace plat::testing
