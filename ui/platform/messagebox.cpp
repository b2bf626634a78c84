// Message boxes: modal, OK only, OK and Cancel or Yes and No, an optional question mark, no
// caption of the program's own.
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>

#include "ui/platform/internal.h"

namespace plat {
namespace {

// A QMessageBox that sits on a desktop as the dialogs do (frames.cpp).
class BoxWidget : public QMessageBox {
 public:
  explicit BoxWidget(QWidget* parent) : QMessageBox(parent) {}

 protected:
  bool event(QEvent* event) override {
    const bool handled = QMessageBox::event(event);
    // The box fixes its own size whenever its layout changes.
    LiftMaximumOnWayland(this);
    return handled;
  }
  void changeEvent(QEvent* event) override {
    QMessageBox::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) KeepOwnedWindowNormal(this);
  }
  void paintEvent(QPaintEvent* event) override {
    QMessageBox::paintEvent(event);
    PaintOwnedFrame(this);
  }
};

}  // namespace

int MessageBox(Hwnd owner, std::string_view text, unsigned style) {
  // No box can be shown: a question gets its safe answer, No or Cancel.
  if (QApplication::instance() == nullptr) {
    if ((style & MbYesNo) != 0) return IdNo;
    return (style & MbOkCancel) != 0 ? IdCancel : IdOk;
  }
  // A missing or destroyed owner falls back to the window the user is working in.
  QWidget* parent = OwnerWidget(owner);
  if (parent == nullptr) parent = QApplication::activeWindow();
  if (owner != nullptr && !IsWindow(owner)) owner = nullptr;

  BoxWidget box(parent);
  box.setTextFormat(Qt::PlainText);
  box.setText(Decode(text));
  box.setIcon((style & MbIconQuestion) ? QMessageBox::Question : QMessageBox::NoIcon);
  const bool okCancel = (style & MbOkCancel) != 0, yesNo = (style & MbYesNo) != 0;
  const QMessageBox::StandardButton first = yesNo ? QMessageBox::Yes : QMessageBox::Ok;
  const QMessageBox::StandardButton second = yesNo ? QMessageBox::No : QMessageBox::Cancel;
  const bool asks = okCancel || yesNo;
  box.setStandardButtons(asks ? first | second : QMessageBox::Ok);
  box.setDefaultButton(asks && (style & MbDefButton2) ? second : first);
  box.setEscapeButton(asks ? second : QMessageBox::Ok);
  // The desktop's style may put a tick on OK; the box shows its text alone.
  for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
  // Application-modal: nothing else takes input while the box is up.
  box.setWindowModality(Qt::ApplicationModal);
  // After the modality, which resets the flags. Closing it is its OK.
  box.setContentsMargins(FrameOwnedWindow(&box, true));

  // Once the box is up and its loop runs.
  if (auto seen = InstalledHooks != nullptr ? InstalledHooks->messageBoxSeen : nullptr) {
    QMetaObject::invokeMethod(
        &box,
        [&box, seen, copy = std::string(text), style, owner] { seen(&box, copy, style, owner); },
        Qt::QueuedConnection);
  }
  const QPointer<QWidget> returnTo(parent);
  box.exec();
  ReactivateOwner(returnTo);
  if (!asks) return IdOk;
  const bool firstChosen = box.clickedButton() == box.button(first);
  if (yesNo) return firstChosen ? IdYes : IdNo;
  return firstChosen ? IdOk : IdCancel;
}

}  // namespace plat
