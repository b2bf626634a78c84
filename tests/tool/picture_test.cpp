// The picture converter on small images built here, drawn as text: '#' black, '.' white,
// 't' fully transparent, 'g' grey, 'r' red, 'p' black at half alpha.
#include <gtest/gtest.h>

#include <QImage>
#include <random>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace {

using Picture = std::vector<std::string>;

QRgb ColourOf(char c) {
  switch (c) {
    case '#':
      return qRgba(0, 0, 0, 255);
    case '.':
      return qRgba(255, 255, 255, 255);
    case 't':
      return qRgba(0, 0, 0, 0);
    case 'g':
      return qRgba(128, 128, 128, 255);
    case 'r':
      return qRgba(255, 0, 0, 255);
    case 'p':
      return qRgba(0, 0, 0, 128);
  }
  ADD_FAILURE() << "bad picture character " << c;
  return 0;
}

QImage Argb(const Picture& rows, QImage::Format format = QImage::Format_ARGB32) {
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()),
               QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, ColourOf(rows[y][x]));
  return format == QImage::Format_ARGB32 ? image : image.convertToFormat(format);
}

// A one-bit or indexed image with the given colour table; each character is its index digit.
// Written into the scan lines, so an index may lie beyond the table.
QImage Indexed(const Picture& rows, QImage::Format format, const QList<QRgb>& table) {
  QImage image(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), format);
  image.setColorTable(table);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const int index = rows[y][x] - '0';
      if (format == QImage::Format_Indexed8)
        image.scanLine(y)[x] = static_cast<uchar>(index);
      else
        image.setPixel(x, y, static_cast<unsigned>(index));
    }
  return image;
}

// The picture as index digits, black at the given index of a two-entry table.
Picture Digits(const Picture& rows, int blackIndex) {
  Picture digits = rows;
  for (std::string& row : digits)
    for (char& c : row) c = static_cast<char>('0' + ((c == '#') == (blackIndex == 1)));
  return digits;
}

// The expected bits, stated pixel by pixel: rows padded to an even byte count, white = 1.
std::vector<unsigned char> BitsOf(const Picture& rows, const std::string& white) {
  const std::size_t rowBytes = (rows[0].size() + 15) / 16 * 2;
  std::vector<unsigned char> bits(rowBytes * rows.size(), 0);
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < rows[y].size(); ++x)
      if (white.find(rows[y][x]) != std::string::npos)
        bits[y * rowBytes + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  return bits;
}

const QRgb BlackRgb = qRgb(0, 0, 0), WhiteRgb = qRgb(255, 255, 255), GreyRgb = qRgb(90, 90, 90);

// 17 wide: three bytes of pixels, padded to four.
const Picture Shape = {
    "#.#..##...###.##.",
    ".................",
    "#################",
};
const Picture ShapeTransparent = {
    "#t#..##tt.###.##.",
    "ttttttttttttttttt",
    "#################",
};

struct Case {
  const char* name;
  QImage image;
  int planes;
  std::vector<unsigned char> bits;  // when planes is 1
};

