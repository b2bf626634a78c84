// Preloaded into emblazer-batch by the tool tests (LD_PRELOAD): its fdatasync and fsync calls
// are logged, and failed on demand, while the tool runs on real files otherwise.
//   EMB_FLUSH_LOG    file to which each call appends a line: the last component of the file's
//                    path ("NAME/" for a directory), followed by " after output" when standard
//                    output already held something (a line was out before its form's flush)
//   EMB_FAIL_FLUSH   the flush of the file of that last component fails with EIO
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Log(const std::string& line) {
  const char* path = std::getenv("EMB_FLUSH_LOG");
  if (path == nullptr) return;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const std::string text = line + "\n";
  [[maybe_unused]] const ssize_t written = ::write(fd, text.data(), text.size());
  ::close(fd);
}

std::string LastComponent(int fd) {
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
  if (n <= 0) return "?";
  const std::string whole(path, static_cast<std::size_t>(n));
  return whole.substr(whole.rfind('/') + 1);
}

// Logs the call; true when it is to fail.
bool Flushing(int fd) {
  const std::string name = LastComponent(fd);
  struct stat file {
  }, out{};
  std::string line = name;
  if (::fstat(fd, &file) == 0 && S_ISDIR(file.st_mode)) line += "/";
  if (::fstat(1, &out) == 0 && S_ISREG(out.st_mode) && out.st_size > 0) line += " after output";
  Log(line);
  const char* failing = std::getenv("EMB_FAIL_FLUSH");
  return failing != nullptr && name == failing;
}

}  // namespace

extern "C" int fdatasync(int fd) {
  if (Flushing(fd)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

extern "C" int fsync(int fd) {
  if (Flushing(fd)) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
