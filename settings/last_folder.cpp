// The remembered paste folder: one short file in the state folder, replaced by a rename.
#include "settings/last_folder.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "engine/state_folder.h"

namespace emb {
namespace {

constexpr char FileName[] = "/last-folder";

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A write may take only part of the text, so the loop goes on from there; a result of zero
    // counts as failure, or it could spin forever.
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace

std::string LastPasteFolder() {
  const std::string folder = StateFolder();
  if (folder.empty()) return "";
  const int fd = ::open((folder + FileName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "";
  std::string text;
  // One byte more than the longest text accepted, so an overlong file can show itself in a single
  // read.
  char block[PATH_MAX + 2];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(block, static_cast<std::size_t>(got));
    if (text.size() > PATH_MAX + 1) break;  // no path is this long: not ours
  }
  ::close(fd);
  // The line feed is written last, so text without one was cut short and is dropped.
  if (text.empty() || text.back() != '\n' || text.size() > PATH_MAX + 1) return "";
  text.pop_back();
  if (text.empty() || text.front() != '/' ||
      text.find_first_of(std::string("\0\n", 2)) != std::string::npos)
    return "";
  return text;
}

bool KeepLastPasteFolder() {
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) return false;
  const std::string folder = StateFolder();
  if (folder.empty() || !MakeStateFolder(folder)) return false;
  const std::string path = folder + FileName;
  // The process number keeps two running copies out of each other's unfinished file, and staying
  // in the same folder lets the rename replace the old one in one step.
  const std::string part = path + "." + std::to_string(::getpid());
  const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const bool written = WriteAll(fd, std::string(here) + "\n");
  // The close comes first so that it happens even after a failed write; the rename runs only when
  // both succeeded, leaving the old file in place otherwise.
  if (::close(fd) != 0 || !written || ::rename(part.c_str(), path.c_str()) != 0) {
    ::unlink(part.c_str());
    return false;
  }
  return true;
}

}  // namespace emb
