// The desktop's clipboard (X11 or Wayland through Qt): is there a picture, and take it.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "ui/platform/internal.h"
#include "picture/picture.h"

namespace plat {
namespace {

QClipboard* Board() {
  return QGuiApplication::instance() != nullptr ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

bool OpenClipboard(Hwnd) {
  // Qt reads the clipboard on demand; opening only fails when a test says it is busy.
  return !TestHooks().clipboardBusy && Board() != nullptr;
}

void CloseClipboard() {}

bool ClipboardHasBitmap() {
  const QClipboard* board = Board();
  const QMimeData* data = board != nullptr ? board->mimeData() : nullptr;
  return data != nullptr && data->hasImage();
}

bool ClipboardTakeLogo(emb::LogoBitmap& out) {
  const QClipboard* board = Board();
  if (board == nullptr) return false;
  const QImage image = board->image();
  if (image.isNull()) return false;
  out = LogoFromImage(image);
  return true;
}

}  // namespace plat
