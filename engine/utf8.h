// UTF-8 as the names on disk spell it: the one rule for what counts as a character.
#pragma once

#include <cstddef>
#include <string_view>

namespace emb {

// A character at the start of a text: its code point and its length in bytes.
struct Utf8Char {
  char32_t point = 0;
  std::size_t length = 0;  // 0: the text does not start with a well-formed sequence
};

// The well-formed UTF-8 sequence at the start of `text`. Strict: the shortest form only, no
// surrogates, nothing beyond U+10FFFF, no sequence cut short. Length 0 for an empty text.
Utf8Char DecodeUtf8(std::string_view text);

// True when the whole text is well-formed UTF-8.
bool IsUtf8(std::string_view text);

}  // namespace emb
