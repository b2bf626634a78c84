// Directory listing and selection on a POSIX file system, with DOS listing conventions.
//
// There are no drive letters here, so no drive entries are listed, and a listing path that names a
// drive alone ("c:*.tbf") is not a valid path. A listing path such as C:\FORMS\*.tbf is an ordinary
// relative path and lists only if a directory C: holding FORMS exists.
#include "settings/dirlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

#include "engine/text.h"
#include "engine/utf8.h"
#include "settings/dos_name.h"
#include "settings/posix_handles.h"

namespace emb {
namespace {

unsigned char Fold(char c) { return static_cast<unsigned char>(FoldAscii(c)); }

// The byte length of the character at `i`: a whole UTF-8 sequence when one starts there, else
// one byte, so that "?" stands for one character of a name in the locale's encoding.
std::size_t CharLength(std::string_view s, std::size_t i) {
  const std::size_t length = DecodeUtf8(s.substr(i)).length;
  return length != 0 ? length : 1;
}

bool WildMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n += CharLength(name, n);
    } else if (p < pattern.size() && Fold(pattern[p]) == Fold(name[n])) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      starN += CharLength(name, starN);
      n = starN;
      p = starP;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

enum class Kind { Other, File, Directory };

Kind KindOf(int dirFd, const dirent& e) {
  if (e.d_type == DT_REG) return Kind::File;
  if (e.d_type == DT_DIR) return Kind::Directory;
  if (e.d_type != DT_LNK && e.d_type != DT_UNKNOWN) return Kind::Other;
  struct stat st;  // a link is what it points to; a dangling one is left out
  if (::fstatat(dirFd, e.d_name, &st, 0) != 0) return Kind::Other;
  return S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Directory : Kind::Other;
}

// The folder of the last listing and its identity, for when it is deleted while current.
struct Listed {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};
Listed& LastListed() {
  static Listed listed;
  return listed;
}

// An absolute path with "." and ".." taken out by its text alone.
std::string Lexical(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string out;
  for (std::string_view part : parts) (out += '/') += part;
  return out.empty() ? "/" : out;
}

// When the current directory `here` has been deleted (it has no links left): its path, and
// the nearest folder above it that still exists. Where it was is known from the last listing
// when that listed this very directory, else from $PWD when that names no folder now. Both
// empty while it exists or where it was is not known.
struct Deleted {
  std::string gone, above;
};
Deleted DeletedCurrentDirectory(int here) {
  struct stat st;
  if (here < 0 || ::fstat(here, &st) != 0 || st.st_nlink != 0) return {};
  const Listed& last = LastListed();
  Deleted d;
  if (!last.path.empty() && last.device == st.st_dev && last.inode == st.st_ino) {
    d.gone = last.path;
  } else {
    const char* pwd = std::getenv("PWD");
    struct stat there;
    if (pwd == nullptr || pwd[0] != '/' || ::stat(pwd, &there) == 0) return {};
    d.gone = pwd;
  }
  d.above = d.gone;
  do {
    const std::size_t cut = d.above.find_last_of('/');
    d.above.resize(cut == 0 || cut == std::string::npos ? 1 : cut);
  } while (d.above != "/" && !(::stat(d.above.c_str(), &st) == 0 && S_ISDIR(st.st_mode)));
  return d;
}

}  // namespace

bool DosMatch(std::string_view pattern, std::string_view name) {
  if (WildMatch(pattern, name)) return true;
  // "NAME.*" also matches a name without any extension, as "*.*" matches every name.
  return pattern.size() >= 2 && pattern.ends_with(".*") &&
         WildMatch(pattern.substr(0, pattern.size() - 2), name);
}

bool ListOrderLess(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = Fold(a[i]), y = Fold(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

bool ListDirectory(std::string_view listPath, unsigned flags, DirListing& out,
                   ListingWatch* watch) {
  if (listPath.find('\0') != std::string_view::npos) return false;  // no file has such a name

  std::size_t cut = listPath.find_last_of("\\/");
  std::string directory = ".";
  std::string_view pattern = listPath;
  if (cut == std::string_view::npos) {
    if (StartsWithDrive(listPath)) return false;  // a drive alone
  } else {
    directory.assign(listPath.substr(0, cut + 1));
    std::replace(directory.begin(), directory.end(), '\\', '/');
    pattern = listPath.substr(cut + 1);
  }
  if (pattern.empty()) pattern = "*.*";

  UniqueFd here(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  // Relative to a current directory that has been deleted: taken from where it was, so that
  // [..] still leads out; the directory itself gives way to the nearest folder above it.
  Deleted deleted;
  if (directory.front() != '/') deleted = DeletedCurrentDirectory(here.get());
  if (!deleted.gone.empty()) {
    directory = Lexical(deleted.gone + "/" + directory);
    if (directory == deleted.gone)
      directory = deleted.above;
    else
      deleted.gone.clear();  // another folder named from there: listed as asked, or no path
  }
  UniqueDir dir(::opendir(directory.c_str()));
  if (!dir) return false;
  int dirFd = ::dirfd(dir.get());

  std::vector<std::string> entries;
  for (;;) {
    if (watch != nullptr) {
      if (watch->stop.load(std::memory_order_relaxed)) return false;
      watch->read.fetch_add(1, std::memory_order_relaxed);
    }
    errno = 0;
    const dirent* e = ::readdir(dir.get());
    if (!e) {
      if (errno != 0) return false;
      break;
    }
    std::string_view name = e->d_name;
    if (name.empty() || name.front() == '.') continue;  // hidden, and "." and ".."
    Kind kind = KindOf(dirFd, *e);
    if (kind == Kind::Directory && (flags & ListDirectories))
      entries.push_back(DirectoryEntry(name));
    else if (kind == Kind::File && DosMatch(pattern, name))
      entries.push_back(FileEntry(name));
  }

  if (watch != nullptr && watch->stop.load()) return false;
  if (::fchdir(dirFd) != 0) return false;
  std::string cwd = CurrentDirectory();
  if (cwd.empty()) {  // the directory went away under us: go back to where we were
    [[maybe_unused]] int back = here.get() >= 0 ? ::fchdir(here.get()) : -1;
    return false;
  }

  struct stat listed;
  if (::fstat(dirFd, &listed) == 0) LastListed() = {cwd, listed.st_dev, listed.st_ino};
  out.path = std::move(cwd);
  out.gone = std::move(deleted.gone);
  if ((flags & ListDirectories) && out.path != "/") entries.push_back(ParentEntry);
  std::sort(entries.begin(), entries.end(), ListOrderLess);
  out.entries = std::move(entries);
  return true;
}

}  // namespace emb
