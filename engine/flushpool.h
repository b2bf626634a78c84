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
// Closes a flushed descriptor, always on the thread that hands descriptors to the pool.
using CloseRoutine = int (*)(void* context, int fd);
// Told of each file whose flush or close failed, on that thread too.
using FlushFailed = void (*)(void* context, std::size_t tag);

struct FlushCalls {
  FlushRoutine flush;
  CloseRoutine close;
  FlushFailed failed;
  void* context;
};

int DataSync(int fd);  // fdatasync, EINTR retried

class FlushPool {
 public:
  static constexpr int Width = 16;    // flushes in flight at once
  static constexpr int Queued = 256;  // descriptors waiting at most: bounds the open files

  explicit FlushPool(const FlushCalls& calls);
  ~FlushPool();  // Finish()
  FlushPool(const FlushPool&) = delete;
  FlushPool& operator=(const FlushPool&) = delete;

  // Takes the descriptor over, to be flushed and then closed; closes those flushed meanwhile.
  // Waits while the queue is full. Without threads (none could be started) the flush and the
  // close happen here, before the return.
  void Add(int fd, std::size_t tag);
  // Returns once every descriptor handed over is flushed and closed.
  void Finish();

 private:
  struct Task {
    int fd;
    std::size_t tag;
    bool flushed;
  };
  void Close(const Task& task);  // close, tell a failure
  void CloseFlushed(std::unique_lock<std::mutex>& hold);
  void Work();
  void Start();

  FlushCalls calls_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Task> waiting_;  // a ring of Queued tasks
  std::size_t head_ = 0, count_ = 0, busy_ = 0;
  std::vector<Task> flushed_;  // done, to be closed
  std::vector<Task> closing_;  // swapped with flushed_ while its tasks are closed
  bool stopping_ = false, started_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace emb
