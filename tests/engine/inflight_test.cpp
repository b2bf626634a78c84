// The forms' ordered steps, with threads of their own.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "engine/inflight.h"

namespace emb {
namespace {

// A step that says it has begun, then waits to be let go.
struct Gate {
  std::mutex lock;
  std::condition_variable changed;
  bool inside = false, open = false;
};

void HeldStep(void* item) {
  Gate& gate = *static_cast<Gate*>(item);
  std::unique_lock<std::mutex> hold(gate.lock);
  gate.inside = true;
  gate.changed.notify_all();
  gate.changed.wait(hold, [&gate] { return gate.open; });
}

void MarkStep(void* item) { static_cast<std::atomic<bool>*>(item)->store(true); }
void NoStep(void*) {}

// A posted step may let its form finish before the thread that ran it is back (a batch's form is
// handed to its flusher within the step), so the form FormSlots later may already sit in its
// slot then: that form's Run still returns only once its own step has run, after all before it.
TEST(InOrder, RunInTheSlotOfAPostedStepStillRunningWaitsForItsOwnStep) {
  InOrder order;
  Gate gate;
  std::thread poster([&] { order.Post(0, HeldStep, &gate); });
  {
    std::unique_lock<std::mutex> hold(gate.lock);
    gate.changed.wait(hold, [&gate] { return gate.inside; });
  }
  std::atomic<bool> lateRan{false}, lateReturned{false}, ranBeforeReturn{false};
  std::thread late([&] {
    order.Run(FormSlots, MarkStep, &lateRan);
    ranBeforeReturn = lateRan.load();
    lateReturned = true;
  });
  // Time for the late form to wait in its slot; too little only lets a fault go unseen.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  {
    std::lock_guard<std::mutex> hold(gate.lock);
    gate.open = true;
  }
  gate.changed.notify_all();
  poster.join();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(lateReturned.load());  // the forms between it and form 0 have not come
  for (std::int64_t form = 1; form < FormSlots; ++form) order.Post(form, NoStep, nullptr);
  late.join();
  EXPECT_TRUE(ranBeforeReturn.load());
}

}  // namespace
}  // namespace emb
