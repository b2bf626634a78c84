// Mounting passfs (passfs.cpp) for a test or a benchmark, and taking it down again (header
// only). Where FUSE cannot be used (no /dev/fuse, a mount refused), MountPassFs says why, so
// that the caller can report one line and skip.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace passfs {

struct Mount {
  pid_t pid = -1;
  std::string point;
};

// Whether `point` is a mount point of this process's view, from /proc/self/mountinfo (which
// sends the mounted file system no request).
inline bool IsMounted(const std::string& point) {
  std::ifstream info("/proc/self/mountinfo");
  for (std::string line; std::getline(info, line);)
    if (line.find(" " + point + " ") != std::string::npos) return true;
  return false;
}

inline void Unmount(Mount& mount) {
  if (mount.pid < 0) return;
  const pid_t helper = ::fork();
  if (helper == 0) {
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, 2);
    ::execlp("fusermount3", "fusermount3", "-u", "-z", mount.point.c_str(),
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (helper < 0 || ::waitpid(helper, &status, 0) != helper || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0)
    ::kill(mount.pid, SIGTERM);
  ::waitpid(mount.pid, nullptr, 0);
  mount.pid = -1;
}

// Starts `program` (passfs) over `backing` at `point` with `options` (--delay-us, --log, ...)
// and waits up to five seconds for the mount. Empty when mounted, else the reason it is not.
inline std::string MountPassFs(const std::string& program, const std::string& backing,
                               const std::string& point, const std::vector<std::string>& options,
                               Mount& mount) {
  const int probe = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (probe < 0) return "/dev/fuse cannot be opened";
  ::close(probe);
  std::vector<std::string> words{program};
  words.insert(words.end(), options.begin(), options.end());
  words.push_back(backing);
  words.push_back(point);
  std::vector<char*> args;
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return "cannot start passfs";
  if (pid == 0) {
    // Nothing of the caller's output: a passfs left behind by a test that died must not hold
    // the pipe its runner reads.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  mount.pid = pid;
  mount.point = point;
  for (int i = 0; i < 100; ++i) {
    if (IsMounted(point)) return {};
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      mount.pid = -1;
      return "the FUSE mount was refused";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Unmount(mount);
  return "the FUSE mount did not come up";
}

// The lines of a passfs log, one request each ("OP PATH").
inline std::vector<std::string> LogLines(const std::string& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace passfs
