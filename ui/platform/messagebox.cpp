// Message boxes: modal, OK only, an optional question mark, no caption of the program's own.
#include <QApplication>
#include <QMessageBox>

#include "ui/platform/internal.h"

namespace plat {

int MessageBox(Hwnd owner, std::string_view text, unsigned style) {
  if (QApplication::instance() == nullptr) return IdOk;
  // A missing or destroyed owner falls back to the window the user is working in.
  QWidget* parent = OwnerWidget(owner);
  if (parent == nullptr) parent = QApplication::activeWindow();
  if (owner != nullptr && !IsWindow(owner)) owner = nullptr;

  QMessageBox box(parent);
  box.setWindowTitle(QString());  // the desktop may still show the application's name
  box.setTextFormat(Qt::PlainText);
  box.setText(Decode(text));
  box.setIcon((style & MbIconQuestion) ? QMessageBox::Question : QMessageBox::NoIcon);
  box.setStandardButtons(QMessageBox::Ok);
  box.setDefaultButton(QMessageBox::Ok);
  box.setEscapeButton(QMessageBox::Ok);
  // Application-modal: nothing else takes input while the box is up.
  box.setWindowModality(Qt::ApplicationModal);

  if (auto seen = TestHooks().messageBoxSeen) {  // once the box is up and its loop runs
    QMetaObject::invokeMethod(
        &box, [&box, seen, copy = std::string(text), style, owner] { seen(&box, copy, style, owner); },
        Qt::QueuedConnection);
  }
  box.exec();
  return IdOk;
}

}  // namespace plat
