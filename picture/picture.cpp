// Pictures between Qt's QImage and the engine's LogoBitmap.
//
// The conversion reads scan lines directly: one-bit and indexed images through their colour
// table, 32-bit images pixel by pixel, deep (16 bits a channel) images at their own precision,
// and every other format after one conversion to ARGB32. Colour tables are read the way Qt
// draws the image: a one-bit image lacking entries uses black for 0 and white for 1; an indexed
// image without a table is a grey ramp, and an index beyond its table is transparent.
#include "picture/picture.h"

#include <QRgba64>
#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace pic {
namespace {

// What a pixel puts on paper.
enum Ink : unsigned char { Black, White, Grey, Partial };  // Grey: opaque colour; Partial: alpha

Ink InkOf(QRgb c) {
  const unsigned alpha = qAlpha(c);
  if (alpha == 0) return White;  // bare paper
  if (alpha != 255) return Partial;
  const QRgb rgb = c & 0xffffffu;
  return rgb == 0 ? Black : rgb == 0xffffffu ? White : Grey;
}

Ink InkOf(QRgba64 c) {
  if (c.alpha() == 0) return White;
  if (c.alpha() != 0xffff) return Partial;
  if ((c.red() | c.green() | c.blue()) == 0) return Black;
  return (c.red() & c.green() & c.blue()) == 0xffff ? White : Grey;
}

// Collects the bits of a picture while it is scanned, and whether it stayed black and white.
struct Collector {
  int width;
  int rowBytes;  // even
  std::vector<unsigned char> bits;
  bool grey = false;
  bool partial = false;

  Collector(int w, int h, int bpr) : width(w), rowBytes(bpr) {
    bits.assign(static_cast<std::size_t>(bpr) * static_cast<std::size_t>(h), 0);
  }
  unsigned char* Row(int y) { return bits.data() + static_cast<std::size_t>(y) * rowBytes; }
  void Note(Ink ink) {
    grey |= ink == Grey;
    partial |= ink == Partial;
  }
  // Sets the white pixels of row y from a per-pixel test, eight pixels to a byte.
  template <class IsWhite>
  void Pack(int y, IsWhite isWhite) {
    unsigned char* out = Row(y);
    unsigned acc = 0;
    int x = 0;
    for (; x < width; ++x) {
      acc = (acc << 1) | (isWhite(x) ? 1u : 0u);
      if ((x & 7) == 7) {
        out[x >> 3] = static_cast<unsigned char>(acc);
        acc = 0;
      }
    }
    if (x & 7) out[x >> 3] = static_cast<unsigned char>(acc << (8 - (x & 7)));
  }
};

std::array<unsigned char, 256> MakeBitReversal() {
  std::array<unsigned char, 256> table{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
    table[i] = static_cast<unsigned char>(r);
  }
  return table;
}

// Format_Mono and Format_MonoLSB: whole bytes through the two entries of the colour table.
void ScanOneBit(const QImage& image, Collector& c) {
  static const std::array<unsigned char, 256> reversed = MakeBitReversal();
  const bool lsb = image.format() == QImage::Format_MonoLSB;
  const QList<QRgb> table = image.colorTable();
  const Ink ink0 = InkOf(table.size() > 0 ? table[0] : qRgb(0, 0, 0));
  const Ink ink1 = InkOf(table.size() > 1 ? table[1] : qRgb(255, 255, 255));
  const int used = (c.width + 7) / 8;
  const unsigned char lastMask =
      (c.width & 7) ? static_cast<unsigned char>(0xff << (8 - (c.width & 7))) : 0xff;
  const unsigned char white0 = ink0 == White ? 0xff : 0x00;
  const unsigned char white1 = ink1 == White ? 0xff : 0x00;
  bool has0 = false, has1 = false;
  for (int y = 0; y < image.height(); ++y) {
    const uchar* in = image.constScanLine(y);
    unsigned char* out = c.Row(y);
    for (int k = 0; k < used; ++k) {
      const unsigned char mask = k == used - 1 ? lastMask : 0xff;
      const unsigned char v = lsb ? reversed[in[k]] : in[k];
      has1 |= (v & mask) != 0;
      has0 |= (~v & mask) != 0;
      out[k] = static_cast<unsigned char>(((v & white1) | (~v & white0)) & mask);
    }
  }
  if (has0) c.Note(ink0);
  if (has1) c.Note(ink1);
}

// Format_Indexed8: one table look-up a pixel; only the entries in use count.
void ScanIndexed(const QImage& image, Collector& c) {
  const QList<QRgb> table = image.colorTable();
  std::array<Ink, 256> ink{};
  for (int i = 0; i < 256; ++i) {
    const QRgb colour = table.isEmpty() ? qRgb(i, i, i) : i < table.size() ? table[i] : QRgb{0};
    ink[i] = InkOf(colour);
  }
  std::array<bool, 256> inUse{};
  for (int y = 0; y < image.height(); ++y) {
    const uchar* in = image.constScanLine(y);
    c.Pack(y, [&](int x) {
      inUse[in[x]] = true;
      return ink[in[x]] == White;
    });
  }
  for (int i = 0; i < 256; ++i)
    if (inUse[i]) c.Note(ink[i]);
}

// 32-bit pixels (ARGB32, premultiplied or not, and RGB32 with its alpha byte forced opaque).
// Premultiplying changes no pixel that is black, white or fully transparent.
void ScanArgb(const QImage& image, Collector& c, bool opaque) {
  const QRgb force = opaque ? 0xff000000u : 0u;
  for (int y = 0; y < image.height() && !c.partial; ++y) {
    const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    c.Pack(y, [&](int x) {
      const Ink ink = InkOf(in[x] | force);
      c.Note(ink);
      return ink == White;
    });
  }
}

// Deeper than 8 bits a channel: judged at 16 bits, so that a near-white 65534 is not white.
void ScanDeep(const QImage& image, Collector& c) {
  for (int y = 0; y < image.height() && !c.partial; ++y) {
    const QRgba64* in = reinterpret_cast<const QRgba64*>(image.constScanLine(y));
    c.Pack(y, [&](int x) {
      const Ink ink = InkOf(in[x]);
      c.Note(ink);
      return ink == White;
    });
  }
}

bool IsDeep(QImage::Format format) {
  switch (format) {
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_Grayscale16:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
      return true;
    default:
      return false;
  }
}

// False when a conversion could not get its memory.
bool Scan(const QImage& image, Collector& c) {
  switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
      ScanOneBit(image, c);
      return true;
    case QImage::Format_Indexed8:
      ScanIndexed(image, c);
      return true;
    case QImage::Format_RGB32:
      ScanArgb(image, c, true);
      return true;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      ScanArgb(image, c, false);
      return true;
    default:
      break;
  }
  const bool deep = IsDeep(image.format());
  const QImage converted =
      image.convertToFormat(deep ? QImage::Format_RGBA64 : QImage::Format_ARGB32);
  if (converted.isNull()) return false;
  if (deep)
    ScanDeep(converted, c);
  else
    ScanArgb(converted, c, false);
  return true;
}

}  // namespace

