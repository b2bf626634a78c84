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

// Flushes one descriptor; 0, or -1 on a write-back error.
using FlushRoutine = int (*)(void* context, int fd);
// Told, under the pool's lock and so one at a time, of each file whose flush or close failed.
using FlushFailed = void (*)(void* context, std::size_t tag);

int DataSync(void* context, int fd);  // fdatasync, EINTR retried

class FlushPool {
 public:
  static constexpr int Width = 16;    // flushes in flight at once
  static constexpr int Queued = 256;  // descriptors waiting at most: bounds the open files

  FlushPool(FlushRoutine flush, void* flushContext, FlushFailed failed, void* failedContext);
  ~FlushPool();  // Finish()
  FlushPool(const FlushPool&) = delete;
  FlushPool& operator=(const FlushPool&) = delete;

  // Takes the descriptor over: the pool flushes and closes it. Waits while the queue is full.
  // Without threads (none could be started) the flush happens here, before the return.
  void Add(int fd, std::size_t tag);
  // Returns once every descriptor handed over is flushed and closed.
  void Finish();

 private:
  struct Task {
    int fd;
    std::size_t tag;
  };
  void Run(const Task& task);  // flush, close, tell a failure
  void Work();
  void Start();

  FlushRoutine flush_;
  void* flushContext_;
  FlushFailed failed_;
  void* failedContext_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Task> ring_;
  std::size_t head_ = 0, count_ = 0, busy_ = 0;
  bool stopping_ = false, started_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace emb
