// A bounded queue of written forms and a few threads that flush and close them.
#include "engine/flushpool.h"

#include <new>
#include <system_error>

namespace emb {

FlushPool::FlushPool(const FlushJobs& jobs)
    : jobs_(jobs), queued_(jobs.queued == 0 ? 1 : jobs.queued) {}

FlushPool::~FlushPool() { Finish(); }

void FlushPool::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    work_.wait(hold, [this] { return picked_ < added_ || stopping_; });
    if (picked_ == added_) return;  // stopping, nothing left
    const Task task = ring_[picked_++ % ring_.size()];
    // The job's slot is free once it has begun.
    begun_.notify_all();
    hold.unlock();
    jobs_.job(jobs_.context, task.fd, task.tag);
    hold.lock();
  }
}

// The threads start with the first file, so a batch that writes nothing starts none. When
// they cannot be had, the pool works on the caller's thread, one file at a time.
void FlushPool::Start() {
  started_ = true;
  try {
    ring_.resize(queued_);
    for (int i = 0; i < jobs_.width; ++i) threads_.emplace_back(&FlushPool::Work, this);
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
    jobs_.job(jobs_.context, fd, tag);
    return;
  }
  begun_.wait(hold, [this] { return added_ - picked_ < ring_.size(); });
  ring_[added_ % ring_.size()] = Task{fd, tag};
  ++added_;
  // Told once the lock is let go, so that the thread woken need not wait for it.
  hold.unlock();
  work_.notify_one();
}

void FlushPool::Finish() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    work_.notify_all();
  }
  // The threads run what is left before they end.
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard<std::mutex> hold(lock_);
  stopping_ = false;
  started_ = false;
  ring_.clear();
  added_ = picked_ = 0;
}

}  // namespace emb
