// The desktop's clipboard (X11 or Wayland through Qt): is there a picture, and take it.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <algorithm>

#include "ui/platform/internal.h"
#include "picture/picture.h"

namespace plat {
namespace {

bool WithheldByHook() { return InstalledHooks != nullptr && InstalledHooks->clipboardWithheld; }

QClipboard* Board() {
  if (WithheldByHook()) return nullptr;
  return QGuiApplication::instance() != nullptr ? QGuiApplication::clipboard() : nullptr;
}

// The Qt format name of an offered picture type, "" for a type no reader here takes. PBM is
// read by our own reader, whatever Qt's says.
QByteArray ReaderFormat(const QString& mimeType) {
  const QByteArray type = mimeType.toLatin1();
  if (type == "image/x-portable-bitmap" || type == "image/x-portable-anymap") return "pbm";
  const QList<QByteArray> formats = QImageReader::imageFormatsForMimeType(type);
  return formats.isEmpty() ? QByteArray() : formats.first();
}

}  // namespace

bool OpenClipboard(Hwnd) {
  // Qt reads the clipboard on demand; opening only fails when a test says it is busy.
  const bool busy = InstalledHooks != nullptr && InstalledHooks->clipboardBusy;
  return !busy && (WithheldByHook() || Board() != nullptr);
}

void CloseClipboard() {}

bool ClipboardHasBitmap() {
  const QClipboard* board = Board();
  const QMimeData* data = board != nullptr ? board->mimeData() : nullptr;
  if (data == nullptr) return false;
  if (data->hasImage()) return true;
  for (const QString& type : data->formats())
    if (!ReaderFormat(type).isEmpty()) return true;
  return false;
}

bool ClipboardTakeLogo(emb::LogoBitmap& out) {
  const QClipboard* board = Board();
  if (board == nullptr) return false;
  // Asked for its image, Qt asks the owner for every picture type it knows in turn, a round
  // trip each under X11 even when none is offered: it is asked only when one is.
  const QMimeData* offer = board->mimeData();
  if (offer == nullptr) return false;
  const QStringList offered = offer->formats();
  const bool picture = std::any_of(offered.begin(), offered.end(), [](const QString& type) {
    return type.startsWith(QLatin1String("image/")) ||
           type == QLatin1String("application/x-qt-image");
  });
  QImage image = picture ? board->image() : QImage();
  // Qt's own image comes only from the types it prefers; a program that offers, say, only PBM
  // or TIFF gets its picture read here, from the first offered type that decodes.
  const QMimeData* data = image.isNull() ? board->mimeData() : nullptr;
  if (data != nullptr) {
    for (const QString& type : data->formats()) {
      const QByteArray format = ReaderFormat(type);
      if (format.isEmpty()) continue;
      const QByteArray bytes = data->data(type);
      std::string why;
      image = pic::ReadPicture({reinterpret_cast<const unsigned char*>(bytes.constData()),
                                static_cast<std::size_t>(bytes.size())},
                               why, format.constData());
      if (!image.isNull()) break;
    }
  }
  if (image.isNull()) return false;
  out = pic::LogoFromImage(image);
  return true;
}

bool ClipboardWithheld() {
  if (WithheldByHook()) return true;
  if (!OnWayland() || QGuiApplication::focusWindow() != nullptr) return false;
  // No offer at all: a clipboard that holds anything offers at least one type.
  const QClipboard* board = Board();
  const QMimeData* data = board != nullptr ? board->mimeData() : nullptr;
  return data == nullptr || data->formats().isEmpty();
}

}  // namespace plat
