// The bookkeeping of the forms a batch has in flight.
#include "engine/inflight.h"

namespace emb {

int& FormsInFlight() {
  static int width = DefaultFormsInFlight;
  return width;
}

FormsDone::FormsDone() {
  for (auto& latest : latest_) latest.store(-1);
}

void FormsDone::WaitFor(std::int64_t form) {
  if (form < 0) return;
  std::atomic<std::int64_t>& latest = latest_[form % FormSlots];
  if (latest.load() >= form) return;
  std::unique_lock<std::mutex> hold(lock_);
  // Counted before the look under the lock: a mark after that look sees the count and tells.
  ++waiting_;
  marked_.wait(hold, [&] { return latest.load() >= form; });
  --waiting_;
}

void FormsDone::Mark(std::int64_t form) {
  latest_[form % FormSlots].store(form);
  if (waiting_.load() == 0) return;
  { const std::lock_guard<std::mutex> hold(lock_); }  // a waiter between its look and its wait
  marked_.notify_all();
}

void InOrder::Run(std::int64_t form, Step step, void* item) {
  std::unique_lock<std::mutex> hold(lock_);
  Posted& mine = posted_[form % FormSlots];
  if (running_ || form != next_) {
    // Another thread runs the earlier steps and will run this one.
    std::condition_variable ran;
    mine = {form, step, item, false, &ran};
    ran.wait(hold, [&mine] { return mine.ran; });
    return;
  }
  mine = {form, step, item, false, nullptr};
  running_ = true;
  RunReady(hold);
}

void InOrder::Post(std::int64_t form, Step step, void* item) {
  std::unique_lock<std::mutex> hold(lock_);
  posted_[form % FormSlots] = {form, step, item, false, nullptr};
  if (running_ || form != next_) return;
  running_ = true;
  RunReady(hold);
}

void InOrder::RunReady(std::unique_lock<std::mutex>& hold) {
  for (;;) {
    Posted& ready = posted_[next_ % FormSlots];
    if (ready.form != next_) break;
    hold.unlock();
    ready.step(ready.item);
    hold.lock();
    // A posted step may have let its form finish, and the form FormSlots later take the slot,
    // before this thread is back: that one's step is still to run.
    if (ready.form == next_) {
      ready.ran = true;
      // Told under the lock: its thread cannot go (and take `ran` with it) before this returns.
      if (ready.waiter != nullptr) ready.waiter->notify_one();
    }
    ++next_;
  }
  running_ = false;
}

}  // namespace emb
