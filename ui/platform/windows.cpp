// Window handles, window classes, the main window and the report pane, and the generic window
// services (destroy, show, client rectangle, text, focus).
#include <QApplication>
#include <QCloseEvent>
#include <QPalette>
#include <QScreen>
#include <algorithm>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "ui/platform/internal.h"

namespace plat {
namespace {

// Growing a deque at its end leaves the existing elements in place, so a Window* can serve as the
// handle. In a vector, growth would move the records and break the handles already given out.
std::deque<Window> records;  // never shrinks: handles stay unique for the process's life
// Holds the address of each record made, dead ones included. LiveWindow looks here before it reads
// through a handle.
std::unordered_set<const Window*> known;
// An entry goes when its window is forgotten or its widget is destroyed, whichever comes first, so
// a new widget at a reused address does not find the old record.
std::unordered_map<const QWidget*, Window*> byWidget;

struct ClassRecord {
  std::string name;
  WindowProc proc;
  std::string iconName;
  std::string menuName;
  QColor background;
};
std::vector<ClassRecord> classes;

// The result points into a vector that RegisterClass may reallocate. CreateMain has copied what it
// needs before it sends MsgCreate, when a procedure could register another class.
const ClassRecord* FindClass(std::string_view name) {
  for (const ClassRecord& c : classes) {
    if (EqualNoCase(c.name, name)) return &c;
  }
  return nullptr;
}

QColor SystemColour(int index) {
  // Qt has no role for the application workspace; the dark shade is what its own MDI
  // workspace paints with, so it stands in for colour 12.
  const QPalette palette = QApplication::palette();
  return index == ColorAppWorkspace ? palette.color(QPalette::Dark)
                                    : palette.color(QPalette::Window);
}

WParam SizeKind(const QWidget* top) {
  if (top->isMinimized()) return SizeMinimized;
  if (top->isMaximized()) return SizeMaximized;
  return SizeRestored;
}

// The client test drops any resize that arrives before CreateMain has stored the client area.
void SendSize(Window* window) {
  if (window == nullptr || !window->alive || !window->widget || !window->client) return;
  const WParam kind = SizeKind(window->widget);
  // A minimized window reports 0 by 0, although its client widget may keep its old size.
  const QSize size = kind == SizeMinimized ? QSize(0, 0) : window->client->size();
  SendToProc(window, MsgSize, kind, PackSize(size.width(), size.height()));
}

Hwnd CreateMain(const ClassRecord& cls, std::string_view title, unsigned style, int x, int y,
                int width, int height) {
  Window* window = NewWindow(WindowKind::Main, nullptr);
  auto* top = new MainWindowWidget(window);
  AttachWidget(window, top);
  auto* client = new ClientWidget(window);
  top->setCentralWidget(client);
  window->client = client;
  window->proc = cls.proc;
  window->background = cls.background;
  window->text = std::string(title);
  top->setWindowTitle(Decode(title));
  if (const IconTemplate* icon = FindIcon(cls.iconName)) {
    top->setWindowIcon(QIcon(QPixmap::fromImage(IconImage(*icon))));
  }
  if (const MenuTemplate* menu = FindMenu(cls.menuName)) {
    window->menu = BuildMenu(window, top, *menu);
  }

  QSize size(width, height);
  // One UseDefault replaces both dimensions. An available area of 1920 by 1000 gives a window of
  // 1440 by 750.
  if (width == UseDefault || height == UseDefault) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize avail = screen ? screen->availableGeometry().size() : QSize(1024, 768);
    size = QSize(avail.width() * 3 / 4, avail.height() * 3 / 4);
  }
  top->resize(size);
  if (x != UseDefault && y != UseDefault) top->move(x, y);

