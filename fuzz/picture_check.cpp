// Picture harness: bytes as an image file through the picture reader (PBM by our own reader,
// the rest by Qt's); bytes that neither takes for an image describe a raw image instead (format,
// size, colour table, pixels), so that the converter also meets every pixel format and colour table
// a paint program could hand over.
#include <QImage>
#include <QImageReader>
#include <algorithm>
#include <cstring>

#include "fuzz/form_check.h"
#include "picture/picture.h"

namespace relfuzz {
namespace {

QImage RawImage(const std::uint8_t* data, std::size_t size) {
  static const QImage::Format formats[] = {
      QImage::Format_Mono,
      QImage::Format_MonoLSB,
      QImage::Format_Indexed8,
      QImage::Format_Grayscale8,
      QImage::Format_RGB32,
      QImage::Format_ARGB32,
      QImage::Format_ARGB32_Premultiplied,
      QImage::Format_RGB888,
      QImage::Format_Alpha8,
      QImage::Format_RGB16,
      QImage::Format_Grayscale16,
      QImage::Format_RGBA64,
  };
  if (size < 4) return {};
  QImage::Format format = formats[data[0] % std::size(formats)];
  int width = data[1] % 80, height = data[2] % 40, colours = data[3] % 5;
  data += 4;
  size -= 4;
  QImage image(width, height, format);
  if (image.isNull()) return image;
  if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB ||
      format == QImage::Format_Indexed8) {
    QList<QRgb> table;
    for (int i = 0; i < colours && size >= 4; ++i, data += 4, size -= 4)
      table.push_back(qRgba(data[0], data[1], data[2], data[3]));
    image.setColorTable(table);
  }
  for (int y = 0; y < height; ++y) {
    std::size_t n = std::min<std::size_t>(image.bytesPerLine(), size);
    std::memset(image.scanLine(y), 0, image.bytesPerLine());
    std::memcpy(image.scanLine(y), data, n);
    data += n;
    size -= n;
  }
  return image;
}

// 0 black, 1 white, -1 neither (8-bit precision; a fully transparent pixel is paper).
int Classify(QRgb p) {
  if (qAlpha(p) == 0) return 1;
  if (qAlpha(p) != 255) return -1;
  if ((p & 0xFFFFFF) == 0) return 0;
  if ((p & 0xFFFFFF) == 0xFFFFFF) return 1;
  return -1;
}

bool IndexedOutOfRange(const QImage& image, int x, int y) {
  QImage::Format f = image.format();
  if (f != QImage::Format_Mono && f != QImage::Format_MonoLSB && f != QImage::Format_Indexed8)
    return false;
  return image.pixelIndex(x, y) >= image.colorCount();
}

}  // namespace

std::string CheckPicture(const std::uint8_t* data, std::size_t size) {
  std::string error;
  QImage image = pic::ReadPicture({data, size}, error);  // PBM by our reader, the rest by Qt's
  if (image.isNull() && error.empty()) return "a picture refused without a reason";
  if (image.isNull()) image = RawImage(data, size);
  emb::LogoBitmap logo = pic::LogoFromImage(image);
  int w = image.width(), h = image.height();
  if (logo.width != w || logo.height != h) return "size differs from the image";
  if (logo.planes == 1) {
    if (logo.bytesPerRow % 2 != 0) return "odd bytes per row";
    if (logo.bytesPerRow < (w + 7) / 8) return "bytes per row shorter than a row";
    if (logo.bits.size() != static_cast<std::size_t>(logo.bytesPerRow) * h)
      return "bits are not bytes per row x height";
  }
  // Pixel by pixel, for the formats of 8 bits or less per channel and tables in range.
  bool exact = image.depth() <= 32 && image.format() != QImage::Format_RGB30 &&
               image.format() != QImage::Format_A2RGB30_Premultiplied &&
               image.format() != QImage::Format_BGR30 &&
               image.format() != QImage::Format_Grayscale16 &&
               image.format() != QImage::Format_A2BGR30_Premultiplied;
  if (!exact || static_cast<long>(w) * h > (1 << 20)) return "";
  bool allBlackWhite = true;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (IndexedOutOfRange(image, x, y)) return "";  // Qt itself has no colour for it
      int c = Classify(image.pixel(x, y));
      if (c < 0) {
        allBlackWhite = false;
        continue;
      }
      if (logo.planes == 1) {
        int bit =
            (logo.bits[static_cast<std::size_t>(y) * logo.bytesPerRow + x / 8] >> (7 - x % 8)) & 1;
        if (bit != c) return "pixel " + std::to_string(x) + "," + std::to_string(y) + " differs";
      }
    }
  if (allBlackWhite != (logo.planes == 1)) return "plane count disagrees with the pixels";
  return "";
}

}  // namespace relfuzz