emb::LogoBitmap LogoFromImage(const QImage& image) {
  emb::LogoBitmap logo;
  logo.planes = 1;
  if (image.isNull() || image.width() <= 0 || image.height() <= 0) return logo;
  logo.width = image.width();
  logo.height = image.height();
  logo.bytesPerRow = emb::PictureRowLength(logo.width);
  try {
    Collector c(logo.width, logo.height, logo.bytesPerRow);
    if (!Scan(image, c)) {
      logo.planes = 0;
      return logo;
    }
    if (c.grey || c.partial) {
      logo.planes = c.partial ? 4 : 3;
      return logo;
    }
    logo.bits = std::move(c.bits);
  } catch (const std::bad_alloc&) {
    logo.planes = 0;
    logo.bits.clear();
  }
  return logo;
}

QImage ImageFromBits(std::span<const unsigned char> bits, int width, int height, int rowBytes) {
  if (width <= 0 || height <= 0 || rowBytes <= 0) return {};
  const std::size_t used = (static_cast<std::size_t>(width) + 7) / 8;
  if (static_cast<std::size_t>(rowBytes) < used) return {};
  if (bits.size() < static_cast<std::size_t>(rowBytes) * (height - 1) + used) return {};
  QImage image(width, height, QImage::Format_Mono);
  if (image.isNull()) return {};
  image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
  // Bits beyond the width in the last byte are made white, so written files are canonical.
  const unsigned char padding = (width & 7) ? static_cast<unsigned char>(0xff >> (width & 7)) : 0;
  for (int y = 0; y < height; ++y) {
    uchar* out = image.scanLine(y);
    std::memcpy(out, bits.data() + static_cast<std::size_t>(y) * rowBytes, used);
    out[used - 1] |= padding;
  }
  return image;
}

}  // namespace pic
