// The profile reader: a WIN.INI-style text of [section] lines and key=value lines.
//
// Names are compared without regard to case (ASCII), blanks around names and values are
// trimmed, ";" starts a comment only at the start of a line, and there are no escapes, so a
// value such as C:\FORMS\ reads as it stands. Sections may appear more than once: the key is
// looked for in each of them in file order, and the first occurrence wins.
#include "settings/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

char FoldAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

// One pair of matching quotes around a value is not part of it, so forms="My Forms\" works.
std::string_view Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Finds the value of `key` in `section`; false when there is none.
bool FindValue(std::string_view text, std::string_view section, std::string_view key,
               std::string_view& value) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a text editor's UTF-8 mark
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

    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      name = Trim(name.substr(0, name.find(']')));
      inSection = SameName(name, section);
      continue;
    }
    if (!inSection) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (SameName(Trim(line.substr(0, equals)), key)) {
      value = Unquote(Trim(line.substr(equals + 1)));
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

int CopyOut(std::string_view value, std::string& out, int size) {
  std::size_t room = size > 1 ? static_cast<std::size_t>(size - 1) : 0;
  out.assign(value.substr(0, room));
  return static_cast<int>(out.size());
}

}  // namespace

std::string ProfilePath() {
  const char* own = std::getenv("EMBLAZER_PROFILE");
  if (own && *own) return own;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') return std::string(config) + "/win.ini";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* user = ::getpwuid(::getuid());
    home = user ? user->pw_dir : nullptr;
  }
  if (!home || !*home) return {};
  return std::string(home) + "/.config/win.ini";
}

int ProfileStringFromText(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view fallback, std::string& out, int size) {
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
