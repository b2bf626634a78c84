// Flushing many files at once: each written form's flush (fdatasync) and close, issued by a small
// pool of threads as many at a time as asked, so that the wait follows the files written and
// not whatever else is dirty on their file systems, and a file system that ignores syncfs (a
// FUSE mount) still gets one flush request per file. The batch's one flusher.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace emb {

// Flushes and closes the descriptor handed over with `tag`, with whatever its caller needs
// around that, all on one of the pool's threads.
using FlushJob = void (*)(void* context, int fd, std::size_t tag);

struct FlushJobs {
  FlushJob job;
  void* context;
  int width;           // jobs at once; 0 runs each within its Add
  std::size_t queued;  // handed over and not yet begun, at most
};

// Each job runs as soon as a thread is free, and Add may be called from several threads at once.
class FlushPool {
 public:
  explicit FlushPool(const FlushJobs& jobs);
  ~FlushPool();  // Finish()
  FlushPool(const FlushPool&) = delete;
  FlushPool& operator=(const FlushPool&) = delete;

  // Takes the descriptor over, to be flushed and closed by its job. With `queued` jobs not yet
  // begun, first waits for one to begin; without threads (none could be started) the job runs
  // here, before the return.
  void Add(int fd, std::size_t tag);
  // Starts the threads now rather than with the first descriptor. True when there are any, so
  // that Add returns before the flush.
  bool StartThreads();
  // Returns once every job handed over has run.
  void Finish();

 private:
  struct Task {
    int fd = -1;
    std::size_t tag = 0;
  };
  void Work();
  void Start();

  FlushJobs jobs_{};
  std::size_t queued_ = 1;
  std::mutex lock_;
  std::condition_variable work_, begun_;
  std::vector<Task> ring_;  // task k at k % queued_
  std::size_t added_ = 0, picked_ = 0;
  bool stopping_ = false, started_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace emb
