// The windowing layer: the few desktop services the Emblazer relies on, on Qt 6.
//
// The program is written as window and dialog procedures that receive small messages and
// answer with small results; this layer turns Qt's events and signals into those messages,
// builds menus and dialogs from templates held as data, and honours what the procedures
// return. It is the only code that includes Qt Widgets; nothing above it sees a Qt type.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "engine/fit.h"

namespace plat {

struct Window;  // a main window, a dialog or a control
struct Menu;    // a menu bar or one of its menus
using Hwnd = Window*;
using Hmenu = Menu*;

using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;

// ---- Messages -------------------------------------------------------------------------------
enum Message : unsigned {
  MsgCreate = 1,  // the window exists, before it is shown
  MsgDestroy,     // the window is going away
  MsgSize,        // wParam: SizeRestored, SizeMinimized or SizeMaximized; lParam: w | h << 16
  MsgInitMenu,    // a menu is about to open (or an accelerator is about to act); wParam: the
                  // Hmenu of the window's menu bar, or 0 for any other menu
  MsgCommand,     // wParam: command or control id; lParam: notification code
  MsgInitDialog,  // a dialog is starting; answer false when the procedure set the focus
  MsgClose,       // the window manager asks to close a main window
};

enum : WParam { SizeRestored = 0, SizeMinimized = 1, SizeMaximized = 2 };

// MsgSize's LParam: the client area's width in its low 16 bits, its height in the next 16.
inline LParam PackSize(int width, int height) {
  return static_cast<LParam>((width & 0xFFFF) | ((height & 0xFFFF) << 16));
}
inline int SizeWidth(LParam size) { return static_cast<int>(size & 0xFFFF); }
inline int SizeHeight(LParam size) { return static_cast<int>((size >> 16) & 0xFFFF); }

// Notification codes that come with MsgCommand.
enum : LParam {
  NotifyClicked = 0,      // a push button, or a menu item
  NotifyAccelerator = 1,  // a command sent by an accelerator key
  NotifySelChange = 1,    // list box: the selection changed
  NotifyDoubleClick = 2,  // list box: an entry was double-clicked
};

enum : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

using WindowProc = LResult (*)(Hwnd window, unsigned message, WParam wParam, LParam lParam);
using DialogProc = bool (*)(Hwnd dialog, unsigned message, WParam wParam, LParam lParam);

// A vertical scroll bar, for a window and for a control of a template alike.
inline constexpr unsigned StyleVScroll = 0x00200000;

// ---- Resources (held as data by the program, looked up by name without regard to case) -----
// An item's flags in a template, and its state for EnableMenuItem (enabled or grayed).
enum MenuFlags : unsigned { MenuEnabled = 0x0, MenuGrayed = 0x1, MenuSeparator = 0x2 };
struct MenuItemTemplate {
  const char* text;  // "&Paste \tShift+Ins": the text after a tab is the shortcut shown
  int command;
  unsigned flags;
};
struct MenuPopupTemplate {
  const char* text;
  std::span<const MenuItemTemplate> items;
};
struct MenuTemplate {
  const char* name;
  std::span<const MenuPopupTemplate> popups;
};

enum Key : int { KeyBackspace = 1, KeyDelete, KeyInsert, KeyV };
enum KeyModifiers : unsigned { ModShift = 0x1, ModCtrl = 0x2, ModAlt = 0x4 };
struct AccelEntry {
  unsigned modifiers;
  Key key;
  int command;
};
struct AccelTemplate {
  const char* name;
  std::span<const AccelEntry> entries;  // the first matching entry acts
};

enum ControlKind : int { ControlStatic, ControlButton, ControlListBox };
enum ControlStyle : unsigned {
  StyleTabStop = 0x0001,
  StyleGroup = 0x0002,
  StyleDefault = 0x0004,  // default push button: Enter presses it
  StyleCentred = 0x0008,  // static text centred (else left-aligned)
  StyleBorder = 0x0010,
  StyleSorted = 0x0040,       // list box sorted without regard to case
  StyleNotify = 0x0080,       // list box tells its dialog of selection changes and double-clicks
  StyleMultiSelect = 0x0100,  // several entries may be selected at once
};
struct ControlTemplate {
  int id;
  ControlKind kind;
  const char* text;
  int x, y, cx, cy;  // dialog units
  unsigned style;
};
enum DialogStyle : unsigned {
  DialogFrame = 0x1,
  DialogSystemModal = 0x2,
  DialogAbsAlign = 0x4,  // position relative to the screen, else to the owner's client area
};
struct DialogTemplate {
  const char* name;
  unsigned style;
  int x, y, cx, cy;                           // dialog units
  std::span<const ControlTemplate> controls;  // tab order is template order
  const char* accessibleName = nullptr;       // what a screen reader calls it, whatever its title
};

// A black-and-white icon: rows of width / 8 bytes, most significant bit leftmost. Where the mask
// bit is 1 the pixel is transparent; elsewhere the image bit gives white (1) or black (0).
struct IconTemplate {
  const char* name;
  int width, height;
  std::span<const unsigned char> image;
  std::span<const unsigned char> mask;
};

struct Resources {
  std::span<const MenuTemplate> menus;
  std::span<const AccelTemplate> accelerators;
  std::span<const DialogTemplate> dialogs;
  std::span<const IconTemplate> icons;
};

// ---- Start-up, windows and the message loop -------------------------------------------------
// Creates the Qt application (argc/argv as main() got them). Call once, first.
bool Initialize(int& argc, char** argv);
// The title a desktop shows for dialogs and message boxes, which have no caption of their own;
// without it a desktop shows the binary's name.
void SetDisplayName(std::string_view name);
// The desktop entry's name without ".desktop": the Wayland app_id and the icon and entry the
// desktop shows for the windows, whatever the binary is called. Call before the first window.
void SetDesktopFileName(const char* name);
void SetResources(const Resources& resources);
const DialogTemplate* FindDialog(std::string_view name);
const MenuTemplate* FindMenu(std::string_view name);
const AccelTemplate* FindAccelerators(std::string_view name);
const IconTemplate* FindIcon(std::string_view name);

enum SystemColor : int { ColorAppWorkspace = 12 };

struct WindowClass {
  const char* name;
  unsigned style;
  WindowProc proc;
  const char* iconName;  // resource name
  int backgroundColor;   // a SystemColor, read when the class is registered
  const char* menuName;  // resource name
};
bool RegisterClass(const WindowClass& windowClass);

enum : int { UseDefault = INT32_MIN };
enum WindowStyle : unsigned {
  StyleOverlappedWindow = 0x00CF0000,  // caption, system menu, sizing border, min/max boxes
  StyleChild = 0x40000000,
  StyleVisible = 0x10000000,
  StyleHScroll = 0x00100000,
  EditMultiLine = 0x0004,
  EditAutoVScroll = 0x0040,
  EditAutoHScroll = 0x0080,
};

// A main window of a registered class, or a child of class "Edit" (the report pane: a plain
// multi-line text control at x, y, w, h of its parent's client area, with `childId`). Sends
// MsgCreate before returning. nullptr when creation fails (also when the procedure answers
// MsgCreate with -1).
Hwnd CreateWindow(const char* className, std::string_view title, unsigned style, int x, int y,
                  int width, int height, Hwnd parent, int childId);
bool DestroyWindow(Hwnd window);  // sends MsgDestroy; children go with their parent
bool IsWindow(Hwnd window);       // false once destroyed
void ShowWindow(Hwnd window, int showState);
enum : int { ShowNormal = 1, ShowMinimized = 2, ShowMaximized = 3 };
enum : int { ShowHide = 0 };
void UpdateWindow(Hwnd window);
LResult DefWindowProc(Hwnd window, unsigned message, WParam wParam, LParam lParam);

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};
Rect GetClientRect(Hwnd window);  // device-independent pixels, origin 0, 0
// Places a child (the report pane) at x, y with that size in its parent's client area.
bool MoveWindow(Hwnd window, int x, int y, int width, int height);

