// How dialogs and message boxes sit on a desktop. They carry no title bar of the desktop's
// own: window managers differ in which of its buttons they let a program remove (openbox
// keeps minimize whatever the hints say) and Qt's own title bar under Wayland always draws
// minimize and maximize. A minimized modal dialog has no way back on a desktop without a task
// bar. So each draws a caption of its own, with the display name, a close box only where
// closing means something, and dragging it moves the window. They are never left minimized
// or maximized, and under Wayland their size is a minimum only: a fixed-size surface told to
// be maximized is a protocol error that ends the program.
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include "ui/platform/internal.h"

namespace plat {
namespace {

std::string displayName;

class CaptionBar : public QWidget {
 public:
  CaptionBar(QWidget* top, bool closable) : QWidget(top), top_(top), closable_(closable) {
    setObjectName(QStringLiteral("caption"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    top->installEventFilter(this);
    Follow();
  }

  static int HeightFor(const QFont& font) { return QFontMetrics(font).height() + 6; }
  QRect CloseBox() const {
    if (!closable_) return {};
    const int side = height() - 6;
    return QRect(width() - side - 4, 3, side, side);
  }

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (object == top_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::WindowTitleChange ||
         event->type() == QEvent::ActivationChange)) {
      Follow();
      update();
    }
    return false;
  }

  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const bool active = top_->isActiveWindow();
    const QPalette& palette = top_->palette();
    painter.fillRect(rect(), palette.color(active ? QPalette::Highlight : QPalette::Mid));
    painter.setPen(palette.color(active ? QPalette::HighlightedText : QPalette::Window));
    QRect text = rect().adjusted(6, 0, -6, 0);
    if (closable_) text.setRight(CloseBox().left() - 4);
    painter.drawText(text, Qt::AlignCenter,
                     fontMetrics().elidedText(top_->windowTitle(), Qt::ElideRight, text.width()));
    if (closable_) {
      const QRect box = CloseBox().adjusted(3, 3, -3, -3);
      painter.setRenderHint(QPainter::Antialiasing);
      painter.drawLine(box.topLeft(), box.bottomRight());
      painter.drawLine(box.bottomLeft(), box.topRight());
    }
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    pressedClose_ = CloseBox().contains(event->position().toPoint());
    if (pressedClose_) return;
    // The desktop moves the window where it can (a window manager, a compositor); else we do.
    QWindow* window = top_->windowHandle();
    dragging_ = window == nullptr || !window->startSystemMove();
    dragFrom_ = event->globalPosition().toPoint() - top_->pos();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (dragging_) top_->move(event->globalPosition().toPoint() - dragFrom_);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (pressedClose_ && CloseBox().contains(event->position().toPoint())) top_->close();
    pressedClose_ = dragging_ = false;
  }

 private:
  void Follow() { setGeometry(0, 0, top_->width(), HeightFor(top_->font())); }

  QWidget* top_;
  bool closable_;
  bool pressedClose_ = false;
  bool dragging_ = false;
  QPoint dragFrom_;
};

}  // namespace

void SetDisplayName(std::string_view name) { displayName = std::string(name); }

bool OnWayland() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

QMargins FrameOwnedWindow(QWidget* top, bool closable) {
  top->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  AllowOnlyMoveAndClose(top, closable);
  // Without a title of its own the desktop would show the binary's name in its lists.
  top->setWindowTitle(Decode(displayName));
  auto* caption = new CaptionBar(top, closable);
  caption->raise();
  return QMargins(1, CaptionBar::HeightFor(top->font()), 1, 1);
}

void SetOwnedWindowSize(QWidget* top, QSize size) {
  if (!OnWayland()) {
    top->setFixedSize(size);  // the desktop then offers neither resizing nor maximizing
    return;
  }
  top->setMinimumSize(size);
  top->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  top->resize(size);
}

void LiftMaximumOnWayland(QWidget* top) {
  if (OnWayland() && top->maximumSize() != QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX)) {
    top->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  }
}

void KeepOwnedWindowNormal(QWidget* top) {
  const Qt::WindowStates states = top->windowState();
  const Qt::WindowStates restored =
      states & ~(Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized);
  if (restored == states) return;
  // A window manager minimizes the owner along with its modal dialog (openbox does); with no
  // task bar neither would come back, so both do, after the state change has been delivered.
  QPointer<QWidget> owner =
      top->parentWidget() != nullptr ? top->parentWidget()->window() : nullptr;
  QMetaObject::invokeMethod(
      top,
      [top, owner, restored] {
        if (!top->isVisible()) return;
        if (owner != nullptr && owner->isMinimized()) {
          owner->setWindowState(owner->windowState() & ~Qt::WindowMinimized);
        }
        if (top->windowState() != restored) top->setWindowState(restored);
        top->raise();
        top->activateWindow();
      },
      Qt::QueuedConnection);
}

void PaintOwnedFrame(QWidget* top) {
  QPainter painter(top);
  painter.setPen(top->palette().color(QPalette::Shadow));
  painter.drawRect(top->rect().adjusted(0, 0, -1, -1));
}

}  // namespace plat
