// The libFuzzer entry shared by the three targets: a scratch directory as the current directory
// (forms are opened by bare name), and an abort with the broken invariant's name.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace relfuzz {

inline std::string scratch;

inline void RemoveScratch() {
  for (const char* name : {"FORM.TBF", "[ODD.TBF", "MISSING.TBF"}) ::unlink(name);
  if (!scratch.empty() && ::chdir("/") == 0) ::rmdir(scratch.c_str());
}

inline void EnterScratch() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/emblazer-fuzz-XXXXXX";
  if (!::mkdtemp(pattern.data()) || ::chdir(pattern.c_str()) != 0) {
    std::perror("scratch directory");
    std::abort();
  }
  scratch = pattern;
  std::atexit(RemoveScratch);
}

inline int Report(const std::string& problem) {
  if (problem.empty()) return 0;
  std::fprintf(stderr, "invariant broken: %s\n", problem.c_str());
  std::abort();
}

}  // namespace relfuzz