void SetWindowText(Hwnd window, std::string_view text);  // an edit control: CR LF ends a line
std::string GetWindowText(Hwnd window);                  // an edit control: lines end in CR LF
void SetFocus(Hwnd window);
Hwnd GetFocus();

// Runs until PostQuitMessage; accelerators of `table` act for `target`. Returns the quit code.
int RunMessageLoop(Hwnd target, const AccelTemplate* table);
void PostQuitMessage(int code);
// For a long task on the program's thread: paints what waits to be painted and answers the
// window system (moves, sizes, exposures), while no key, click or wheel reaches any window or
// command (those the window system holds back come after the task, as they would have without
// the call; any other is dropped). With `forMs`, goes on answering for that long, each message
// as it comes (a screen reader's questions among them), before it returns.
// With `stopButton` (a push button), it alone takes input: its clicks, and Escape pressed in
// any window, press it; every other key, click or wheel is dropped then, not held back.
// With `escape` instead (a window with no such button), Escape pressed in any window sets it,
// and every other key, click or wheel is dropped then, not held back.
void PumpPaintEvents(int forMs = 0, Hwnd stopButton = nullptr, std::atomic<bool>* escape = nullptr);

// ---- Menus ----------------------------------------------------------------------------------
Hmenu GetMenu(Hwnd window);
void EnableMenuItem(Hmenu menu, int command, unsigned state);  // by command
bool IsMenuItemEnabled(Hmenu menu, int command);

