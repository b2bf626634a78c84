// Owners of the POSIX handles that the listings and the prefix's walk open, each closed on every
// way out (descriptors by the engine's UniqueFd), and the current directory's path.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/unique_fd.h"

namespace emb {

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using UniqueDir = std::unique_ptr<DIR, DirCloser>;

// The current directory's path, or empty when it cannot be had (it went away, or no memory).
inline std::string CurrentDirectory() {
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  return cwd ? std::string(cwd.get()) : std::string();
}

}  // namespace emb
