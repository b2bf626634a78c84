// Wine prefixes and their drive map, and DOS paths resolved through it.
//
// Every folder is walked from its root by descriptors opened O_PATH, so a folder that can be
// searched but not read is still passed through; a folder is read only when a name is not
// there as written and has to be looked for without regard to case.
#include "settings/wine_prefix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "engine/text.h"
#include "engine/utf8.h"
#include "settings/dos_name.h"
#include "settings/posix_handles.h"
#include "settings/profile.h"

namespace emb {

namespace {

// The character of a UTF-8 name at `i`, moving `i` past it. A byte that begins no valid
// sequence stands for itself, above every code point, so that it only ever equals itself.
char32_t NextChar(std::string_view s, std::size_t& i) {
  const Utf8Char c = DecodeUtf8(s.substr(i));
  if (c.length == 0) return 0x110000 + static_cast<unsigned char>(s[i++]);
  i += c.length;
  return c.point;
}

// The capital of a letter of the Latin, Greek and Cyrillic alphabets (one to one, as a
// file-name comparison takes them; so "ß" has none); any other character as it is.
char32_t UpperChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  const bool oddSmall =
      (c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177);
  const bool evenSmall = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
  if ((oddSmall && c % 2 == 1) || (evenSmall && c % 2 == 0)) return c - 1;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3C2) return 0x3A3;  // final sigma
  if (c >= 0x3B1 && c <= 0x3CB) return c - 0x20;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

// Whether two file names are the same without regard to case, as Wine compares them (device
// names, all ASCII, go by EqualNoCase).
bool SameFileName(std::string_view a, std::string_view b) {
  std::size_t i = 0, k = 0;
  while (i < a.size() && k < b.size())
    if (UpperChar(NextChar(a, i)) != UpperChar(NextChar(b, k))) return false;
  return i == a.size() && k == b.size();
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int FromErrno(int error) {
  switch (error) {
    case ENOENT:
      return DosPathMissing;
    case ENOTDIR:
      return DosPathNotFolder;
    case ELOOP:
      return DosPathLoop;
    default:
      return DosPathUnreadable;
  }
}

// The entry of folder `dirFd` that `wanted` names: `wanted` itself when it is there, else the
// first entry, in the folder's own order, equal to it without regard to case.
int FindEntryAsWritten(int dirFd, const std::string& wanted, std::string& found) {
  struct stat st {};
  if (::fstatat(dirFd, wanted.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    found = wanted;
    return DosPathOk;
  }
  if (errno != ENOENT) return FromErrno(errno);
  int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return DosPathUnreadable;
  UniqueDir dir(::fdopendir(listFd));
  if (!dir) {
    ::close(listFd);
    return DosPathUnreadable;
  }
  for (;;) {
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) return errno != 0 ? DosPathUnreadable : DosPathMissing;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (SameFileName(name, wanted)) {
      found.assign(name);
      return DosPathOk;
    }
  }
}

// The same, and for a name that is no UTF-8, such as one Tabulon saved in its 8-bit character
// set, then the name Wine makes of it.
int FindEntry(int dirFd, const std::string& wanted, std::string& found) {
  int result = FindEntryAsWritten(dirFd, wanted, found);
  if (result != DosPathMissing || IsUtf8(wanted)) return result;
  return FindEntryAsWritten(dirFd, AnsiToUtf8(wanted), found);
}

// Walks `names` down from `root`, replacing each by the name found on disk. Every one must be
// a folder.
int WalkFolders(const std::string& root, std::vector<std::string>& names) {
  UniqueFd at(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (at.get() < 0) return FromErrno(errno);
  for (std::string& name : names) {
    std::string found;
    if (int result = FindEntry(at.get(), name, found); result != DosPathOk) return result;
    int next = ::openat(at.get(), found.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) return FromErrno(errno);
    at.reset(next);
    name = std::move(found);
  }
  return DosPathOk;
}

std::string JoinHost(const std::string& root, const std::vector<std::string>& names) {
  std::string path = root;
  for (const std::string& name : names) {
    if (path.empty() || path.back() != '/') path += '/';
    path += name;
  }
  return path;
}

bool IsDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"})
    if (EqualNoCase(base, device)) return true;
  return base.size() == 4 &&
         (EqualNoCase(base.substr(0, 3), "COM") || EqualNoCase(base.substr(0, 3), "LPT")) &&
         base[3] >= '1' && base[3] <= '9';
}

}  // namespace

std::string DefaultWinePrefix() {
  const char* own = std::getenv("WINEPREFIX");
  if (own && own[0] == '/') return own;
  std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.wine";
}

std::string PrefixProfile(const std::string& prefix) {
  if (prefix.empty()) return {};
  std::vector<std::string> names{"windows"};
  std::string driveC = prefix + "/drive_c";
  if (WalkFolders(driveC, names) != DosPathOk) return {};
  std::string folder = JoinHost(driveC, names);
  UniqueFd at(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string found;
  if (at.get() < 0 || FindEntry(at.get(), "win.ini", found) != DosPathOk) return {};
  std::string path = folder + "/" + found;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? path : std::string();
}

std::string PrefixOfProfile(const std::string& profilePath) {
  if (profilePath.empty()) return {};
  std::string path = profilePath;
  if (path.front() != '/') {
    const std::string cwd = CurrentDirectory();
    if (cwd.empty()) return {};
    path = cwd + "/" + path;
  }
  // The real folder of the profile, so that a link to a prefix's win.ini finds the prefix.
  std::size_t cut = path.rfind('/');
  std::string folder = cut == 0 ? "/" : path.substr(0, cut);
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string resolved = real;
    std::free(real);
    cut = resolved.rfind('/');
    folder = cut == 0 ? "/" : resolved.substr(0, cut);
  } else if (char* realFolder = ::realpath(folder.c_str(), nullptr)) {
    folder = realFolder;
    std::free(realFolder);
  }
  for (;;) {
    if (IsFolder(JoinHost(folder, {"dosdevices"}))) return folder;
    if (folder == "/" || folder.empty()) return {};
    cut = folder.rfind('/');
    folder = cut == 0 || cut == std::string::npos ? "/" : folder.substr(0, cut);
  }
}

std::string DriveRoot(const DriveMap& map, char letter) {
  return map.prefix + "/dosdevices/" + LowerAscii(letter) + ":";
}

std::vector<char> MappedDrives(const DriveMap& map) {
  std::vector<char> letters;
  if (map.prefix.empty()) return letters;
  for (char letter = 'a'; letter <= 'z'; ++letter)
    if (IsFolder(DriveRoot(map, letter))) letters.push_back(letter);
  return letters;
}

bool DosNameAllowed(std::string_view name) {
  if (name == "." || name == "..") return true;
  if (name.empty() || name.back() == '.' || name.back() == ' ') return false;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) return false;
  }
  return !IsDeviceName(name);
}

