// The UTF-8 decoder: well-formed sequences and the ones it refuses.
#include <string>

#include <gtest/gtest.h>

#include "engine/utf8.h"

namespace emb {
namespace {

TEST(DecodeUtf8, WellFormedSequencesAndTheEdgesOfEachRange) {
  struct Case {
    std::string text;
    char32_t point;
    std::size_t length;  // 0: refused
  } cases[] = {
      {"A", U'A', 1},
      {std::string(1, '\0'), 0, 1},
      {"\x7F", 0x7F, 1},
      {"\xC2\x80", 0x80, 2},
      {"\xC3\xA9.TBF", 0xE9, 2},  // only the first character is read
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEE\x80\x80", 0xE000, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      // Overlong forms.
      {"\xC0\x80", 0, 0},
      {"\xC1\xBF", 0, 0},
      {"\xE0\x9F\xBF", 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, 0},
      // Surrogates, and what lies beyond U+10FFFF.
      {"\xED\xA0\x80", 0, 0},
      {"\xED\xBF\xBF", 0, 0},
      {"\xF4\x90\x80\x80", 0, 0},
      {"\xF5\x80\x80\x80", 0, 0},
      {"\xF8\x88\x80\x80\x80", 0, 0},
      {"\xFF", 0, 0},
      // Cut short: at the end of the text, or by a byte that does not continue it.
      {"\xC3", 0, 0},
      {"\xE2\x82", 0, 0},
      {"\xF0\x9F\x98", 0, 0},
      {"\xE2\x82(", 0, 0},
      {"\xF0\x9F\x98\xC3\xA9", 0, 0},
      // A continuation byte with nothing to continue.
      {"\x80", 0, 0},
      {"\xBF\xBF", 0, 0},
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    const Utf8Char decoded = DecodeUtf8(c.text);
    EXPECT_EQ(decoded.length, c.length) << ::testing::PrintToString(c.text);
    if (c.length != 0) {
      EXPECT_EQ(decoded.point, c.point) << ::testing::PrintToString(c.text);
    }
  }
}

TEST(IsUtf8, OneBadSequenceAnywhereSpoilsTheText) {
  EXPECT_TRUE(IsUtf8(""));
  EXPECT_TRUE(IsUtf8("CAF\xC3\x89 \xE2\x82\xAC \xF0\x9F\x98\x80.TBF"));
  EXPECT_FALSE(IsUtf8("LETTER\xE9.TBF"));    // Windows-1252
  EXPECT_FALSE(IsUtf8("LETTER.TB\xC3"));     // cut short at the end
  EXPECT_FALSE(IsUtf8("\xED\xA0\x80.TBF"));  // a surrogate, as CESU-8 writes one
}

}  // namespace
}  // namespace emb
