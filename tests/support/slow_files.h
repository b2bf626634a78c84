// Every read of the engine's files made slow, as on a distant file server (header only).
#pragma once

#include <chrono>
#include <cstddef>
#include <sys/types.h>
#include <thread>

#include "engine/fileio.h"

namespace emb::faults {

// While it lives, each read waits `each` before it goes through to the read installed before
// it. Safe from several threads at once. One object at a time.
class SlowReads {
 public:
  explicit SlowReads(std::chrono::milliseconds each) : saved_(Files()) {
    Saved() = saved_;
    Each() = each;
    Files().read = Read;
  }
  ~SlowReads() { Files() = saved_; }
  SlowReads(const SlowReads&) = delete;
  SlowReads& operator=(const SlowReads&) = delete;

 private:
  static FileMethods& Saved() {
    static FileMethods saved;
    return saved;
  }
  static std::chrono::milliseconds& Each() {
    static std::chrono::milliseconds each{0};
    return each;
  }
  static ssize_t Read(int fd, void* buffer, std::size_t count, off_t offset) {
    std::this_thread::sleep_for(Each());
    return Saved().read(fd, buffer, count, offset);
  }

  FileMethods saved_;
};

}  // namespace emb::faults
