// passfs: a passthrough FUSE file system that stands in for a file server in the tests and
// benchmarks. Every request it answers waits a fixed time first, as a round trip to a server
// would, and can be logged and made to fail.
//
//     passfs [--delay-us N] [--log FILE] [--fail OP:PATH]... [--fold-case] BACKING MOUNTPOINT
//
// Mounts BACKING at MOUNTPOINT in the foreground, on up to 64 threads, so that requests from
// many callers wait at the same time.
//   --delay-us N     wait N microseconds in every request before answering it (default 0)
//   --log FILE       append "OP PATH" for every request, before it is answered: a reader who
//                    has seen a call return sees its line. OP is the name of the handler:
//                    getattr (also every lookup), open, create, read, write, flush, release,
//                    fsync, fdatasync, readdir, ...
//   --fail OP:PATH   answer EIO to every request OP on PATH (a path inside the mount, "/F.TBF")
//   --fold-case      find names without regard to case, as a share of a case-blind server does
#define FUSE_USE_VERSION 31

#include <fuse3/fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace {

std::string backing;
std::chrono::microseconds delay{0};
int logFd = -1;
std::set<std::pair<std::string, std::string>> failing;  // (op, path)
bool foldCase = false;

// The backing path of a path in the mount. With foldCase, a component that does not exist as
// spelled takes the first entry of its folder that matches it without regard to case.
std::string Real(const char* path) {
  std::string real = backing;
  if (!foldCase) return real + path;
  const std::string rest = path;
  std::size_t at = 0;
  while (at < rest.size()) {
    const std::size_t start = rest.find_first_not_of('/', at);
    if (start == std::string::npos) break;
    std::size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    std::string name = rest.substr(start, end - start);
    struct stat st;
    if (::lstat((real + "/" + name).c_str(), &st) != 0) {
      if (DIR* dir = ::opendir(real.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
          if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            name = entry->d_name;
            break;
          }
        }
        ::closedir(dir);
      }
    }
    real += "/" + name;
    at = end;
  }
  return real;
}

