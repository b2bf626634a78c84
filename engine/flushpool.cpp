// A bounded queue of descriptors and a few threads that flush them. Undo's closes stay on the
// caller's thread, so the engine's file seams other than the flush see one thread only; a
// batch's jobs close on the pool's threads.
#include "engine/flushpool.h"

#include <cerrno>
#include <new>
#include <system_error>
#include <unistd.h>

namespace emb {

FlushPool::FlushPool(const FlushCalls& calls)
    : calls_(calls), queued_(calls.queued == 0 ? Queued : calls.queued) {}

FlushPool::FlushPool(const FlushJobs& jobs)
    : jobs_(jobs), width_(jobs.width), queued_(jobs.queued == 0 ? 1 : jobs.queued) {}

FlushPool::~FlushPool() { Finish(); }

void FlushPool::Close(const Task& task) {
  const bool closed = calls_.close(calls_.context, task.fd, task.tag) == 0;
  if ((!task.flushed || !closed) && calls_.failed != nullptr)
    calls_.failed(calls_.context, task.tag);
}

// Waits for the oldest task's flush and closes it, with the lock let go meanwhile.
void FlushPool::CloseOldest(std::unique_lock<std::mutex>& hold) {
  Task& oldest = ring_[closed_ % ring_.size()];
  done_.wait(hold, [&oldest] { return oldest.done; });
  const Task task = oldest;
  hold.unlock();
  Close(task);
  hold.lock();
  ++closed_;
}

void FlushPool::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    work_.wait(hold, [this] { return picked_ < added_ || stopping_; });
    if (picked_ == added_) return;  // stopping, nothing left
    Task& task = ring_[picked_++ % ring_.size()];
    const int fd = task.fd;
    if (jobs_.job != nullptr) {
      // The job's slot is free once it has begun.
      const std::size_t tag = task.tag;
      done_.notify_all();
      hold.unlock();
      jobs_.job(jobs_.context, fd, tag);
      hold.lock();
      continue;
    }
    hold.unlock();
    const bool flushed = calls_.flush(calls_.context, fd) == 0;
    hold.lock();
    task.flushed = flushed;
    task.done = true;
    done_.notify_all();
  }
}

// The threads start with the first file, so a batch that writes nothing starts none. When
// they cannot be had, the pool works on the caller's thread, one file at a time.
void FlushPool::Start() {
  started_ = true;
  try {
    ring_.resize(queued_);
    for (int i = 0; i < width_; ++i) threads_.emplace_back(&FlushPool::Work, this);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (threads_.empty()) ring_.clear();
}

bool FlushPool::StartThreads() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!started_) Start();
  return !threads_.empty();
}

void FlushPool::Add(int fd, std::size_t tag) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!started_) Start();
  if (threads_.empty()) {
    hold.unlock();
    if (jobs_.job != nullptr) {
      jobs_.job(jobs_.context, fd, tag);
      return;
    }
    Task task{fd, tag, true, calls_.flush(calls_.context, fd) == 0};
    Close(task);
    return;
  }
  if (jobs_.job != nullptr) {
    done_.wait(hold, [this] { return added_ - picked_ < ring_.size(); });
  } else if (added_ - closed_ == ring_.size()) {
    CloseOldest(hold);
  }
  ring_[added_ % ring_.size()] = Task{fd, tag, false, false};
  ++added_;
  // Told once the lock is let go, so that the thread woken need not wait for it.
  hold.unlock();
  work_.notify_one();
}

void FlushPool::Finish() {
  {
    std::unique_lock<std::mutex> hold(lock_);
    if (jobs_.job == nullptr)
      while (closed_ < added_) CloseOldest(hold);
    stopping_ = true;
    work_.notify_all();
  }
  // With jobs, the threads run what is left before they end.
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard<std::mutex> hold(lock_);
  stopping_ = false;
  started_ = false;
  ring_.clear();
  added_ = picked_ = closed_ = 0;
}

}  // namespace emb
