// The main window's client area: its class background and the one-bit drawing of a preview;
// and the wait cursor.
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>

#include "ui/platform/internal.h"
#include "picture/picture.h"

namespace plat {

// Keeps one picture for a client area and redraws it from memory whenever the area is repainted.
// DrawMonoImage checks and converts one-bit rows, then SetDrawing stores the image and only asks
// for a repaint; paintEvent puts it on the screen later. SetDrawing marks both the old and the new
// rectangle, so a smaller or moved picture leaves no remains of the last one. EraseDrawing drops
// the picture together with its description.
void ClientWidget::SetDrawing(const QImage& image, QPoint at) {
  if (!drawing_.isNull()) update(QRect(drawingAt_, drawing_.size()));
  drawing_ = image;
  drawingAt_ = at;
  update(QRect(drawingAt_, drawing_.size()));
}

void ClientWidget::DropDrawing() {
  if (drawing_.isNull()) return;
  // The rectangle takes its size from the image, so it is marked for repainting before the image
  // is cleared.
  update(QRect(drawingAt_, drawing_.size()));
  drawing_ = QImage();
}

void ClientWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), window_ != nullptr ? window_->background : QColor(Qt::gray));
  if (!drawing_.isNull()) {
    // One image pixel per device-independent pixel, copied as it is: no smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(drawingAt_, drawing_.size()), drawing_);
  }
}

bool DrawMonoImage(Hwnd handle, int x, int y, std::span<const unsigned char> bits, int width,
                   int height, int rowBytes) {
  Window* window = LiveWindow(handle);
  auto* client = window != nullptr ? dynamic_cast<ClientWidget*>(window->client.data()) : nullptr;
  if (client == nullptr || width <= 0 || height <= 0 || rowBytes <= 0) return false;
  // A row must hold the full width: 17 pixels need 3 bytes, as 2 * 8 = 16 falls short. The product
  // is widened so that a large rowBytes cannot overflow.
  if (static_cast<long long>(rowBytes) * 8 < width) return false;
  if (bits.size() < static_cast<size_t>(rowBytes) * static_cast<size_t>(height)) return false;
  const QImage image = pic::ImageFromBits(bits, width, height, rowBytes);
  if (image.isNull()) return false;
  client->SetDrawing(image, QPoint(x, y));
  return true;
}

void EraseDrawing(Hwnd handle) {
  Window* window = LiveWindow(handle);
  if (auto* client =
          window != nullptr ? dynamic_cast<ClientWidget*>(window->client.data()) : nullptr) {
    client->DropDrawing();
  }
  DescribeDrawing(handle, Rect{}, "", "");  // its description goes with it
}

// Qt stacks override cursors, so each call needs its own EndWaitCursor.
void BeginWaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
void EndWaitCursor() { QGuiApplication::restoreOverrideCursor(); }

}  // namespace plat
