// Flushing many files at once: each file's own flush (fdatasync), issued 16 at a time from a
// small pool of threads, so that the wait follows the files written and not whatever else is
// dirty on their file systems, and a file system that ignores syncfs (a FUSE mount) still gets
// one flush request per file.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace emb {

// Flushes one descriptor, on one of the pool's threads; 0, or -1 on a write-back error.
using FlushRoutine = int (*)(void* context, int fd);
// Closes a flushed descriptor (handed over with `tag`), always on the thread that hands
// descriptors to the pool.
using CloseRoutine = int (*)(void* context, int fd, std::size_t tag);
// Told of each file whose flush or close failed, on that thread too.
using FlushFailed = void (*)(void* context, std::size_t tag);

struct FlushCalls {
  FlushRoutine flush;
  CloseRoutine close;
  FlushFailed failed;
  void* context;
};

// Closes happen in the order the descriptors were handed over, at fixed points of the
// caller's work (the k-th while the (k + Queued)-th is handed over, the rest in Finish), so that
// the calls a batch makes through the file seams come in the same order on every run.
class FlushPool {
 public:
  static constexpr int Width = 16;    // flushes in flight at once
  static constexpr int Queued = 256;  // descriptors handed over and not yet closed, at most

  explicit FlushPool(const FlushCalls& calls);
  ~FlushPool();  // Finish()
  FlushPool(const FlushPool&) = delete;
  FlushPool& operator=(const FlushPool&) = delete;

  // Takes the descriptor over, to be flushed and then closed. With Queued descriptors
  // outstanding, first waits for the oldest one's flush and closes it. Without threads (none
  // could be started) the flush and the close happen here, before the return.
  void Add(int fd, std::size_t tag);
  // Returns once every descriptor handed over is flushed and closed.
  void Finish();

 private:
  struct Task {
    int fd = -1;
    std::size_t tag = 0;
    bool done = false, flushed = false;
  };
  void Close(const Task& task);        // close, tell a failure
  void CloseOldest(std::unique_lock<std::mutex>& hold);
  void Work();
  void Start();

  FlushCalls calls_;
  std::mutex lock_;
  std::condition_variable work_, done_;
  std::vector<Task> ring_;  // task k at k % Queued
  std::size_t added_ = 0, picked_ = 0, closed_ = 0;
  bool stopping_ = false, started_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace emb
