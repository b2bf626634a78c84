// DOS path names as the profile and the lists spell them: separators and drive letters.
#pragma once

#include <string_view>

namespace emb {

constexpr bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A DOS path's separators: the backslash, and the slash that DOS accepts as well.
constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }

// A path that begins with a drive, "x:".
constexpr bool StartsWithDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' && IsAsciiLetter(path[0]);
}

}  // namespace emb
