// What a dialog or message box lets the window manager offer. They have no title bar of the
// window manager's, but an X11 window manager still offers its actions from its keys and menus
// (openbox: minimize, maximize, close), and a frameless Qt window tells it every action is
// allowed. A dialog is put back at once when minimized or maximized, and the About box ignores
// a close; so the window is told to allow moving, and closing only where closing means
// something. Under Wayland the protocol has no such request; the compositor offers what it
// offers and the dialog puts itself back as before.
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <array>
#include <cstdint>
#include <cstdlib>

#if QT_CONFIG(xcb) && defined(EMBLAZER_HAVE_XCB)
#include <xcb/xcb.h>
#define EMBLAZER_MOTIF_HINTS 1
#endif

#include "ui/platform/internal.h"

namespace plat {
namespace {

#ifdef EMBLAZER_MOTIF_HINTS
// The Motif window manager hints, as window managers read them: flags, functions, decorations,
// input mode, status.
enum : std::uint32_t { HintsFunctions = 1, HintsDecorations = 2 };
enum : std::uint32_t { FuncMove = 4, FuncClose = 32 };

void SetMotifHints(QWidget* top, bool closable) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  static const char name[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
  if (atom == nullptr) return;
  const std::array<std::uint32_t, 5> hints = {HintsFunctions | HintsDecorations,
                                              FuncMove | (closable ? FuncClose : 0u), 0, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(top->winId()),
                      atom->atom, atom->atom, 32, hints.size(), hints.data());
  xcb_flush(connection);
  std::free(atom);
}
#endif

// Writes the hints once the window exists, before it is mapped (Qt writes its own on creation).
class WindowFunctions : public QObject {
 public:
  WindowFunctions(QWidget* top, bool closable) : QObject(top), closable_(closable) {
    top->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Show && object == parent()) {
#ifdef EMBLAZER_MOTIF_HINTS
      if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        SetMotifHints(static_cast<QWidget*>(object), closable_);
      }
#endif
    }
    return false;
  }

 private:
  bool closable_;
};

}  // namespace

void AllowOnlyMoveAndClose(QWidget* top, bool closable) {
  // Qt's flags cannot say it: a close button hint makes Qt drop the frameless hint, and a
  // frameless window's flags tell the window manager that everything is allowed.
  new WindowFunctions(top, closable);
}

}  // namespace plat