int ResolveDosPath(const DriveMap& map, std::string_view path, DosFolder& out) {
  std::string_view rest = path;
  char drive = map.drive;
  bool letterGiven = StartsWithDrive(rest);
  if (letterGiven) {
    drive = FoldAscii(rest[0]);
    rest.remove_prefix(2);
  }
  bool rooted = !rest.empty() && IsPathSeparator(rest[0]);
  if (rooted && !letterGiven && rest.size() >= 2 && IsPathSeparator(rest[1]))
    return DosPathBadName;  // \\server\share: no network here

  DosFolder folder;
  folder.drive = drive;
  std::string root = "/";
  if (drive != 0) {
    if (map.prefix.empty()) return DosPathNoDrive;
    root = DriveRoot(map, drive);
    if (!IsFolder(root)) return DosPathNoDrive;
    if (!rooted) folder.names = map.current[drive - 'A'];
  } else if (!rooted) {
    const std::string cwd = CurrentDirectory();
    if (cwd.empty()) return DosPathUnreadable;
    for (std::string_view here = cwd; !here.empty();) {
      std::size_t end = here.find('/');
      if (end != 0) folder.names.emplace_back(here.substr(0, end));
      here.remove_prefix(end == std::string_view::npos ? here.size() : end + 1);
    }
  }

  // "." and ".." go first, as DOS takes them, without looking at the disk.
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !IsPathSeparator(rest[end])) ++end;
    std::string_view name = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!folder.names.empty()) folder.names.pop_back();
      continue;
    }
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    if (!DosNameAllowed(name)) return DosPathBadName;
    folder.names.emplace_back(name);
  }

  if (int result = WalkFolders(root, folder.names); result != DosPathOk) return result;
  folder.host = JoinHost(root, folder.names);
  out = std::move(folder);
  return DosPathOk;
}

void EnterDosFolder(DriveMap& map, const DosFolder& folder) {
  map.drive = folder.drive;
  if (folder.drive >= 'A' && folder.drive <= 'Z') map.current[folder.drive - 'A'] = folder.names;
}

std::string DosForm(const DosFolder& folder) {
  if (folder.drive == 0) return folder.host;
  std::string text(1, folder.drive);
  text += ":\\";
  for (std::size_t i = 0; i < folder.names.size(); ++i) {
    if (i > 0) text += '\\';
    text += folder.names[i];
  }
  return text;
}

}  // namespace emb
