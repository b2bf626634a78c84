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
  return {OpenForm, ReadAt, WriteAt, CloseFile, SyncData, OpenFormForReading};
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

std::size_t ReadFully(int fd, void* buffer, std::size_t count, off_t offset) {
  return MoveFully(fd, static_cast<unsigned char*>(buffer), count, offset, Files().read);
}

std::size_t WriteFully(int fd, const void* buffer, std::size_t count, off_t offset) {
  return MoveFully(fd, static_cast<const unsigned char*>(buffer), count, offset, Files().write);
}

}  // namespace emb