// What every request does first: log, wait, and say whether it is to fail.
int Begin(const char* op, const char* path) {
  if (logFd >= 0) {
    const std::string line = std::string(op) + " " + (path != nullptr ? path : "-") + "\n";
    if (::write(logFd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return -EIO;
  }
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
  if (!failing.empty() && path != nullptr && failing.count({op, path}) != 0) return -EIO;
  return 0;
}

int Result(int rc) { return rc == 0 ? 0 : -errno; }
int Fd(const fuse_file_info* fi) { return static_cast<int>(fi->fh); }

void* Init(fuse_conn_info*, fuse_config* config) {
  config->use_ino = 1;  // the backing inode numbers, so that two links show one file
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (int e = Begin("getattr", path)) return e;
  return Result(fi != nullptr ? ::fstat(Fd(fi), st) : ::lstat(Real(path).c_str(), st));
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  if (int e = Begin("readdir", path)) return e;
  DIR* dir = ::opendir(Real(path).c_str());
  if (dir == nullptr) return -errno;
  // Each entry with its type, as a server's listing gives it: a lister need not ask for it.
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = DTTOIF(entry->d_type);
    fill(buffer, entry->d_name, &st, 0, fuse_fill_dir_flags{});
  }
  ::closedir(dir);
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  if (int e = Begin("open", path)) return e;
  const int fd = ::open(Real(path).c_str(), fi->flags & ~O_NOFOLLOW);
  if (fd < 0) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  if (int e = Begin("create", path)) return e;
  const int fd = ::open(Real(path).c_str(), fi->flags, mode);
  if (fd < 0) return -errno;
  fi->fh = static_cast<std::uint64_t>(fd);
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (int e = Begin("read", path)) return e;
  const ssize_t n = ::pread(Fd(fi), buffer, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (int e = Begin("write", path)) return e;
  const ssize_t n = ::pwrite(Fd(fi), buffer, size, offset);
  return n < 0 ? -errno : static_cast<int>(n);
}

int Flush(const char* path, fuse_file_info*) { return Begin("flush", path); }

int Release(const char* path, fuse_file_info* fi) {
  Begin("release", path);  // the kernel does not wait for the answer
  ::close(Fd(fi));
  return 0;
}

int Fsync(const char* path, int datasync, fuse_file_info* fi) {
  if (int e = Begin(datasync ? "fdatasync" : "fsync", path)) return e;
  return Result(datasync ? ::fdatasync(Fd(fi)) : ::fsync(Fd(fi)));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (int e = Begin("truncate", path)) return e;
  return Result(fi != nullptr ? ::ftruncate(Fd(fi), size) : ::truncate(Real(path).c_str(), size));
}

int Unlink(const char* path) {
  if (int e = Begin("unlink", path)) return e;
  return Result(::unlink(Real(path).c_str()));
}

int MkDir(const char* path, mode_t mode) {
  if (int e = Begin("mkdir", path)) return e;
  return Result(::mkdir(Real(path).c_str(), mode));
}

int RmDir(const char* path) {
  if (int e = Begin("rmdir", path)) return e;
  return Result(::rmdir(Real(path).c_str()));
}

int Rename(const char* from, const char* to, unsigned int flags) {
  if (int e = Begin("rename", from)) return e;
  if (flags != 0) return -EINVAL;
  return Result(::rename(Real(from).c_str(), Real(to).c_str()));
}

int Link(const char* from, const char* to) {
  if (int e = Begin("link", to)) return e;
  return Result(::link(Real(from).c_str(), Real(to).c_str()));
}

int Symlink(const char* target, const char* path) {
  if (int e = Begin("symlink", path)) return e;
  return Result(::symlink(target, Real(path).c_str()));
}

int ReadLink(const char* path, char* buffer, size_t size) {
  if (int e = Begin("readlink", path)) return e;
  if (size == 0) return -EINVAL;
  const ssize_t n = ::readlink(Real(path).c_str(), buffer, size - 1);
  if (n < 0) return -errno;
  buffer[n] = '\0';
  return 0;
}

int ChMod(const char* path, mode_t mode, fuse_file_info*) {
  if (int e = Begin("chmod", path)) return e;
  return Result(::chmod(Real(path).c_str(), mode));
}

int UTimens(const char* path, const timespec times[2], fuse_file_info*) {
  if (int e = Begin("utimens", path)) return e;
  return Result(::utimensat(AT_FDCWD, Real(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int StatFs(const char* path, struct statvfs* st) {
  if (int e = Begin("statfs", path)) return e;
  return Result(::statvfs(Real(path).c_str(), st));
}

int Usage() {
  std::fprintf(stderr,
               "usage: passfs [--delay-us N] [--log FILE] [--fail OP:PATH]... [--fold-case] "
               "BACKING MOUNTPOINT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int at = 1;
  for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
    const std::string option = argv[at];
    if (option == "--fold-case") {
      foldCase = true;
      continue;
    }
    if (at + 1 >= argc) return Usage();
    const std::string value = argv[++at];
    if (option == "--delay-us") {
      delay = std::chrono::microseconds(std::strtol(value.c_str(), nullptr, 10));
    } else if (option == "--log") {
      logFd = ::open(value.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (logFd < 0) {
        std::perror(value.c_str());
        return 2;
      }
    } else if (option == "--fail") {
      const std::size_t colon = value.find(':');
      if (colon == std::string::npos) return Usage();
      failing.insert({value.substr(0, colon), value.substr(colon + 1)});
    } else {
      return Usage();
    }
  }
  if (argc - at != 2) return Usage();
  char* resolved = ::realpath(argv[at], nullptr);
  if (resolved == nullptr) {
    std::perror(argv[at]);
    return 2;
  }
  backing = resolved;
  std::free(resolved);

  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readdir = ReadDir;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.write = Write;
  ops.flush = Flush;
  ops.release = Release;
  ops.fsync = Fsync;
  ops.truncate = Truncate;
  ops.unlink = Unlink;
  ops.mkdir = MkDir;
  ops.rmdir = RmDir;
  ops.rename = Rename;
  ops.link = Link;
  ops.symlink = Symlink;
  ops.readlink = ReadLink;
  ops.chmod = ChMod;
  ops.utimens = UTimens;
  ops.statfs = StatFs;
  char options[] = "fsname=passfs,subtype=passfs,max_threads=64";
  char* args[] = {argv[0], const_cast<char*>("-f"), const_cast<char*>("-o"), options, argv[at + 1],
                  nullptr};
  return fuse_main(5, args, &ops, nullptr);
}
