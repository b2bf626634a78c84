// A passthrough FUSE file system that records every flush request it gets.
//
//     flush_recorder BACKING MOUNTPOINT LOG
//
// Mounts BACKING at MOUNTPOINT (in the foreground, one thread) and appends one line to LOG for
// each fsync or fdatasync request, "fsync PATH" or "fdatasync PATH", written before the request
// is answered, so a reader of LOG who has seen a flush return sees its line.
#define FUSE_USE_VERSION 31

#include <fuse3/fuse.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// Passes requests on to the backing folder through plain POSIX calls and returns their result,
// with errors as negated errno values. Open and Create store the backing descriptor in fi->fh;
// Read, Write, Fsync and, when given a handle, Truncate work on it until Release closes it, while
// the other handlers go by path through Real. main must set backing and logFd before fuse_main,
// since the handlers take both as given.
std::string backing;
int logFd = -1;

// FUSE paths start with a slash, so the join adds none: /data and /F0.TBF give /data/F0.TBF.
std::string Real(const char* path) { return backing + path; }

// Must come straight after the failed call, before anything else can change errno.
int Fail() { return -errno; }

int GetAttr(const char* path, struct stat* st, fuse_file_info*) {
  return ::lstat(Real(path).c_str(), st) == 0 ? 0 : Fail();
}

// Passing 0 as every entry's offset tells FUSE that the whole listing comes in one call, so the
// offset asked for can be ignored.
int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  DIR* dir = ::opendir(Real(path).c_str());
  if (dir == nullptr) return Fail();
  while (const dirent* entry = ::readdir(dir)) fill(buffer, entry->d_name, nullptr, 0, fuse_fill_dir_flags{});
  ::closedir(dir);
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  const int fd = ::open(Real(path).c_str(), fi->flags & ~O_NOFOLLOW);
  if (fd < 0) return Fail();
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  const int fd = ::open(Real(path).c_str(), fi->flags, mode);
  if (fd < 0) return Fail();
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

// pread takes its position from the request, so the descriptor's own offset plays no part.
int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
  return n < 0 ? Fail() : static_cast<int>(n);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
  return n < 0 ? Fail() : static_cast<int>(n);
}

int Release(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

// The line names the path as seen from the mount. If it cannot be written whole, the request fails
// with EIO and nothing is flushed, so no flush goes unrecorded; a flush that fails afterwards
// still leaves its line.
int Fsync(const char* path, int datasync, fuse_file_info* fi) {
  const std::string line = std::string(datasync ? "fdatasync " : "fsync ") + path + "\n";
  if (::write(logFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return -EIO;
  const int fd = static_cast<int>(fi->fh);
  return (datasync ? ::fdatasync(fd) : ::fsync(fd)) == 0 ? 0 : Fail();
}

// FUSE passes a handle when the file is open and null for a truncate by path.
int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  const int result = fi != nullptr ? ::ftruncate(static_cast<int>(fi->fh), size)
                                   : ::truncate(Real(path).c_str(), size);
  return result == 0 ? 0 : Fail();
}

int Unlink(const char* path) { return ::unlink(Real(path).c_str()) == 0 ? 0 : Fail(); }
int MkDir(const char* path, mode_t mode) { return ::mkdir(Real(path).c_str(), mode) == 0 ? 0 : Fail(); }
int RmDir(const char* path) { return ::rmdir(Real(path).c_str()) == 0 ? 0 : Fail(); }
int Rename(const char* from, const char* to, unsigned int) {
  return ::rename(Real(from).c_str(), Real(to).c_str()) == 0 ? 0 : Fail();
}
int ChMod(const char* path, mode_t mode, fuse_file_info*) {
  return ::chmod(Real(path).c_str(), mode) == 0 ? 0 : Fail();
}
int UTimens(const char* path, const timespec times[2], fuse_file_info*) {
  // Sets the times of a link itself, in keeping with lstat in GetAttr.
  return ::utimensat(AT_FDCWD, Real(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : Fail();
}
int StatFs(const char* path, struct statvfs* st) {
  return ::statvfs(Real(path).c_str(), st) == 0 ? 0 : Fail();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: flush_recorder BACKING MOUNTPOINT LOG\n");
    return 2;
  }
  backing = argv[1];
  // O_APPEND puts each line at the current end, even if the log was emptied meanwhile.
  logFd = ::open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (logFd < 0) return 2;

  fuse_operations ops{};
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.write = Write;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.truncate = Truncate;
  ops.unlink = Unlink;
  ops.mkdir = MkDir;
  ops.rmdir = RmDir;
  ops.rename = Rename;
  ops.chmod = ChMod;
  ops.utimens = UTimens;
  ops.statfs = StatFs;
  // The closing null is not among the 4 arguments counted below. With -s, requests are handled one
  // at a time, so the log keeps their order.
  char* args[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-s"), argv[2], nullptr};
  return fuse_main(4, args, &ops, nullptr);
}