// ---- Dialogs --------------------------------------------------------------------------------
// Runs the modal dialog of template `name` owned by `owner`; returns EndDialog's result, or -1
// when the template is missing or `owner` is not (or no longer) a window, nullptr included.
int DialogBox(std::string_view name, Hwnd owner, DialogProc proc);
void EndDialog(Hwnd dialog, int result);  // the dialog closes when its procedure returns
Hwnd GetDlgItem(Hwnd dialog, int id);
void SetDlgItemText(Hwnd dialog, int id, std::string_view text);
std::string GetDlgItemText(Hwnd dialog, int id);

// List box queries and filling. Texts are the bytes given (file names in the locale's
// encoding); they are shown decoded and handed back unchanged.
int ListCount(Hwnd dialog, int listId);
bool ListSelected(Hwnd dialog, int listId, int index);
std::string ListText(Hwnd dialog, int listId, int index);
void ListReset(Hwnd dialog, int listId, std::span<const std::string> entries);

// Lists `listPath` into the list box and the current path into the static control, and makes the
// listing path's directory current. 0, with list and current directory unchanged, on a bad path.
// The windows stay live while it reads; a listing that takes long shows its progress, and when
// the user stops it (Escape) it returns DirListStopped, with list, path text and current
// directory as they were.
inline constexpr int DirListStopped = -1;
int DlgDirList(Hwnd dialog, const std::string& listPath, int listId, int pathId, unsigned flags);
// Starts listing `listPath` for a dialog about to open, so that the folder is read while the
// command does the rest of its work: the next DlgDirList of the same path and flags takes this
// listing instead of starting its own; any other listing first stops it. DropListingAhead
// stops one that no dialog took (one that ended before has made its folder current, as the
// dialog's own listing would have).
void ListAhead(const std::string& listPath, unsigned flags);
void DropListingAhead();
// The selected entry: a directory as its name and "\", a drive as its letter and ":" (non-zero);
// a file as its bare name (0).
int DlgDirSelect(Hwnd dialog, std::string& out, int listId);

// ---- Message boxes --------------------------------------------------------------------------
enum : unsigned {
  MbOk = 0x0,
  MbOkCancel = 0x1,
  MbYesNo = 0x4,
  MbIconQuestion = 0x20,
  MbDefButton2 = 0x100
};
// Modal, no caption of the program's own: OK only (the answer IdOk); with MbOkCancel OK and
// Cancel (IdOk or IdCancel); with MbYesNo a question answered IdYes or IdNo. Escape and closing
// are the second button (Cancel, No); the first is the default, the second with MbDefButton2.
int MessageBox(Hwnd owner, std::string_view text, unsigned style);

// ---- Clipboard ------------------------------------------------------------------------------
bool OpenClipboard(Hwnd owner);  // false when it cannot be opened now
void CloseClipboard();
bool ClipboardHasBitmap();  // the clipboard offers a picture of a type read here
// Takes the clipboard's picture as a LogoBitmap (converted once): Qt's image of it, else the
// first offered picture type that decodes. False when there is none.
bool ClipboardTakeLogo(emb::LogoBitmap& out);
// Under Wayland the clipboard is offered only to a program that has the keyboard; while none of
// its windows has it, the clipboard looks empty whatever it holds. A compositor that animates a
// closing window gives the keyboard back only when the animation ends, about a second after a
// dialog closed. True while the clipboard is held back so.
bool ClipboardWithheld();

// ---- Drawing and the cursor -----------------------------------------------------------------
// Copies a one-bit image (rows of rowBytes bytes, MSB leftmost, 1 = white) unchanged into the
// window's client area at x, y, one pixel per device-independent pixel. It stays, repainted
// whenever the window is (covered, minimized and restored), until a resize, a new child or a
// later drawing replaces it. False if not drawn.
bool DrawMonoImage(Hwnd window, int x, int y, std::span<const unsigned char> bits, int width,
                   int height, int rowBytes);
// The client area shows its background again where a drawing was.
void EraseDrawing(Hwnd window);
void BeginWaitCursor();
void EndWaitCursor();

// A bar at `area` of a main window's client area (in the dialog units of its font, as a
// dialog's controls are placed), over the report pane and any drawing: filled `done` of `total`
// and showing `text`. A screen reader finds a progress bar named `text` and is told each
// change of its value. As it first shows, the focus goes to `stopButton` (a push button that
// stops the task), described by `text` then, or without one to the bar, when `window` is
// active. A later call moves it on; EndProgress takes it away, the focus goes back to where it
// was, and what lay beneath shows again as it was.
void ShowProgress(Hwnd window, Rect area, std::size_t done, std::size_t total,
                  std::string_view text, Hwnd stopButton = nullptr);
void EndProgress(Hwnd window);

// Gives what is drawn in `area` of the window's client area a name and a description for a
// screen reader, and has it read out: the area takes the keyboard focus if the window is active.
// They go with the drawing (erased, a change of size, a new child) or when both are given empty.
void DescribeDrawing(Hwnd window, Rect area, std::string_view name, std::string_view description);

}  // namespace plat
