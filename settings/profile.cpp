// The profile reader: a WIN.INI-style text of [section] lines and key=value lines, read the
// way Tabulon's own reads see it under Wine, so that both programs take the same values.
//
// Names are compared without regard to case (ASCII), blanks around names and values are
// trimmed (at a value's end also ^Z, \v and \f), ";" starts a comment only at the start of a
// line, and there are no escapes, so a value such as C:\FORMS\ reads as it stands. A NUL byte
// ends its line. Only the first section of a name counts, and within it the first occurrence
// of a key; a "[" line without its "]" is no section line.
#include "settings/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "engine/text.h"
#include "settings/wine_prefix.h"

namespace emb {
namespace {

// More than any real profile; a larger file (or an endless device) is read up to here only.
constexpr std::size_t ProfileReadCap = 64u << 20;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A value's end loses ^Z (an old editor's end-of-file mark), \v and \f with the blanks.
std::string_view TrimValue(std::string_view s) {
  s = Trim(s);
  while (!s.empty() &&
         (IsBlank(s.back()) || s.back() == '\x1A' || s.back() == '\v' || s.back() == '\f'))
    s.remove_suffix(1);
  return s;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 after its mark; a surrogate without its partner becomes U+FFFD, an odd last byte goes.
std::string FromUtf16(std::string_view bytes, bool bigEndian) {
  auto unit = [&](std::size_t i) {
    auto hi = static_cast<unsigned char>(bytes[bigEndian ? i : i + 1]);
    auto lo = static_cast<unsigned char>(bytes[bigEndian ? i + 1 : i]);
    return static_cast<char32_t>(hi << 8 | lo);
  };
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        AppendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, c >= 0xD800 && c < 0xE000 ? 0xFFFD : c);
  }
  return out;
}

}  // namespace

std::string AnsiToUtf8(std::string_view text) {
  // 0x80..0x9F of Windows-1252; the five it leaves open stand for the same code points.
  static constexpr char16_t High[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  std::string out;
  out.reserve(text.size() * 2);
  for (char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    AppendUtf8(out, c >= 0x80 && c < 0xA0 ? High[c - 0x80] : c);
  }
  return out;
}

namespace {

// One pair of matching quotes around a value is not part of it, so forms="My Forms\" works.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Finds the value of `key` in `section`; false when there is none.
bool FindValue(std::string_view text, std::string_view section, std::string_view key,
               std::string_view& value) {
  bool inSection = false;
  while (!text.empty()) {
    std::size_t end = text.find_first_of("\r\n");
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      std::size_t next = end + 1;
      if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
      text.remove_prefix(next);
    }

    line = Trim(line.substr(0, line.find('\0')));
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      if (close == std::string_view::npos) continue;  // unclosed: neither opens nor ends one
      if (inSection) return false;                    // the first such section is over
      inSection = EqualNoCase(Trim(line.substr(1, close - 1)), section);
      continue;
    }
    if (!inSection) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (EqualNoCase(Trim(line.substr(0, equals)), key)) {
      value = Unquote(TrimValue(line.substr(equals + 1)));
      return true;
    }
  }
  return false;
}

// The whole profile, or false when it cannot be opened or read.
bool ReadProfile(const std::string& path, std::string& text) {
  if (path.empty()) return false;
  // O_NONBLOCK so that a pipe nobody writes to cannot hold up the start; once open, reads block
  // again, and such a pipe then simply ends at once. Only regular files and pipes count as a
  // profile (a pipe lets a script hand one over); a device or socket counts as missing.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) ||
      ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  char block[65536];
  while (text.size() < ProfileReadCap) {
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = false;
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (text.size() > ProfileReadCap) text.resize(ProfileReadCap);
  return ok;
}

// A profile that begins with a UTF-16 mark, either byte order.
bool IsUtf16(std::string_view raw) {
  return raw.starts_with("\xFF\xFE") || raw.starts_with("\xFE\xFF");
}

// The text after a text editor's UTF-8 mark, if it has one.
std::string_view WithoutUtf8Mark(std::string_view raw) {
  return raw.starts_with("\xEF\xBB\xBF") ? raw.substr(3) : raw;
}

int CopyOut(std::string_view value, std::string& out, int size) {
  std::size_t room = size > 1 ? static_cast<std::size_t>(size - 1) : 0;
  out.assign(value.substr(0, room));
  return static_cast<int>(out.size());
}

}  // namespace

std::string ProfilePath() {
  const char* own = std::getenv("EMBLAZER_PROFILE");
  if (own && *own) return own;
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config = std::string(xdg) + "/win.ini";
  } else if (std::string home = HomeFolder(); !home.empty()) {
    config = home + "/.config/win.ini";
  }
  struct stat st {};
  if (!config.empty() && ::stat(config.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return config;
  std::string wine = PrefixProfile(DefaultWinePrefix());
  return wine.empty() ? config : wine;
}

std::string ProfileText(std::string_view raw) {
  if (IsUtf16(raw)) return FromUtf16(raw.substr(2), raw.starts_with("\xFE\xFF"));
  return std::string(WithoutUtf8Mark(raw));
}

int ProfileStringFromText(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view fallback, std::string& out, int size) {
  std::string decoded;  // only a UTF-16 profile is copied
  if (IsUtf16(text)) {
    decoded = ProfileText(text);
    text = decoded;
  } else {
    text = WithoutUtf8Mark(text);
  }
  std::string_view value;
  return CopyOut(FindValue(text, section, key, value) ? value : fallback, out, size);
}

int GetProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                     std::string& out, int size) {
  std::string text;
  if (!ReadProfile(ProfilePath(), text)) return CopyOut(fallback, out, size);
  return ProfileStringFromText(text, section, key, fallback, out, size);
}

}  // namespace emb