  // Sent last, so the procedure finds the client area, menu, text and size in place and can create
  // children. An answer of -1 refuses the window, which is then destroyed in the usual way,
  // MsgDestroy included.
  if (SendToProc(window, MsgCreate, 0, 0) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  // The procedure may have destroyed the window during MsgCreate, or may do so while it is being
  // shown, so alive is read again each time. The record itself stays readable because records
  // never shrinks.
  if (window->alive && (style & StyleVisible)) top->show();
  return window->alive ? window : nullptr;
}

void DestroyTree(Window* window) {
  // A copy, because ForgetWindow erases each child from its parent's list while this loop runs.
  const std::vector<Window*> children = window->children;
  for (Window* child : children) {
    // Ending an earlier child may already have taken this one with it.
    if (!child->alive) continue;
    if (child->kind == WindowKind::Dialog) {
      EndDialog(child, 0);
      if (auto* dialog = dynamic_cast<DialogWidget*>(child->widget.data())) dialog->Finish(0);
    }
    DestroyTree(child);
  }
  QWidget* widget = window->widget;
  // The record is marked dead before the widget is hidden, so events that hiding causes no longer
  // reach the procedure.
  ForgetWindow(window);
  if (widget != nullptr && window->kind != WindowKind::Dialog) {
    widget->hide();
    widget->deleteLater();  // we may be inside one of its own event handlers
  }
}

}  // namespace

Hooks* InstalledHooks = nullptr;

// ---- Handles --------------------------------------------------------------------------------
Window* NewWindow(WindowKind kind, QWidget* widget) {
  Window& window = records.emplace_back();
  window.kind = kind;
  known.insert(&window);
  // CreateMain passes nullptr here because its widget's constructor needs the record first; it
  // attaches the widget afterwards.
  if (widget != nullptr) AttachWidget(&window, widget);
  return &window;
}

void AttachWidget(Window* window, QWidget* widget) {
  window->widget = widget;
  byWidget[widget] = window;
  // The lambda uses the pointer only as a key and never reads through it, since the widget is
  // already being destroyed when the signal comes.
  QObject::connect(widget, &QObject::destroyed, qApp, [widget] { byWidget.erase(widget); });
}

// The record stays in records and known and is only marked dead, so old handles can still be
// checked. A second call does nothing.
void ForgetWindow(Window* window) {
  if (!window->alive) return;
  window->alive = false;
  if (window->widget) byWidget.erase(window->widget.data());
  if (window->parent != nullptr) {
    auto& siblings = window->parent->children;
    std::erase(siblings, window);
  }
}

// Climbs from the widget through its parents, so an unregistered inner widget, such as a view's
// viewport, leads to the window that contains it. Dead records are passed over.
Window* FindWindowOf(const QWidget* widget) {
  for (; widget != nullptr; widget = widget->parentWidget()) {
    auto it = byWidget.find(widget);
    if (it != byWidget.end() && it->second->alive) return it->second;
  }
  return nullptr;
}

Window* LiveWindow(Hwnd window) {
  // The set lookup compares addresses only, so a handle is not dereferenced until it is known to
  // be one of the records.
  if (window == nullptr || !known.contains(window)) return nullptr;
  // Qt can delete a widget while its record is still marked alive, so both are tested.
  return window->alive && window->widget ? window : nullptr;
}

// Searches direct children only, and only controls. With duplicate ids the first in the list wins.
Window* FindChild(Window* parent, int id) {
  if (parent == nullptr) return nullptr;
  for (Window* child : parent->children) {
    if (child->alive && child->kind == WindowKind::Control && child->id == id) return child;
  }
  return nullptr;
}

// Gives the top-level widget, so a control passed as owner stands for the window that contains it.
QWidget* OwnerWidget(Hwnd owner) {
  Window* window = LiveWindow(owner);
  return window != nullptr ? window->widget->window() : nullptr;
}

// A dead window answers 0 without its procedure being run. A window without a procedure gets the
// default handling, so MsgClose still destroys it.
LResult SendToProc(Window* window, unsigned message, WParam wParam, LParam lParam) {
  if (window == nullptr || !window->alive) return 0;
  if (window->proc != nullptr) return window->proc(window, message, wParam, lParam);
  return DefWindowProc(window, message, wParam, lParam);
}

// ---- Start-up and classes -------------------------------------------------------------------
namespace {

QtMessageHandler qtHandler = nullptr;

// Qt tells on every start without XDG_RUNTIME_DIR (from a plain terminal, under `make run`)
// that it uses a folder of its own instead; that is no fault of the user's. Only that line
// goes; every other message passes on as before.
void QuietRuntimeDirNotice(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg &&
      text.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) {
    return;
  }
  if (qtHandler != nullptr) qtHandler(type, context, text);
}

}  // namespace

bool Initialize(int& argc, char** argv) {
  // Installed once only: a second installation would return this handler as the previous one, and
  // it would then pass messages to itself without end.
  if (qtHandler == nullptr) qtHandler = qInstallMessageHandler(QuietRuntimeDirNotice);  // Qt's own
  if (QApplication::instance() == nullptr) {
    // QApplication keeps references to argc and argv, so the caller's variables must outlive it;
    // that is why argc is passed by reference here too.
    new QApplication(argc, argv);
    UseBandedStyle();
  }
  // Only PostQuitMessage ends the loop, not the last window going away.
  QApplication::setQuitOnLastWindowClosed(false);
  return true;
}

void SetDesktopFileName(const char* name) {
  QGuiApplication::setDesktopFileName(QString::fromUtf8(name));
}

bool RegisterClass(const WindowClass& windowClass) {
  if (windowClass.name == nullptr || windowClass.proc == nullptr) return false;
  // CreateWindow answers "Edit" before it looks at the registered classes, so a class of that name
  // could never be reached. Case is ignored, so "edit" is refused as well.
  if (EqualNoCase(windowClass.name, "Edit") || FindClass(windowClass.name) != nullptr) return false;
  // The colour is looked up now and stored, so later palette changes do not alter the class. Null
  // names become empty strings, as std::string cannot be built from a null pointer.
  classes.push_back({windowClass.name, windowClass.proc,
                     windowClass.iconName ? windowClass.iconName : "",
                     windowClass.menuName ? windowClass.menuName : "",
                     SystemColour(windowClass.backgroundColor)});
  return true;
}

