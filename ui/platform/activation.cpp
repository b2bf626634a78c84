// Handing the activation back when a modal window ends.
//
// A dialog or message box that ends is hidden at once, but the desktop hands the activation to
// the window below it a little later. A key pressed in between (Alt+E opening the menu) could
// meet the late activation and lose its menu or its key. So the activation is handed back, and
// its arrival awaited, before the modal window's end returns to the program; the user's input
// waits in the queue meanwhile and is delivered afterwards.
#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <QWindow>

#include "ui/platform/internal.h"

namespace plat {

void ReactivateOwner(QWidget* owner) {
  if (QApplication::instance() == nullptr) return;
  // The window the user returns to: a modal window still up (the box was owned by the main
  // window while a dialog was up), else the owner.
  QWidget* target = QApplication::activeModalWidget();
  if (target == nullptr && owner != nullptr) target = owner->window();
  if (target == nullptr || !target->isVisible() || target->isMinimized()) return;
  QWindow* handle = target->windowHandle();
  if (handle == nullptr) return;

  if (QApplication::activeWindow() != target) QApplication::setActiveWindow(target);
  if (QGuiApplication::focusWindow() == handle) return;
  target->activateWindow();

  // The desktop confirms within milliseconds; one that does not is not waited for long.
  constexpr int MostMs = 500;
  const QDeadlineTimer deadline(MostMs);
  QTimer wake;  // wakes the wait below when nothing else comes
  wake.start(10);
  while (QGuiApplication::focusWindow() != handle && !deadline.hasExpired() &&
         target->isVisible()) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::WaitForMoreEvents);
  }
  if (QApplication::activeWindow() != target && target->isVisible()) {
    QApplication::setActiveWindow(target);
  }
}

}  // namespace plat
