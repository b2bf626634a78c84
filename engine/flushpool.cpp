// A bounded queue of descriptors and sixteen threads that flush them; the closes stay on the
// caller's thread, so the engine's file seams other than the flush see one thread only.
#include "engine/flushpool.h"

#include <cerrno>
#include <new>
#include <system_error>
#include <unistd.h>

namespace emb {

int DataSync(int fd) {
  int result;
  do {
    result = ::fdatasync(fd);
  } while (result != 0 && errno == EINTR);
  return result == 0 ? 0 : -1;
}

FlushPool::FlushPool(const FlushCalls& calls) : calls_(calls) {}

FlushPool::~FlushPool() { Finish(); }

void FlushPool::Close(const Task& task) {
  const bool closed = calls_.close(calls_.context, task.fd) == 0;
  if ((!task.flushed || !closed) && calls_.failed != nullptr) calls_.failed(calls_.context, task.tag);
}

// Closes what the threads have flushed, with the lock let go meanwhile.
void FlushPool::CloseFlushed(std::unique_lock<std::mutex>& hold) {
  while (!flushed_.empty()) {
    closing_.swap(flushed_);
    hold.unlock();
    for (const Task& task : closing_) Close(task);
    closing_.clear();
    hold.lock();
  }
}

void FlushPool::Work() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    changed_.wait(hold, [this] { return count_ > 0 || stopping_; });
    if (count_ == 0) return;  // stopping, nothing left
    Task task = waiting_[head_];
    head_ = (head_ + 1) % waiting_.size();
    --count_;
    ++busy_;
    hold.unlock();
    task.flushed = calls_.flush(calls_.context, task.fd) == 0;
    hold.lock();
    flushed_.push_back(task);  // room for every task was reserved
    --busy_;
    changed_.notify_all();
  }
}

// The threads start with the first file, so a batch that writes nothing starts none. When
// they cannot be had, the pool works on the caller's thread, one file at a time.
void FlushPool::Start() {
  started_ = true;
  try {
    waiting_.resize(Queued);
    flushed_.reserve(Queued + Width);
    closing_.reserve(Queued + Width);
    for (int i = 0; i < Width; ++i) threads_.emplace_back(&FlushPool::Work, this);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (threads_.empty()) waiting_.clear();
}

void FlushPool::Add(int fd, std::size_t tag) {
  std::unique_lock<std::mutex> hold(lock_);
  if (!started_) Start();
  if (threads_.empty()) {
    hold.unlock();
    Close({fd, tag, calls_.flush(calls_.context, fd) == 0});
    return;
  }
  // Waiting and flushed tasks together stay within the room reserved for the flushed ones.
  for (;;) {
    CloseFlushed(hold);
    if (count_ + busy_ < waiting_.size()) break;
    changed_.wait(hold, [this] { return !flushed_.empty(); });
  }
  waiting_[(head_ + count_) % waiting_.size()] = {fd, tag, false};
  ++count_;
  changed_.notify_all();
}

void FlushPool::Finish() {
  {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      CloseFlushed(hold);
      if (count_ == 0 && busy_ == 0) break;
      changed_.wait(hold, [this] { return !flushed_.empty() || (count_ == 0 && busy_ == 0); });
    }
    stopping_ = true;
    changed_.notify_all();
  }
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard<std::mutex> hold(lock_);
  stopping_ = false;
  started_ = false;
  waiting_.clear();
  head_ = 0;
}

}  // namespace emb
