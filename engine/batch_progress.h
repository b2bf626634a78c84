// How far a batch is, told to its caller's routine on the caller's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace emb {

// How far a batch is: `done` of its `total` forms are settled (written, flushed and closed, or
// known not to be written). Called on the thread that called PasteForms, which then works on
// no form itself (or, working alone, between its forms), about every ProgressEveryMs at most;
// never once the batch has returned. A batch with no routine pays for none of this.
using ProgressRoutine = void (*)(void* context, std::size_t done, std::size_t total);
// With `stop`, the batch starts no form once it is set (from any thread): the forms already
// started finish, the rest are left as they are.
struct BatchProgress {
  ProgressRoutine routine = nullptr;
  void* context = nullptr;
  std::atomic<bool>* stop = nullptr;
};
// Often: the routine is when the caller's windows answer the window system and a screen
// reader, whose every question waits for the next call.
inline constexpr int ProgressEveryMs = 5;

// The telling of one batch's progress; with no routine, Settled costs one test and no more.
class ProgressTeller {
 public:
  explicit ProgressTeller(BatchProgress progress) : progress_(progress) {}
  ProgressTeller(const ProgressTeller&) = delete;
  ProgressTeller& operator=(const ProgressTeller&) = delete;

  bool Wanted() const { return progress_.routine != nullptr; }
  // The batch begins with `total` forms; the first call waits ProgressEveryMs from now.
  void Begin(std::size_t total);
  // `count` more forms are settled; from any thread.
  void Settled(std::size_t count = 1);
  // `count` more forms are settled by a stop, left as they were: they are not told as done.
  void Left(std::size_t count);
  // On the caller's thread, between its forms: tells how far the batch is, once
  // ProgressEveryMs has passed since it last did.
  void TellNow();
  // On the caller's thread while other threads work: tells every ProgressEveryMs until every
  // form is settled, woken at once by the last one.
  void TellUntilAllSettled();

 private:
  BatchProgress progress_;
  std::size_t total_ = 0;
  std::atomic<std::size_t> settled_{0};
  std::atomic<std::size_t> left_{0};  // of the settled, those a stop left
  std::chrono::steady_clock::time_point told_;
  std::mutex lock_;  // the caller's thread waits under it for the last form
  std::condition_variable allSettled_;
};

}  // namespace emb
