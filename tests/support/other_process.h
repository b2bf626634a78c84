// A second process of the test's own: forked (not executed anew) to run a body that may stop
// in Pause() until the test lets it go on, so that the test acts while the other process is
// half way through its work (a batch held before a write, a lock held). Header only.
#pragma once

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace emb::test {

class OtherProcess {
 public:
  // Starts `body` in a child process, which ends with the body's result as its exit status.
  explicit OtherProcess(const std::function<int()>& body) {
    if (::pipe(paused_) != 0 || ::pipe(resume_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(paused_[0]);
      ::close(resume_[1]);
      Ends() = {paused_[1], resume_[0]};
      ::_exit(body());
    }
    ::close(paused_[1]);
    ::close(resume_[0]);
  }
  ~OtherProcess() { Finish(); }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;

  // True once the body is in Pause(); false when it ended first or took `seconds`.
  bool WaitPaused(int seconds = 30) {
    pollfd ready{paused_[0], POLLIN, 0};
    char byte = 0;
    return pid_ > 0 && ::poll(&ready, 1, seconds * 1000) == 1 && ::read(paused_[0], &byte, 1) == 1;
  }
  // Lets the body go on and waits for the process to end: its exit status, or -1.
  int Finish() {
    if (pid_ <= 0) return -1;
    const char go = 'g';
    [[maybe_unused]] const ssize_t told = ::write(resume_[1], &go, 1);
    ::close(resume_[1]);
    ::close(paused_[0]);
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // In the child: tells the test it is here and waits until the test lets it go on.
  static void Pause() {
    const char here = 'p';
    char go = 0;
    if (::write(Ends().paused, &here, 1) != 1) return;
    [[maybe_unused]] const ssize_t got = ::read(Ends().resume, &go, 1);
  }

 private:
  struct ChildEnds {
    int paused = -1, resume = -1;
  };
  static ChildEnds& Ends() {
    static ChildEnds ends;
    return ends;
  }
  int paused_[2] = {-1, -1}, resume_[2] = {-1, -1};
  pid_t pid_ = -1;
};

}  // namespace emb::test