Hwnd CreateWindow(const char* className, std::string_view title, unsigned style, int x, int y,
                  int width, int height, Hwnd parent, int childId) {
  if (className == nullptr || QApplication::instance() == nullptr) return nullptr;
  // Tested before the class is looked at, so a test can make the built-in "Edit" fail as well as a
  // registered class.
  if (Hooks* hooks = InstalledHooks; hooks != nullptr && !hooks->failNextCreate.empty() &&
                                     EqualNoCase(hooks->failNextCreate, className)) {
    hooks->failNextCreate.clear();
    return nullptr;
  }
  if (EqualNoCase(className, "Edit"))
    return CreateEdit(style, x, y, width, height, parent, childId);
  const ClassRecord* cls = FindClass(className);
  if (cls == nullptr) return nullptr;
  return CreateMain(*cls, title, style, x, y, width, height);
}

bool DestroyWindow(Hwnd handle) {
  Window* window = LiveWindow(handle);
  if (window == nullptr || window->destroying) return false;
  if (window->kind == WindowKind::Dialog) {
    EndDialog(window, 0);
    static_cast<DialogWidget*>(window->widget.data())->Finish(0);
    return true;
  }
  // Set before MsgDestroy goes out, so a procedure that calls DestroyWindow again from there gets
  // false instead of a second teardown. The window and its children are still alive during that
  // message.
  window->destroying = true;
  if (window->kind == WindowKind::Main) SendToProc(window, MsgDestroy, 0, 0);
  DestroyTree(window);
  return true;
}

bool IsWindow(Hwnd window) { return LiveWindow(window) != nullptr; }

void ShowWindow(Hwnd handle, int showState) {
  Window* window = LiveWindow(handle);
  if (window == nullptr) return;
  QWidget* widget = window->widget;
  switch (showState) {
    case ShowHide:
      widget->hide();
      break;
    case ShowMinimized:
      widget->showMinimized();
      break;
    case ShowMaximized:
      widget->showMaximized();
      break;
    default:
      widget->showNormal();
      break;
  }
}

void UpdateWindow(Hwnd handle) {
  if (Window* window = LiveWindow(handle)) {
    QWidget* area = window->client ? window->client.data() : window->widget.data();
    // repaint draws at once instead of queueing a paint event.
    if (area->isVisible()) area->repaint();
  }
}

LResult DefWindowProc(Hwnd window, unsigned message, WParam, LParam) {
  // A procedure that handles MsgClose itself and does not pass it on here keeps its window open.
  if (message == MsgClose) DestroyWindow(window);
  return 0;
}

Rect GetClientRect(Hwnd handle) {
  Window* window = LiveWindow(handle);
  if (window == nullptr) return {};
  const QWidget* area = window->client ? window->client.data() : window->widget.data();
  return Rect{0, 0, area->width(), area->height()};
}

bool MoveWindow(Hwnd handle, int x, int y, int width, int height) {
  Window* window = LiveWindow(handle);
  if (window == nullptr || window->kind != WindowKind::Control) return false;
  // Negative sizes become 0: a width of -5, left over from a subtraction in a small window, gives
  // an empty control.
  window->widget->setGeometry(x, y, std::max(width, 0), std::max(height, 0));
  return true;
}

void SetWindowText(Hwnd handle, std::string_view text) {
  Window* window = LiveWindow(handle);
  if (window == nullptr) return;
  if (window->kind == WindowKind::Control) {
    SetControlText(window, text);
    return;
  }
  // The bytes are kept as given, so GetWindowText returns them without converting back from the
  // decoded title.
  window->text = std::string(text);
  window->widget->setWindowTitle(Decode(text));
}

std::string GetWindowText(Hwnd handle) {
  Window* window = LiveWindow(handle);
  if (window == nullptr) return {};
  // The user can change an edit's text, so it is read from the widget; other windows return the
  // stored text.
  if (window->kind == WindowKind::Control && window->control == ControlType::Edit) {
    return ReadEditText(window->widget);
  }
  return window->text;
}

// Only a null handle clears the focus; a dead one leaves it where it is.
void SetFocus(Hwnd handle) {
  if (Window* window = LiveWindow(handle)) {
    window->widget->setFocus(Qt::OtherFocusReason);
  } else if (handle == nullptr) {
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();
  }
}

Hwnd GetFocus() { return FindWindowOf(QApplication::focusWidget()); }

// ---- The main window's events ---------------------------------------------------------------
void MainWindowWidget::closeEvent(QCloseEvent* event) {
  // The procedure decides; DefWindowProc answers by destroying the window.
  event->ignore();
  // The procedure may destroy the window in this call. The widget outlasts the event because
  // DestroyTree deletes it with deleteLater.
  if (window_ != nullptr && window_->alive) SendToProc(window_, MsgClose, 0, 0);
}

void MainWindowWidget::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || window_ == nullptr || !window_->alive) return;
  // Minimizing and restoring need not resize the widget, yet they are changes of size. The
  // drawing stays: the client area comes back as it was, and is painted from it.
  SendSize(window_);
}

void ClientWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Dropped before MsgSize goes out, so that whatever the procedure draws in answer to the new
  // size is kept.
  DropDrawing();
  SendSize(window_);
}

}  // namespace plat
