// Preloaded into emblazer-batch by the tool tests (LD_PRELOAD): its syncfs and fsync calls are
// logged, and failed on demand, while the tool runs on real files otherwise.
//   EMB_FLUSH_LOG    file to which each call appends a line: "syncfs", or "fsync NAME" with
//                    NAME the last component of the file's path
//   EMB_FAIL_SYNCFS  when set, syncfs fails with EIO and flushes nothing
//   EMB_FAIL_FSYNC   fsync of the file of that last component fails with EIO
#include <fcntl.h>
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

}  // namespace

extern "C" int syncfs(int fd) {
  Log("syncfs");
  if (std::getenv("EMB_FAIL_SYNCFS") != nullptr) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_syncfs, fd));
}

extern "C" int fsync(int fd) {
  const std::string name = LastComponent(fd);
  Log("fsync " + name);
  const char* failing = std::getenv("EMB_FAIL_FSYNC");
  if (failing != nullptr && name == failing) {
    errno = EIO;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
