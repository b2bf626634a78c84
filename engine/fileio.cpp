// File access through a replaceable table of POSIX calls.
#include "engine/fileio.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emb {

namespace {

// Read and write, binary, never created or truncated. O_NONBLOCK keeps a FIFO or device that
// happens to carry a form's name from hanging the open; only regular files are accepted, and
// blocking mode is restored for them.
int OpenForm(const char* name) {
  int fd = ::open(name, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = errno;
    if (st.st_mode != 0) error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  // The status flags were all chosen here: clearing them all clears O_NONBLOCK.
  if (::fcntl(fd, F_SETFL, 0) != 0) {
    int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

off_t SeekTo(int fd, off_t offset) { return ::lseek(fd, offset, SEEK_SET); }
ssize_t ReadSome(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
ssize_t WriteSome(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}
int CloseFile(int fd) { return ::close(fd); }

}  // namespace

FileMethods DefaultFiles() { return {OpenForm, SeekTo, ReadSome, WriteSome, CloseFile}; }

FileMethods& Files() {
  static FileMethods methods = DefaultFiles();
  return methods;
}

std::size_t ReadFully(int fd, void* buffer, std::size_t count) {
  auto* at = static_cast<unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = Files().read(fd, at + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // end of file or a real error
    }
  }
  return done;
}

std::size_t WriteFully(int fd, const void* buffer, std::size_t count) {
  const auto* at = static_cast<const unsigned char*>(buffer);
  std::size_t done = 0;
  while (done < count) {
    ssize_t n = Files().write(fd, at + done, count - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // a write that moves nothing would loop forever
    }
  }
  return done;
}

}  // namespace emb
