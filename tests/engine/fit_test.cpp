// Fitting the picture to a logo area: the rule's cases, a property test against the pixel
// rule, the black-and-white check and refused memory.
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/fit.h"
#include "tests/support/engine_faults.h"
#include "tests/support/fit_reference.h"
#include "form_files.h"

namespace emb::test {
namespace {

// Byte j of slot row k as a case expects it; NumberedPicture's byte j of row k is k*16 + j + 1.
using ExpectedByte = std::function<int(int k, int j)>;

// The numbers stay below 256 in the table that follows, the largest being Pic(9, 2) = 147, so the
// int compares directly with the unsigned byte FitLogo wrote.
int Pic(int k, int j) { return k * 16 + j + 1; }

// Each case gives the size of the picture and of the area, the outcome, and a function for the
// byte expected at row k, column j. The loop checks outcome and size first, since the byte
// comparison reads B * H bytes from the image.
TEST(FitLogo, PlacesTopLeftPadsWhiteAndClipsInWholeBytes) {
  struct Case {
    const char* label;
    int width, height, B, H;
    OutcomeCode code;
    ExpectedByte byte;
  } cases[] = {
      {"20 x 10 into W = 32, H = 16", 20, 10, 4, 16, LogoPasted,
       [](int k, int j) {
         // 20 pixels fill two bytes and the upper four bits of a third, so the low four bits must
         // turn white: in row 1 the byte 19 (0x13) becomes 0x1F. Column 3 and rows 10 to 15 lie
         // outside the picture.
         return k >= 10 || j == 3 ? 0xFF : j == 2 ? Pic(k, 2) | 0x0F : Pic(k, j);
       }},
      {"16 wide: the last byte unmasked", 16, 3, 3, 3, LogoPasted,
       [](int k, int j) { return j == 2 ? 0xFF : Pic(k, j); }},
      {"20 wide into B = 3: pixels beyond W = 17 still written", 20, 2, 3, 2, LogoPasted,
       [](int k, int j) { return j == 2 ? Pic(k, 2) | 0x0F : Pic(k, j); }},
      {"40 wide into B = 5: the sixth source byte skipped", 40, 4, 5, 4, LogoPasted,
       [](int k, int j) { return Pic(k, j); }},
      {"40 wide into B = 3: rows read 6 apart", 40, 4, 3, 4, ClippedRight,
       [](int k, int j) { return Pic(k, j); }},
      {"taller: exactly H rows, no white row", 8, 20, 2, 5, ClippedBottom,
       [](int k, int j) { return j == 1 ? 0xFF : Pic(k, j); }},
      {"taller and wider", 24, 9, 2, 7, ClippedRightAndBottom,
       [](int k, int j) { return Pic(k, j); }},
      {"0 wide: every row white", 0, 4, 3, 5, LogoPasted, [](int, int) { return 0xFF; }},
      {"0 high: every row white", 16, 0, 2, 3, LogoPasted, [](int, int) { return 0xFF; }},
      {"1 wide: seven pixels whitened", 1, 2, 1, 2, LogoPasted,
       [](int k, int) { return Pic(k, 0) | 0x7F; }},
      {"area without rows", 16, 2, 2, 0, ClippedBottom, nullptr},
      {"area without columns", 16, 2, 0, 2, ClippedRight, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    SlotImage image;
    ASSERT_EQ(FitLogo(c.B, c.H, NumberedPicture(c.width, c.height), image), c.code);
    // This holds for the two areas of zero bytes as well: an empty image still counts as had.
    ASSERT_TRUE(image.bytes.ok());
    ASSERT_EQ(image.bytes.size(), static_cast<std::size_t>(c.B) * c.H);
    // With B or H at 0 the inner body never runs, so the empty functions of the last two cases are
    // not called; calling one would throw.
    for (int k = 0; k < c.H; ++k)
      for (int j = 0; j < c.B; ++j)
        ASSERT_EQ(image.bytes.data()[k * c.B + j], c.byte(k, j)) << "row " << k << " byte " << j;
  }
}

TEST(FitLogo, BitsThePictureDoesNotHoldReadAsBlack) {
  LogoBitmap logo = NumberedPicture(24, 3);  // rows of 4 bytes
  logo.bits.resize(6);                       // row 0 whole, row 1 half
  SlotImage image;
  ASSERT_EQ(FitLogo(4, 3, logo, image), LogoPasted);
  // Row 1 starts at offset 4, so only 17 and 18 remain of it and its third byte reads 0. Column 3
  // is right of the 24 pixels and stays white even in row 2, of which no bit is held.
  Bytes expected = {1, 2, 3, 0xFF, 17, 18, 0, 0xFF, 0, 0, 0, 0xFF};
  EXPECT_EQ(ImageBytes(image), expected);
}

TEST(FitLogo, RowsFollowTheWidthNotThePlatformRowLength) {
  LogoBitmap logo = NumberedPicture(16, 3);
  logo.bytesPerRow = 8;  // not what the width says: it must not change the stride
  SlotImage image;
  ASSERT_EQ(FitLogo(2, 3, logo, image), LogoPasted);
  // With a stride of 8, row 1 would start past the 6 bytes held and come out as zeros instead of
  // 17, 18.
  EXPECT_EQ(ImageBytes(image), (Bytes{1, 2, 17, 18, 33, 34}));
}

TEST(FitLogo, AgreesWithThePixelRuleOnRandomPicturesAndAreas) {
  // The fixed seed repeats the same cases on each run with the same standard library, so a
  // reported case number can be found again.
  std::mt19937 random(20240611);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int n = 0; n < 4000; ++n) {
    LogoBitmap logo;
    logo.width = pick(0, 41);
    logo.height = pick(0, 12);
    logo.bytesPerRow = EvenRowBytes(logo.width);
    logo.planes = 1;
    logo.bits.resize(static_cast<std::size_t>(logo.bytesPerRow) * logo.height);
    // Random bits also land beyond the width and in the padding byte, so a row copied without
    // whitening its tail shows up.
    for (auto& b : logo.bits) b = static_cast<unsigned char>(pick(0, 255));
    // About one picture in four is cut to a random length, possibly 0, to reach the rule that bits
    // not held are black.
    if (pick(0, 3) == 0) logo.bits.resize(pick(0, static_cast<int>(logo.bits.size())));
    int B = pick(0, 7), H = pick(0, 14);

    Fitted expected = ReferenceFit(B, H, logo);
    SlotImage image;
    OutcomeCode code = FitLogo(B, H, logo, image);
    ASSERT_EQ(code, expected.code) << "case " << n << ": picture " << logo.width << " x "
                                   << logo.height << " into B = " << B << ", H = " << H;
    ASSERT_TRUE(ImageBytes(image) == expected.image)
        << "case " << n << ": picture " << logo.width << " x " << logo.height << " ("
        << logo.bits.size() << " bytes) into B = " << B << ", H = " << H;
  }
}

// Shared by RecordAlert and the test below, which empties it before each case so that counts do
// not carry over.
std::vector<std::string> alerts;
void RecordAlert(void*, const char* text) { alerts.emplace_back(text); }

TEST(FitLogo, PictureNotBlackAndWhiteOrNotHadFitsNothing) {
  EXPECT_STREQ(NotMonochromeText, "Logo must be black and white only");
  // Plane count 0: the picture could not be converted for lack of memory, which is no reason
  // to tell the user the picture has colours.
  struct Case {
    int planes;
    OutcomeCode code;
    std::size_t alerts;
  } cases[] = {
      {4, NotMonochrome, 1}, {3, NotMonochrome, 1}, {-1, NotMonochrome, 1}, {0, OutOfMemory, 0}};
  LogoBitmap colour = NumberedPicture(16, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.planes);
    colour.planes = c.planes;
    alerts.clear();
    SetMonochromeAlert(RecordAlert);
    faults::EngineFaults counting;
    SlotImage image;
    EXPECT_EQ(FitLogo(2, 4, colour, image), c.code);
    EXPECT_FALSE(image.bytes.ok());
    // The plane count is judged before memory is asked for.
    EXPECT_EQ(counting.Calls(faults::Kind::Take), 0);
    EXPECT_EQ(alerts, std::vector<std::string>(c.alerts, NotMonochromeText));
    // Only EXPECT checks precede this in the loop, so it is reached even after a mismatch and no
    // later test finds the routine still set.
    SetMonochromeAlert(nullptr);
    EXPECT_EQ(FitLogo(2, 4, colour, image), c.code);  // no routine: nothing shown
    EXPECT_EQ(alerts.size(), c.alerts);
  }
}

TEST(FitLogo, RefusedImageMemoryIsOutOfMemory) {
  faults::EngineFaults faults;
  faults.FailNth(faults::Kind::Take, 1);
  SlotImage image;
  EXPECT_EQ(FitLogo(4, 16, NumberedPicture(20, 10), image), OutOfMemory);
  EXPECT_FALSE(image.bytes.ok());
  // Shows that the outcome came from the refused request; the same sizes give LogoPasted when
  // memory is granted.
  EXPECT_EQ(faults.Injected(), 1);
  EXPECT_EQ(faults.BlocksHeld(), 0);
}

}  // namespace
}  // namespace emb::test
