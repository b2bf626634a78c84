// Flushing many files at once: each file's own flush (fdatasync), issued 16 at a time (or as
// many as asked) from a small pool of threads, so that the wait follows the files written and
// not whatever else is dirty on their file systems, and a file system that ignores syncfs (a
// FUSE mount) still gets one flush request per file. The engine's one flusher: Undo's restored
// forms and a batch's written ones both go through it.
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
  std::size_t queued = 0;  // descriptors handed over and not yet closed, at most; 0: Queued
};

// Or, for descriptors that need no closing in order: flushes and closes the descriptor handed
// over with `tag`, with whatever its caller needs around that, all on one of the pool's threads.
using FlushJob = void (*)(void* context, int fd, std::size_t tag);

struct FlushJobs {
  FlushJob job;
  void* context;
  int width;           // jobs at once; 0 runs each within its Add
  std::size_t queued;  // handed over and not yet begun, at most
};

// With FlushCalls, closes happen in the order the descriptors were handed over, at fixed points
// of the caller's work (the k-th while the (k + Queued)-th is handed over, the rest in Finish),
// so that the calls an undo makes through the file seams come in the same order on every run.
// With FlushJobs, each job runs as soon as a thread is free, and Add may be called from several
// threads at once.
class FlushPool {
 public:
  static constexpr int Width = 16;    // flushes in flight at once
  static constexpr int Queued = 256;  // descriptors handed over and not yet closed, at most

  explicit FlushPool(const FlushCalls& calls);
  explicit FlushPool(const FlushJobs& jobs);
  ~FlushPool();  // Finish()
  FlushPool(const FlushPool&) = delete;
  FlushPool& operator=(const FlushPool&) = delete;

  // Takes the descriptor over, to be flushed and then closed. With Queued descriptors
  // outstanding, first waits for the oldest one's flush and closes it. Without threads (none
  // could be started) the flush and the close happen here, before the return.
  // With FlushJobs: with `queued` jobs not yet begun, first waits for one to begin; without
  // threads, the job runs here.
  void Add(int fd, std::size_t tag);
  // Starts the threads now rather than with the first descriptor. True when there are any, so
  // that Add returns before the flush.
  bool StartThreads();
  // Returns once every descriptor handed over is flushed and closed.
  void Finish();

 private:
  struct Task {
    int fd = -1;
    std::size_t tag = 0;
    bool done = false, flushed = false;
  };
  void Close(const Task& task);  // close, tell a failure
  void CloseOldest(std::unique_lock<std::mutex>& hold);
  void Work();
  void Start();

  FlushCalls calls_{};
  FlushJobs jobs_{};  // its job set: the pool runs jobs
  int width_ = Width;
  std::size_t queued_ = Queued;
  std::mutex lock_;
  std::condition_variable work_, done_;
  std::vector<Task> ring_;  // task k at k % queued_
  std::size_t added_ = 0, picked_ = 0, closed_ = 0;
  bool stopping_ = false, started_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace emb
