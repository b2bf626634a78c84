// What a dialog or message box lets the window manager offer. They have no title bar of the
// window manager's, but an X11 window manager still offers its actions from its keys and menus
// (openbox: minimize, maximize, close), and a frameless Qt window tells it every action is
// allowed. A dialog is put back at once when minimized or maximized, and the About box ignores
// a close; so the window is told to allow moving, and closing only where closing means
// something. Openbox reads only moving and resizing from those hints and takes minimizing and
// closing from the window's type alone: under openbox a dialog is typed a toolbar (moving and
// closing) and the About box a splash (moving only), each still a dialog after that, for the
// window managers that do not know the first type. Other window managers keep the dialog
// type, which they honour with the hints. Under Wayland the protocol has no such request; the
// compositor offers what it offers and the dialog puts itself back as before.
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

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

// The atoms the hints need. They are asked for together, one round trip, the first time and
// kept: an atom stands for the X server's life, and the program keeps its one connection.
enum AtomId {
  MotifHints,
  SupportingCheck,
  WmName,
  Utf8String,
  WindowType,
  TypeToolbar,
  TypeSplash,
  TypeDialog,
  AtomCount
};
constexpr std::array<const char*, AtomCount> AtomNames = {"_MOTIF_WM_HINTS",
                                                          "_NET_SUPPORTING_WM_CHECK",
                                                          "_NET_WM_NAME",
                                                          "UTF8_STRING",
                                                          "_NET_WM_WINDOW_TYPE",
                                                          "_NET_WM_WINDOW_TYPE_TOOLBAR",
                                                          "_NET_WM_WINDOW_TYPE_SPLASH",
                                                          "_NET_WM_WINDOW_TYPE_DIALOG"};

const std::array<xcb_atom_t, AtomCount>& Atoms(xcb_connection_t* connection) {
  static xcb_connection_t* askedOf = nullptr;
  static std::array<xcb_atom_t, AtomCount> atoms{};
  if (askedOf == connection) return atoms;
  std::array<xcb_intern_atom_cookie_t, AtomCount> asked;
  for (int i = 0; i < AtomCount; ++i)
    asked[i] = xcb_intern_atom(connection, 0, std::strlen(AtomNames[i]), AtomNames[i]);
  for (int i = 0; i < AtomCount; ++i) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, asked[i], nullptr);
    atoms[i] = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
  }
  askedOf = connection;
  return atoms;
}

// A window property as bytes; empty when it is not there.
std::string Property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                     xcb_atom_t type) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, type, 0, 256), nullptr);
  std::string value;
  if (reply != nullptr)
    value.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                 xcb_get_property_value_length(reply));
  std::free(reply);
  return value;
}

// The running window manager names itself on the window the root's check property names.
bool UnderOpenbox(xcb_connection_t* connection, xcb_window_t root) {
  const std::array<xcb_atom_t, AtomCount>& atom = Atoms(connection);
  const std::string id = Property(connection, root, atom[SupportingCheck], XCB_ATOM_WINDOW);
  if (id.size() != sizeof(xcb_window_t)) return false;
  xcb_window_t manager = XCB_WINDOW_NONE;
  std::memcpy(&manager, id.data(), sizeof manager);
  return Property(connection, manager, atom[WmName], atom[Utf8String]) == "Openbox";
}

// The Motif hints, and the type openbox takes its actions from, before the window is mapped.
void SetWindowHints(QWidget* top, bool closable) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  const auto window = static_cast<xcb_window_t>(top->winId());
  const std::array<xcb_atom_t, AtomCount>& atom = Atoms(connection);
  if (atom[MotifHints] == XCB_ATOM_NONE) return;
  const std::array<std::uint32_t, 5> hints = {HintsFunctions | HintsDecorations,
                                              FuncMove | (closable ? FuncClose : 0u), 0, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom[MotifHints], atom[MotifHints],
                      32, hints.size(), hints.data());
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (screen != nullptr && UnderOpenbox(connection, screen->root)) {
    const std::array<xcb_atom_t, 2> types = {atom[closable ? TypeToolbar : TypeSplash],
                                             atom[TypeDialog]};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom[WindowType], XCB_ATOM_ATOM,
                        32, types.size(), types.data());
  }
  xcb_flush(connection);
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
        SetWindowHints(static_cast<QWidget*>(object), closable_);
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
