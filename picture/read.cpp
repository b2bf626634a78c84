// Reading picture files' bytes: PBM by a reader of our own, every other format by Qt's readers.
//
// Qt's plain PBM reader wants white space between the digits of the raster, which the format
// makes optional (netpbm's own plain writer puts none), so PBM never goes to Qt.
#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <cstdint>
#include <cstring>

#include "picture/picture.h"

namespace pic {
namespace {

// The header and the plain raster read as netpbm reads them: a comment runs from "#" to the
// end of its line and counts as the white space that ends it.
struct PbmScanner {
  std::span<const unsigned char> data;
  std::size_t pos = 0;

  static bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
  bool AtEnd() const { return pos >= data.size(); }
  // The next character, a comment read as the line end that closes it; -1 at the end.
  int Get() {
    if (AtEnd()) return -1;
    int c = data[pos++];
    if (c != '#') return c;
    while (!AtEnd() && data[pos] != '\n' && data[pos] != '\r') ++pos;
    return AtEnd() ? -1 : data[pos++];
  }
  // The next character that is not white space or a comment; -1 at the end.
  int GetNonSpace() {
    int c;
    do c = Get();
    while (c != -1 && IsSpace(c));
    return c;
  }
  // A positive decimal number and the one character after it, which must be white space (or a
  // comment) or the end of the data. False for anything else or a number beyond `limit`.
  bool GetNumber(std::int64_t limit, std::int64_t& value, bool& endedByEof) {
    int c = GetNonSpace();
    if (c < '0' || c > '9') return false;
    value = 0;
    for (; c >= '0' && c <= '9'; c = Get()) {
      value = value * 10 + (c - '0');
      if (value > limit) return false;
    }
    endedByEof = c == -1;
    return endedByEof || IsSpace(c);
  }
};

QImage Fail(std::string& error, const char* why) {
  error = why;
  return {};
}

}  // namespace

bool LooksLikePbm(std::span<const unsigned char> data) {
  return data.size() >= 2 && data[0] == 'P' && (data[1] == '1' || data[1] == '4');
}

QImage ReadPbm(std::span<const unsigned char> data, std::string& error) {
  if (!LooksLikePbm(data)) return Fail(error, "not a PBM picture");
  const bool plain = data[1] == '1';
  PbmScanner in{data, 2};
  // Right after the magic number comes white space (or a comment).
  if (in.AtEnd() || (!PbmScanner::IsSpace(data[2]) && data[2] != '#'))
    return Fail(error, "not a PBM picture");
  std::int64_t width = 0, height = 0;
  bool eof = false;
  if (!in.GetNumber(INT32_MAX, width, eof) || eof || !in.GetNumber(INT32_MAX, height, eof))
    return Fail(error, "damaged PBM header");
  if (width == 0 || height == 0) return Fail(error, "PBM picture without pixels");

  // Every pixel takes a character (plain) or a bit (raw): data too short for the size the
  // header claims is refused before any memory is taken for it.
  const std::int64_t rowBytes = (width + 7) / 8;
  const std::int64_t left = static_cast<std::int64_t>(data.size() - in.pos);
  if (plain ? width > left / height : rowBytes > left / height)
    return Fail(error, "PBM data ends before its last pixel");
  const std::int64_t limitMb = QImageReader::allocationLimit();
  if (limitMb > 0 && ((rowBytes + 3) / 4 * 4) * height > limitMb * 1024 * 1024)
    return Fail(error, "PBM picture too large");

  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_Mono);
  if (image.isNull()) return Fail(error, "not enough memory for the PBM picture");
  image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});  // PBM: 1 is black
  for (int y = 0; y < image.height(); ++y) {
    uchar* row = image.scanLine(y);
    if (!plain) {
      std::memcpy(row, data.data() + in.pos, static_cast<std::size_t>(rowBytes));
      in.pos += static_cast<std::size_t>(rowBytes);
      continue;
    }
    std::memset(row, 0, static_cast<std::size_t>(rowBytes));
    for (int x = 0; x < image.width(); ++x) {
      const int c = in.GetNonSpace();
      if (c == -1) return Fail(error, "PBM data ends before its last pixel");
      if (c != '0' && c != '1')
        return Fail(error, "PBM raster holds a character other than 0 and 1");
      if (c == '1') row[x >> 3] |= static_cast<uchar>(0x80 >> (x & 7));
    }
  }
  return image;
}

QImage ReadPicture(std::span<const unsigned char> data, std::string& error, const char* format) {
  if (LooksLikePbm(data)) return ReadPbm(data, error);
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data.data()),
                                             static_cast<qsizetype>(data.size()));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, format != nullptr ? QByteArray(format) : QByteArray());
  QImage image = reader.read();
  if (image.isNull()) error = reader.errorString().toStdString();
  return image;
}

}  // namespace pic
