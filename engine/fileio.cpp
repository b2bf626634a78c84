// File access through a replaceable table of POSIX calls.
#include "engine/fileio.h"

#include "engine/fit.h"
#include "engine/memory.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace emb {

namespace {

// Positions of the descriptors the engine works on, kept here instead of in the kernel: a seek
// then costs no system call, and reads and writes go to the kept position with pread/pwrite.
// A batch makes three seeks per form, and on a busy machine each system call costs about as
// much as the fitting itself. Descriptors beyond the table fall back to the kernel's position.
constexpr int TrackedFiles = 1024;
off_t positions[TrackedFiles];

bool Tracked(int fd) { return fd >= 0 && fd < TrackedFiles; }

// Binary, never created or truncated. O_NONBLOCK keeps a FIFO or device that happens to carry
// a form's name from hanging the open; only regular files are accepted, and for those Linux
// ignores the flag, so it is left set.
int OpenRegular(const char* name, int access) {
  int fd = ::open(name, access | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int error = errno;
    if (st.st_mode != 0) error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    errno = error;
    return -1;
  }
  if (Tracked(fd)) positions[fd] = 0;
  return fd;
}

int OpenForm(const char* name) { return OpenRegular(name, O_RDWR); }

off_t SeekTo(int fd, off_t offset) {
  if (!Tracked(fd)) return ::lseek(fd, offset, SEEK_SET);
  if (offset < 0) {
    errno = EINVAL;
    return -1;
  }
  positions[fd] = offset;
  return offset;
}

ssize_t ReadSome(int fd, void* buffer, std::size_t count) {
  if (!Tracked(fd)) return ::read(fd, buffer, count);
  ssize_t n = ::pread(fd, buffer, count, positions[fd]);
  if (n > 0) positions[fd] += n;
  return n;
}

ssize_t WriteSome(int fd, const void* buffer, std::size_t count) {
  if (!Tracked(fd)) return ::write(fd, buffer, count);
  ssize_t n = ::pwrite(fd, buffer, count, positions[fd]);
  if (n > 0) positions[fd] += n;
  return n;
}

int CloseFile(int fd) {
  if (Tracked(fd)) positions[fd] = 0;
  return ::close(fd);
}

}  // namespace

int OpenFormForReading(const char* name) { return OpenRegular(name, O_RDONLY); }

int SyncData(int fd) {
  int result;
  do {
    result = ::fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : -1;
}

FileIdentity IdentityOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size, true};
}

FileIdentity IdentityOfName(const char* name) {
  struct stat st {};
  if (::stat(name, &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size, true};
}

FileMethods DefaultFiles() {
  return {OpenForm, SeekTo, ReadSome, WriteSome, CloseFile, SyncData, OpenFormForReading};
}

void RestoreDefaultSeams() {
  Files() = DefaultFiles();
  Memory() = DefaultMemory();
  SetMonochromeAlert(nullptr);
}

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
