// The bookkeeping of the forms a batch has in flight.
#include "engine/inflight.h"

namespace emb {

namespace {

// Waits until `slot` holds `form` or a later one.
void WaitUntil(std::atomic<std::int64_t>& slot, std::int64_t form) {
  for (std::int64_t now = slot.load(std::memory_order_acquire); now < form;
       now = slot.load(std::memory_order_acquire))
    slot.wait(now, std::memory_order_acquire);
}

void Publish(std::atomic<std::int64_t>& slot, std::int64_t form) {
  slot.store(form, std::memory_order_release);
  slot.notify_all();
}

}  // namespace

int& FormsInFlight() {
  static int width = DefaultFormsInFlight;
  return width;
}

FormsDone::FormsDone() {
  for (auto& latest : latest_) latest.store(-1);
}

void FormsDone::WaitFor(std::int64_t form) {
  if (form >= 0) WaitUntil(latest_[form % FormSlots], form);
}

void FormsDone::Mark(std::int64_t form) { Publish(latest_[form % FormSlots], form); }

InOrder::InOrder() {
  for (auto& finished : finished_) finished.store(-1);
}

void InOrder::Run(std::int64_t form, Step step, void* item) {
  std::unique_lock<std::mutex> hold(lock_);
  posted_[form % FormSlots] = {form, step, item};
  if (running_ || form != next_) {
    // Another thread runs the earlier steps and will run this one.
    hold.unlock();
    WaitUntil(finished_[form % FormSlots], form);
    return;
  }
  running_ = true;
  for (;;) {
    const Posted ready = posted_[next_ % FormSlots];
    if (ready.form != next_) break;
    hold.unlock();
    ready.step(ready.item);
    Publish(finished_[ready.form % FormSlots], ready.form);
    hold.lock();
    ++next_;
  }
  running_ = false;
}

}  // namespace emb
