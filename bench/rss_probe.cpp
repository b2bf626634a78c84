// rss_probe PROGRAM ARG...: runs PROGRAM with its arguments and reports its peak resident set.
//
// A child's ru_maxrss also counts the memory of the process it was forked from (Linux keeps the
// larger of the old and the new image's high-water mark across exec). Forking the measured
// program from this small process instead of from the benchmark keeps that floor low.
// The program runs without address randomisation, so that its peak repeats exactly.
// Prints "peak_kib=N floor_kib=N exit=N" (floor: this process's own peak, which the measured
// figure cannot go below) on descriptor 3 when it is open, else on standard error; the
// program's own standard output and error pass through untouched.
#include <fcntl.h>
#include <sys/personality.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: rss_probe PROGRAM [ARG...]\n");
    return 2;
  }
  const int report = ::fcntl(3, F_GETFD) != -1 ? 3 : 2;
  pid_t child = ::fork();
  if (child < 0) {
    std::perror("rss_probe: fork");
    return 2;
  }
  if (child == 0) {
    if (report == 3) ::close(3);
    // Without address randomisation the peak is the same from run to run (it otherwise moves
    // by some 100 KiB); where the system refuses, the run goes on randomised.
    ::personality(ADDR_NO_RANDOMIZE);
    ::execv(argv[1], argv + 1);
    std::fprintf(stderr, "rss_probe: cannot run %s: %s\n", argv[1], std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("rss_probe: wait4");
      return 2;
    }
  }
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::dprintf(report, "peak_kib=%ld floor_kib=%ld exit=%d\n", usage.ru_maxrss, self.ru_maxrss, code);
  return 0;
}
