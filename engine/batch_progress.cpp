// The progress of a batch, told on its caller's thread.
#include "engine/batch_progress.h"

#include <algorithm>

namespace emb {

void ProgressTeller::Begin(std::size_t total) {
  total_ = total;
  told_ = std::chrono::steady_clock::now();
}

void ProgressTeller::Settled(std::size_t count) {
  if (progress_.routine != nullptr && count != 0 &&
      settled_.fetch_add(count, std::memory_order_relaxed) + count == total_) {
    std::lock_guard<std::mutex> hold(lock_);
    allSettled_.notify_all();
  }
}

void ProgressTeller::Left(std::size_t count) {
  left_.fetch_add(count);
  Settled(count);
}

void ProgressTeller::TellNow() {
  const auto now = std::chrono::steady_clock::now();
  if (now - told_ < std::chrono::milliseconds(ProgressEveryMs)) return;
  told_ = now;
  // Read after the left ones, the settled include them all.
  const std::size_t left = left_.load();
  const std::size_t settled = settled_.load();
  progress_.routine(progress_.context, settled - std::min(left, settled), total_);
}

void ProgressTeller::TellUntilAllSettled() {
  std::unique_lock<std::mutex> hold(lock_);
  while (settled_.load(std::memory_order_relaxed) < total_) {
    // The time the routine took counts: a routine that waits itself is called again at once.
    allSettled_.wait_until(hold, told_ + std::chrono::milliseconds(ProgressEveryMs));
    if (settled_.load(std::memory_order_relaxed) >= total_) break;
    hold.unlock();
    TellNow();
    hold.lock();
  }
}

}  // namespace emb