TEST(LogoFromImage, PlanesAndBitsOverATableOfPictures) {
  const Picture digits0 = Digits(Shape, 0), digits1 = Digits(Shape, 1);
  const auto expected = BitsOf(Shape, ".");
  const Case cases[] = {
      {"mono, black at index 0", Indexed(digits0, QImage::Format_Mono, {BlackRgb, WhiteRgb}), 1,
       expected},
      {"mono, black at index 1", Indexed(digits1, QImage::Format_Mono, {WhiteRgb, BlackRgb}), 1,
       expected},
      {"mono LSB, black at index 1", Indexed(digits1, QImage::Format_MonoLSB, {WhiteRgb, BlackRgb}),
       1, expected},
      {"mono, grey entry not used",
       Indexed({"00000000000000000", "00000000000000000", "00000000000000000"}, QImage::Format_Mono,
               {BlackRgb, GreyRgb}),
       1, std::vector<unsigned char>(12, 0)},
      {"mono, grey entry used", Indexed(digits0, QImage::Format_Mono, {BlackRgb, GreyRgb}), 3, {}},
      {"mono, half-transparent entry used",
       Indexed(digits0, QImage::Format_Mono, {BlackRgb, qRgba(255, 255, 255, 100)}),
       4,
       {}},
      {"indexed, unused grey entry",
       Indexed(digits0, QImage::Format_Indexed8, {BlackRgb, WhiteRgb, GreyRgb}), 1, expected},
      {"indexed, grey entry used",
       Indexed({"01210", "00000"}, QImage::Format_Indexed8, {BlackRgb, WhiteRgb, GreyRgb}),
       3,
       {}},
      {"indexed, transparent entry is paper",
       Indexed(digits1, QImage::Format_Indexed8, {qRgba(0, 0, 0, 0), BlackRgb}), 1, expected},
      {"ARGB32 pure black and white", Argb(Shape), 1, expected},
      {"ARGB32 transparent is white", Argb(ShapeTransparent), 1, expected},
      {"premultiplied, transparent is white",
       Argb(ShapeTransparent, QImage::Format_ARGB32_Premultiplied), 1, expected},
      {"RGB32", Argb(Shape, QImage::Format_RGB32), 1, expected},
      {"RGB888 by conversion", Argb(Shape, QImage::Format_RGB888), 1, expected},
      {"greyscale 8 by conversion", Argb(Shape, QImage::Format_Grayscale8), 1, expected},
      {"one grey pixel", Argb({"#.#..", ".g...", "....."}), 3, {}},
      {"one red pixel", Argb({"#.#..", ".....", "....r"}), 3, {}},
      {"one partly transparent pixel", Argb({"#.#..", "...p.", "....."}), 4, {}},
      {"grey first, partial later", Argb({"g....", ".....", "....p"}), 4, {}},
      {"premultiplied, partial", Argb({"p"}, QImage::Format_ARGB32_Premultiplied), 4, {}},
      {"greyscale 8, grey", Argb({"#g."}, QImage::Format_Grayscale8), 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const emb::LogoBitmap logo = pic::LogoFromImage(c.image);
    EXPECT_EQ(logo.width, c.image.width());
    EXPECT_EQ(logo.height, c.image.height());
    EXPECT_EQ(logo.bytesPerRow, (c.image.width() + 15) / 16 * 2);
    EXPECT_EQ(logo.planes, c.planes);
    EXPECT_EQ(logo.bits, c.bits);
  }
}

TEST(LogoFromImage, DeepPicturesAreJudgedAtTheirOwnPrecision) {
  QImage nearWhite(2, 1, QImage::Format_RGBA64);
  nearWhite.setPixelColor(0, 0, QColor::fromRgba64(0xffff, 0xffff, 0xffff, 0xffff));
  nearWhite.setPixelColor(1, 0, QColor::fromRgba64(0xfffe, 0xfffe, 0xfffe, 0xffff));
  EXPECT_EQ(pic::LogoFromImage(nearWhite).planes, 3);
  nearWhite.setPixelColor(1, 0, QColor::fromRgba64(0, 0, 0, 0xffff));
  const emb::LogoBitmap logo = pic::LogoFromImage(nearWhite);
  EXPECT_EQ(logo.planes, 1);
  EXPECT_EQ(logo.bits, (std::vector<unsigned char>{0x80, 0x00}));
}

// A 16-bit pixel whose high byte is zero is not black: a converter that kept only the high byte
// of each channel, or took a 16-bit word for an 8-bit value, would call these pictures black and
// white.
TEST(LogoFromImage, SixteenBitPixelsWithAZeroHighByteAreNotBlack) {
  const QImage::Format formats[] = {QImage::Format_Grayscale16, QImage::Format_RGB16};
  for (QImage::Format format : formats) {
    SCOPED_TRACE(format);
    QImage image(3, 1, format);
    ASSERT_EQ(image.depth(), 16);
    auto* pixels = reinterpret_cast<quint16*>(image.scanLine(0));
    pixels[0] = 0x0000;  // black
    pixels[1] = 0xFFFF;  // white
    pixels[2] = 0x00FF;  // near black in grey, a blue in 5-6-5
    EXPECT_EQ(pic::LogoFromImage(image).planes, 3);
    pixels[2] = 0x0000;
    const emb::LogoBitmap logo = pic::LogoFromImage(image);
    EXPECT_EQ(logo.planes, 1);
    EXPECT_EQ(logo.bits, (std::vector<unsigned char>{0x40, 0x00}));
  }
}

TEST(LogoFromImage, RowLengthsAndPaddingForEveryWidthAroundAByte) {
  for (int width : {1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 33}) {
    SCOPED_TRACE(width);
    Picture white(3, std::string(width, '.'));
    white[1][width - 1] = '#';
    const emb::LogoBitmap logo = pic::LogoFromImage(Argb(white));
    EXPECT_EQ(logo.bytesPerRow % 2, 0);
    EXPECT_EQ(logo.bytesPerRow, ((width + 7) / 8 + 1) / 2 * 2);
    EXPECT_EQ(logo.bits, BitsOf(white, "."));  // bits beyond the width and pad bytes are 0
  }
}

TEST(LogoFromImage, NullPictureIsEmptyAndBlackAndWhite) {
  for (const QImage& image : {QImage(), QImage(0, 0, QImage::Format_Mono)}) {
    const emb::LogoBitmap logo = pic::LogoFromImage(image);
    EXPECT_EQ(logo.width, 0);
    EXPECT_EQ(logo.height, 0);
    EXPECT_EQ(logo.bytesPerRow, 0);
    EXPECT_EQ(logo.planes, 1);
    EXPECT_TRUE(logo.bits.empty());
  }
}

// The fast paths for one-bit and indexed images must read them as Qt draws them, whatever the
// colour table: short or empty tables, black and white at any index, grey, transparency.
TEST(LogoFromImage, IndexedPathsAgreeWithQtsOwnDrawingOnRandomPictures) {
  std::mt19937 random(20240611);
  const QRgb palette[] = {BlackRgb, WhiteRgb, GreyRgb, qRgba(0, 0, 0, 0), qRgba(9, 9, 9, 40)};
  const QImage::Format formats[] = {QImage::Format_Mono, QImage::Format_MonoLSB,
                                    QImage::Format_Indexed8};
  for (int round = 0; round < 600; ++round) {
    const QImage::Format format = formats[round % 3];
    const int width = 1 + static_cast<int>(random() % 40), height = 1 + random() % 5;
    const bool bw = random() % 3 != 0;  // mostly tables that can pass
    QList<QRgb> table;
    const int entries = static_cast<int>(random() % (format == QImage::Format_Indexed8 ? 6 : 3));
    for (int i = 0; i < entries; ++i) table << palette[random() % (bw ? 2 : 5)];
    if (bw && random() % 4 == 0) table << qRgba(0, 0, 0, 0);
    QImage image(width, height, format);
    image.setColorTable(table);
    // Indexed: the entries and one index beyond the table; without a table the grey ramp.
    const int ramp[] = {0, 255, 7};
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const bool vary = random() % 2 != 0;
        if (format != QImage::Format_Indexed8)
          image.setPixel(x, y, vary ? random() % 2 : 0);
        else if (entries == 0)
          image.scanLine(y)[x] = static_cast<uchar>(ramp[vary ? random() % 3 : 0]);
        else
          image.scanLine(y)[x] = static_cast<uchar>(vary ? random() % (entries + 1) : 0);
      }
    SCOPED_TRACE(testing::Message() << "round " << round << " format " << format);
    const emb::LogoBitmap fast = pic::LogoFromImage(image);
    const emb::LogoBitmap drawn = pic::LogoFromImage(image.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(fast.planes, drawn.planes);
    EXPECT_EQ(fast.bits, drawn.bits);
  }
}

TEST(ImageFromBits, ReproducesThePictureWithWhitePadding) {
  const QImage picture = Argb(Shape);
  const emb::LogoBitmap logo = pic::LogoFromImage(picture);
  const QImage image = pic::ImageFromBits(logo.bits, logo.width, logo.height, logo.bytesPerRow);
  ASSERT_EQ(image.size(), picture.size());
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      EXPECT_EQ(image.pixel(x, y), picture.pixel(x, y)) << x << "," << y;
  // Within the last byte the 7 bits right of the 17 pixels are white (1); the 4th byte of each
  // row is not copied.
  EXPECT_EQ(image.constScanLine(0)[2] & 0x7f, 0x7f);

  // Rows may be longer than the width needs (odd slot rows shown a byte short).
  const std::vector<unsigned char> slot = {0x0f, 0xf0, 0xaa, 0x00, 0xff, 0x55};
  const QImage shortRows = pic::ImageFromBits(slot, 16, 2, 3);
  ASSERT_EQ(shortRows.size(), QSize(16, 2));
  EXPECT_EQ(shortRows.pixelIndex(0, 0), 0);
  EXPECT_EQ(shortRows.pixelIndex(4, 0), 1);
  EXPECT_EQ(shortRows.pixelIndex(0, 1), 0);
  EXPECT_EQ(shortRows.pixelIndex(15, 1), 1);
  EXPECT_EQ(shortRows.pixel(4, 0), WhiteRgb);

  EXPECT_TRUE(pic::ImageFromBits(slot, 0, 2, 3).isNull());
  EXPECT_TRUE(pic::ImageFromBits(slot, 25, 2, 3).isNull());  // rows too short for the width
  EXPECT_TRUE(pic::ImageFromBits(slot, 16, 3, 3).isNull());  // fewer bytes than rows
}

}  // namespace
