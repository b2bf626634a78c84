// File access through a replaceable table of POSIX calls.
#include "engine/fileio.h"

#include "engine/batch_lock.h"
#include "engine/fit.h"
#include "engine/memory.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace emb {

namespace {

constexpr int MaxLinks = 40;  // as many as the kernel follows in one name

// Follows the final links of `path` where the kernel's rule for shared folders would: a link
// owned by the user or by the owner of the folder holding it. Anyone who may write a folder
// may plant a link in it, and a paste through that would write wherever it points. Each link
// of a chain is checked in turn; `path` becomes the name it leads to, to be opened without
// following a link, so that a link put in its place meanwhile is refused (ELOOP), never
// followed. False with errno set: EACCES for a link not trusted, ELOOP for too many or one
// that changed while it was read.
bool FollowTrustedLinks(std::string& path) {
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (::lstat(path.c_str(), &link) != 0) return false;
    if (!S_ISLNK(link.st_mode)) return true;
    if (hops == MaxLinks) return errno = ELOOP, false;
    const std::string folder = FolderOf(path);
    struct stat holder {};
    if (::stat(folder.c_str(), &holder) != 0) return false;
    if (link.st_uid != ::geteuid() && link.st_uid != holder.st_uid) return errno = EACCES, false;
    char target[PATH_MAX];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    if (n <= 0) return n == 0 ? (errno = ENOENT, false) : false;
    // The text read must be that of the link looked at.
    struct stat again {};
    if (n == static_cast<ssize_t>(sizeof target) || ::lstat(path.c_str(), &again) != 0 ||
        again.st_dev != link.st_dev || again.st_ino != link.st_ino)
      return errno = ELOOP, false;
    const std::string_view to(target, static_cast<std::size_t>(n));
    path = to.front() == '/' ? std::string(to) : folder + "/" + std::string(to);
  }
}

// Opens a form's name by the rule above, not following a final link itself.
int OpenTrusted(const char* name, int flags) {
  try {
    std::string path = name;
    if (!FollowTrustedLinks(path)) return -1;
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return -1;
  }
}

// Binary, never created or truncated. O_NONBLOCK keeps a FIFO or device that happens to carry
// a form's name from hanging the open; only regular files are accepted, and for those Linux
// ignores the flag, so it is left set.
int OpenRegular(const char* name, int access) {
  int fd = OpenTrusted(name, access);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = errno;
    if (st.st_mode != 0) error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int OpenForm(const char* name) { return OpenRegular(name, O_RDWR); }

// The system calls themselves, so that the table holds plain function pointers.
ssize_t ReadAt(int fd, void* buffer, std::size_t count, off_t offset) {
  return ::pread(fd, buffer, count, offset);
}
ssize_t WriteAt(int fd, const void* buffer, std::size_t count, off_t offset) {
  return ::pwrite(fd, buffer, count, offset);
}
int CloseFile(int fd) { return ::close(fd); }

// The loop of ReadFully and WriteFully: `move` is a read or a write entry of the table.
template <typename Byte, typename Move>
std::size_t MoveFully(int fd, Byte* at, std::size_t count, off_t offset, Move move) {
  if (offset < 0) {
    errno = EINVAL;
    return 0;
  }
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = move(fd, at + done, count - done, offset + static_cast<off_t>(done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of file, a real error, or a write that moves nothing (would loop forever)
    }
  }
  return done;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

int OpenFormForReading(const char* name) { return OpenRegular(name, O_RDONLY); }

int SyncData(int fd) {
  int result;
  do {
    result = ::fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : -1;
}

int CreateNewFile(const char* name) {
  return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int OpenNoFollow(const char* name) { return OpenTrusted(name, O_RDWR); }

int OpenJournalFile(const char* name) {
  return ::open(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
}

int OpenFolder(const char* name) { return ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
int MakeFolder(const char* name) { return ::mkdir(name, 0700); }
int RenameFile(const char* from, const char* to) { return ::rename(from, to); }
int RemoveFile(const char* name) { return ::unlink(name); }
int TruncateFile(int fd, off_t size) { return ::ftruncate(fd, size); }
int StatDescriptor(int fd, struct stat* st) { return ::fstat(fd, st); }
int StatName(const char* name, struct stat* st) { return ::stat(name, st); }
int StatLink(const char* name, struct stat* st) { return ::lstat(name, st); }
int ChangeMode(const char* name, mode_t mode) { return ::chmod(name, mode); }
int ChangeModeOf(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int SyncFileSystem(int fd) { return ::syncfs(fd); }

long long PendingWriteBytes() {
  const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[8192];
  const std::size_t held = MoveFully(fd, text, sizeof text - 1, 0, ReadAt);
  ::close(fd);
  text[held] = '\0';
  // "Dirty:   1234 kB" and "Writeback:   0 kB", each at the start of a line.
  long long total = 0;
  int found = 0;
  for (const char* key : {"\nDirty:", "\nWriteback:"}) {
    const char* at = std::strstr(text, key);
    if (at == nullptr) continue;
    total += std::strtoll(at + std::strlen(key), nullptr, 10) * 1024;
    ++found;
  }
  return found == 2 ? total : -1;
}

int OpenLockFile(const char* name) {
  return ::open(name, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
}

int LockFile(int fd, bool wait) {
  int result;
  do {
    result = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (result != 0 && errno == EINTR);
  return result;
}

int GrowDescriptorTable(int count) {
  const int probe = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (probe < 0) return -1;
  // The lowest free descriptor at or past count - 1: the table grows to hold it.
  const int high = count > probe + 1 ? ::fcntl(probe, F_DUPFD_CLOEXEC, count - 1) : probe;
  const int error = high < 0 ? errno : 0;
  if (high != probe && high >= 0) ::close(high);
  ::close(probe);
  errno = error;
  return high < 0 ? -1 : 0;
}

int ListFolder(const char* name, std::vector<std::string>& names) {
  DIR* dir = ::opendir(name);
  if (dir == nullptr) return -1;
  int result = 0;
  try {
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string_view found = entry->d_name;
      if (found != "." && found != "..") names.emplace_back(found);
      errno = 0;
    }
    if (errno != 0) result = -1;
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    result = -1;
  }
  const int error = errno;
  ::closedir(dir);
  errno = error;
  return result;
}

FileIdentity IdentityOf(int fd) {
  struct stat st {};
  if (Files().statDescriptor(fd, &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size, true};
}

bool OnLocalDisk(const FileIdentity& file) { return file.known && major(file.device) != 0; }

FileIdentity IdentityOfName(const char* name) {
  struct stat st {};
  if (Files().statName(name, &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size, true};
}

FileMethods DefaultFiles() {
  return {OpenForm, ReadAt, WriteAt, CloseFile, SyncData, OpenFormForReading};
}

void RestoreDefaultSeams() {
  Files() = DefaultFiles();
  Memory() = DefaultMemory();
  SetMonochromeAlert(nullptr);
  SetLockWaits();
}

FileMethods& Files() {
  static FileMethods methods = DefaultFiles();
  return methods;
}

std::size_t ReadFully(int fd, void* buffer, std::size_t count, off_t offset) {
  return MoveFully(fd, static_cast<unsigned char*>(buffer), count, offset, Files().read);
}

std::size_t WriteFully(int fd, const void* buffer, std::size_t count, off_t offset) {
  return MoveFully(fd, static_cast<const unsigned char*>(buffer), count, offset, Files().write);
}

std::size_t BytesAt(off_t size, off_t offset, std::size_t count) {
  if (offset >= size) return 0;
  return std::min<std::size_t>(count, static_cast<std::size_t>(size - offset));
}

}  // namespace emb
