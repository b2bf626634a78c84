// Reading pictures: our PBM reader on hand-made bytes, and one small logo in every file format
// it arrives in (tests/tool/pictures, written by netpbm) through the reader and the converter.
#include <gtest/gtest.h>

#include <QImageReader>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "picture/picture.h"

namespace {

using Rows = std::vector<std::string>;  // '#' black, '.' white

// The view borrows the string's bytes, so the string must outlive it. Its length comes from
// size(), so zero bytes inside a raw raster are kept.
std::span<const unsigned char> Span(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Only a grey value of 0 becomes '#'; everything else, mid grey included, reads as '.'. A null
// image has height 0 and gives no rows.
Rows RowsOf(const QImage& image) {
  Rows rows;
  for (int y = 0; y < image.height(); ++y) {
    std::string row;
    for (int x = 0; x < image.width(); ++x) row += qGray(image.pixel(x, y)) == 0 ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// The engine's rows of a one-plane logo, as text.
Rows RowsOf(const emb::LogoBitmap& logo) {
  Rows rows;
  for (int y = 0; y < logo.height; ++y) {
    std::string row;
    for (int x = 0; x < logo.width; ++x) {
      // Rows are found by bytesPerRow, not by the width, because each row may end in pad bytes.
      const unsigned char byte = logo.bits[static_cast<std::size_t>(y) * logo.bytesPerRow + x / 8];
      // The leftmost pixel is the top bit and a set bit is white. For x = 10 this is byte 1
      // shifted right by 5.
      row += (byte >> (7 - x % 8)) & 1 ? '.' : '#';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(ReadPbm, PlainAndRawPicturesOverATableOfSpellings) {
  // The length is given because the raster holds a zero byte, which would end the string early: 8
  // header bytes and 4 of raster. Thirteen pixels take two bytes a row, so the low three bits of
  // 5F and of 07 are padding and must not show up as pixels.
  const std::string raw13("P4\n13 2\n\xA5\x5F\x00\x07", 12);  // padding bits set
  struct Case {
    const char* what;
    std::string bytes;
    Rows rows;
  } cases[] = {
      {"plain, digits packed", "P1\n3 2\n101\n010\n", {"#.#", ".#."}},
      {"plain, digits spaced", "P1 3 2 1 0 1 0 1 0", {"#.#", ".#."}},
      {"plain, rows across lines", "P1\n3 2\n10\n1010\n", {"#.#", ".#."}},
      {"plain, no final newline", "P1\n3 2\n101010", {"#.#", ".#."}},
      {"plain, CR LF and tabs", "P1\r\n3\t2\r\n101\r\n010\r\n", {"#.#", ".#."}},
      {"comments in the header", "P1#c\n# line\n3#w\n#\n 2 #h\n101010", {"#.#", ".#."}},
      {"comments in a plain raster", "P1\n3 2\n1#x\n01 # y\n010\n", {"#.#", ".#."}},
      {"one pixel wide", "P1\n1 3\n101", {"#", ".", "#"}},
      {"nine pixels wide", "P1\n9 1\n100000001", {"#.......#"}},
      {"raw", std::string("P4\n3 2\n\xA0\x40", 10), {"#.#", ".#."}},
      {"raw, odd width, padding ignored", raw13, {"#.#..#.#.#.##", "............."}},
      {"raw, a comment ends the height", std::string("P4 #a\n3 2#b\n\xA0\x40", 14), {"#.#", ".#."}},
      {"raw, raster begins with #", std::string("P4\n8 1\n#", 8), {"..#...##"}},
      {"trailing data ignored", "P1\n2 1\n10\nP1\n2 1\n01\n", {"#."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    const QImage image = pic::ReadPbm(Span(c.bytes), error);
    ASSERT_FALSE(image.isNull()) << error;
    EXPECT_EQ(RowsOf(image), c.rows);
    // PBM stores black as 1 and the engine stores white as 1, so matching the same rows again
    // shows that the converter turned the bits over.
    const emb::LogoBitmap logo = pic::LogoFromImage(image);
    EXPECT_EQ(logo.planes, 1);
    EXPECT_EQ(RowsOf(logo), c.rows);
  }
}

// A refusal needs both signs, a null image and a reason. In the short raw case, 9 by 2 pixels need
// two bytes a row, four in all, and only three follow the header.
TEST(ReadPbm, DamagedPicturesAreRefusedWithAReason) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not PBM", "P2\n1 1\n255\n0\n"},
      {"magic without white space", "P13 1 101"},
      {"no height", "P1\n3\n"},
      {"a letter in the size", "P1\n3x 2\n101010"},
      {"zero width", "P1\n0 2\n"},
      {"zero height", "P4\n8 0\n"},
      {"plain raster too short", "P1\n3 2\n10101"},
      {"plain raster with a stray digit", "P1\n3 2\n102010"},
      {"raw raster too short", std::string("P4\n9 2\n\xFF\x80\x00", 10)},
      {"raw, nothing after the height", "P4\n8 1"},
      {"size beyond 31 bits", "P1\n99999999999 1\n1"},
      {"a huge size claimed by a few bytes", "P4\n2000000000 2000000000\n\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Declared inside the loop so that a reason left by one case cannot satisfy the next.
    std::string error;
    EXPECT_TRUE(pic::ReadPbm(Span(c.bytes), error).isNull());
    EXPECT_FALSE(error.empty());
  }
}

// The fixtures' logo, as make-pictures.sh draws it.
const Rows Logo = {
    "#...................#", ".##..###..#.#..###...", ".#.#.#...#..#..#..#.#",
    ".##..##..####..###..#", ".#.#.#......#..#..#.#", ".##..###....#..###...",
    "##.................##",
};

TEST(PictureFiles, EveryFormatReachesTheEngineExactlyAndGreyIsRefused) {
  // Checked first, so that a missing plugin ends the test with this hint and not with a puzzling
  // failure at the first TIFF file.
  ASSERT_TRUE(QImageReader::supportedImageFormats().contains("tiff"))
      << "TIFF needs qt6-image-formats-plugins (scripts/install-deps.sh)";
  struct Case {
    const char* file;
    bool blackAndWhite;
  } cases[] = {
      {"p1-packed.pbm", true}, {"p1-spaced.pbm", true},  {"p1-comments.pbm", true},
      {"p4.pbm", true},        {"p4-comment.pbm", true}, {"mono.png", true},
      {"mono.bmp", true},      {"mono.gif", true},       {"mono.xbm", true},
      {"g4.tif", true},        {"lzw.tif", true},        {"none.tif", true},
      {"grey.png", false},     {"grey.tif", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::ifstream in(std::string(EMBLAZER_PICTURES) + "/" + c.file, std::ios::binary);
    // Stream buffer iterators copy every byte, white space included. A file that cannot be opened
    // gives an empty string, which the next check catches.
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty());
    std::string error;
    const QImage image = pic::ReadPicture(Span(bytes), error);
    ASSERT_FALSE(image.isNull()) << error;
    const emb::LogoBitmap logo = pic::LogoFromImage(image);
    if (!c.blackAndWhite) {
      // Grey pictures must still be read without error; only the plane count tells them apart, and
      // there are no one-plane rows to compare.
      EXPECT_NE(logo.planes, 1);
      continue;
    }
    // This must stop the test, since RowsOf indexes bits that are filled only for a one-plane
    // logo.
    ASSERT_EQ(logo.planes, 1);
    EXPECT_EQ(RowsOf(logo), Logo);
  }
}

}  // namespace
