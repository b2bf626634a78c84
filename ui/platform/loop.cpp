// The message loop, the quit message and the accelerator table.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QWindow>
#include <QTimer>
#include <utility>

#include "ui/platform/internal.h"

namespace plat {
namespace {

bool loopRunning = false;
bool quitPending = false;
int quitCode = 0;

// The keys an accelerator table can name, and Qt's key for each.
constexpr std::pair<Key, Qt::Key> Keys[] = {
    {KeyBackspace, Qt::Key_Backspace},
    {KeyDelete, Qt::Key_Delete},
    {KeyInsert, Qt::Key_Insert},
    {KeyV, Qt::Key_V},
};

bool KeyOf(int qtKey, Key& key) {
  for (const auto& [ours, qt] : Keys) {
    if (qt == qtKey) {
      key = ours;
      return true;
    }
  }
  return false;
}

// Watches every key press of the application. A key of the table pressed in the target window
// (the report pane included) first gets the clipboard check (MsgInitMenu), then its command if
// its menu item is enabled; either way the key goes no further, so the pane never sees it.
class AcceleratorFilter : public QObject {
 public:
  AcceleratorFilter(Window* target, const AccelTemplate* table) : target_(target), table_(table) {}

  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || table_ == nullptr) return false;
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !target_->alive || widget->window() != target_->widget) return false;
    if (QApplication::activeModalWidget() != nullptr ||
        QApplication::activePopupWidget() != nullptr) {
      return false;
    }
    const AccelEntry* entry = Match(*static_cast<QKeyEvent*>(event));
    if (entry == nullptr) return false;

    SendToProc(target_, MsgInitMenu, reinterpret_cast<WParam>(target_->menu), 0);
    if (!target_->alive) return true;
    // A command that has no menu item is sent as it is; a grayed item's command is not.
    const QAction* action = FindMenuAction(target_->menu, entry->command);
    if (action == nullptr || action->isEnabled()) {
      SendToProc(target_, MsgCommand, static_cast<WParam>(entry->command), NotifyAccelerator);
    }
    return true;
  }

 private:
  const AccelEntry* Match(const QKeyEvent& event) const {
    Key key;
    if (!KeyOf(event.key(), key)) return nullptr;
    const Qt::KeyboardModifiers qtMods = event.modifiers() & ~Qt::KeypadModifier;
    if (qtMods & (Qt::MetaModifier | Qt::GroupSwitchModifier)) return nullptr;
    unsigned mods = 0;
    if (qtMods & Qt::ShiftModifier) mods |= ModShift;
    if (qtMods & Qt::ControlModifier) mods |= ModCtrl;
    if (qtMods & Qt::AltModifier) mods |= ModAlt;
    for (const AccelEntry& entry : table_->entries) {
      if (entry.key == key && entry.modifiers == mods) return &entry;
    }
    return nullptr;
  }

  Window* target_;
  const AccelTemplate* table_;
};

// Drops every input event while PumpPaintEvents runs: the ones Qt does not hold back (sent or
// posted straight to a widget, shortcuts) must not reach a command either. With a stop button,
// its own mouse events go through, and Escape anywhere presses it; with an escape flag and no
// button, Escape anywhere sets the flag.
class InputDropper : public QObject {
 public:
  InputDropper(QAbstractButton* stop, std::atomic<bool>* escape) : stop_(stop), escape_(escape) {}
  bool eventFilter(QObject* object, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
        return true;
      case QEvent::KeyPress:
        if (IsEscape(*static_cast<QKeyEvent*>(event))) {
          if (stop_ != nullptr && stop_->isEnabled())
            stop_->click();
          else if (stop_ == nullptr && escape_ != nullptr)
            escape_->store(true);
        }
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
        return !ForStop(object);
      default:
        return event->isInputEvent();
    }
  }

 private:
  // The button, or the window that hands the window system's events on to its widgets.
  bool ForStop(QObject* object) const {
    if (stop_ == nullptr) return false;
    return object == stop_ || object == static_cast<QObject*>(stop_->window()->windowHandle());
  }
  static bool IsEscape(const QKeyEvent& key) {
    return key.key() == Qt::Key_Escape &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && !key.isAutoRepeat();
  }
  QPointer<QAbstractButton> stop_;
  std::atomic<bool>* escape_;
};

}  // namespace

void PumpPaintEvents(int forMs, Hwnd stopButton, std::atomic<bool>* escape) {
  if (QApplication::instance() == nullptr) return;
  Window* stop = LiveWindow(stopButton);
  auto* button = stop != nullptr && stop->control == ControlType::Button
                     ? qobject_cast<QAbstractButton*>(stop->widget.data())
                     : nullptr;
  if (button != nullptr) escape = nullptr;
  InputDropper dropper(button, escape);
  qApp->installEventFilter(&dropper);
  // With a way to stop, the window system's input comes now, to reach it; the rest is dropped.
  const auto flags = button != nullptr || escape != nullptr ? QEventLoop::AllEvents
                                                            : QEventLoop::ExcludeUserInputEvents;
  QCoreApplication::processEvents(flags);
  if (forMs > 0) {
    QEventLoop loop;
    QTimer::singleShot(forMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(flags);
  }
  qApp->removeEventFilter(&dropper);
}

QKeySequence AccelSequence(const AccelEntry& entry) {
  int combination = 0;
  for (const auto& [ours, qt] : Keys) {
    if (ours == entry.key) combination = qt;
  }
  if (entry.modifiers & ModShift) combination |= Qt::SHIFT;
  if (entry.modifiers & ModCtrl) combination |= Qt::CTRL;
  if (entry.modifiers & ModAlt) combination |= Qt::ALT;
  return QKeySequence(combination);
}

int RunMessageLoop(Hwnd target, const AccelTemplate* table) {
  if (QApplication::instance() == nullptr) return 0;
  if (quitPending) {  // the quit came before the loop, as when start-up destroyed the window
    quitPending = false;
    return quitCode;
  }
  Window* window = LiveWindow(target);
  AcceleratorFilter filter(window, window != nullptr ? table : nullptr);
  if (window != nullptr) ExposeAccelerators(window->menu, table);  // the keys its items report
  qApp->installEventFilter(&filter);
  loopRunning = true;
  const int code = QApplication::exec();
  loopRunning = false;
  quitPending = false;
  return code;
}

void PostQuitMessage(int code) {
  quitCode = code;
  if (loopRunning) {
    QCoreApplication::exit(code);
  } else {
    quitPending = true;
  }
}

}  // namespace plat
