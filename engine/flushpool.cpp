// A bounded queue of descriptors and sixteen threads that flush and close them.
#include "engine/flushpool.h"

#include <cerrno>
#include <new>
#include <system_error>
#include <unistd.h>

namespace emb {

int DataSync(void*, int fd) {
  int result;
  do {
    result = ::fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : -1;
}

FlushPool::FlushPool(FlushRoutine flush, void* flushContext, FlushFailed failed,
                     void* failedContext)
    : flush_(flush), flushContext_(flushContext), failed_(failed), failedContext_(failedContext) {}

FlushPool::~FlushPool() { Finish(); }

void FlushPool::Run(const Task& task) {
  const bool flushed = flush_(flushContext_, task.fd) == 0;
  const bool closed = ::close(task.fd) == 0;
  if (flushed && closed) return;
  std::lock_guard<std::mutex> hold(lock_);
  if (failed_ != nullptr) failed_(failedContext_, task.tag);
}

void FlushPool::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return count_ > 0 || stopping_; });
    if (count_ == 0) return;  // stopping, nothing left
    const Task task = ring_[head_];
    head_ = (head_ + 1) % ring_.size();
    --count_;
    ++busy_;
    changed_.notify_all();
    hold.unlock();
    Run(task);
    hold.lock();
    --busy_;
    changed_.notify_all();
  }
}

// The threads start with the first file, so a batch that writes nothing starts none. When
// they cannot be had the pool works on the caller's thread, one file at a time.
void FlushPool::Start() {
  started_ = true;
  try {
    ring_.resize(Queued);
    for (int i = 0; i < Width; ++i) threads_.emplace_back(&FlushPool::Work, this);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (threads_.empty()) ring_.clear();
}

void FlushPool::Add(int fd, std::size_t tag) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!started_) Start();
  if (threads_.empty()) {
    hold.unlock();
    Run({fd, tag});
    return;
  }
  changed_.wait(hold, [this] { return count_ < ring_.size(); });
  ring_[(head_ + count_) % ring_.size()] = {fd, tag};
  ++count_;
  changed_.notify_all();
}

void FlushPool::Finish() {
  {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return count_ == 0 && busy_ == 0; });
    stopping_ = true;
    changed_.notify_all();
  }
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard<std::mutex> hold(lock_);
  stopping_ = false;
  started_ = false;
  ring_.clear();
  head_ = 0;
}

}  // namespace emb
