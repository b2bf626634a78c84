// The progress of a batch, told on its caller's thread.
#include "engine/batch_progress.h"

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

void ProgressTeller::TellNow() {
  const auto now = std::chrono::steady_clock::now();
  if (now - told_ < std::chrono::milliseconds(ProgressEveryMs)) return;
  told_ = now;
  progress_.routine(progress_.context, settled_.load(std::memory_order_relaxed), total_);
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
