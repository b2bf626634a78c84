// The owner of an open file descriptor, closed on every way out through the engine's file table
// (so that a test's close seam sees it too).
#pragma once

#include <utility>

#include "engine/fileio.h"

namespace emb {

// A file descriptor, closed when it goes or is replaced; -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(-1); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it (to a caller that closes it and wants the
  // result of that close).
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd) {
    if (fd_ >= 0) Files().close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace emb
