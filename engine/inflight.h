// Several forms of a batch in flight at once, on a small pool of threads, while what can be
// seen stays in list order.
//
// On a file server every request is a round trip; a batch that waits for each form's open,
// read, write, flush and close before it starts the next spends nearly all its time waiting.
// The batch therefore has FormsInFlight() workers opening and reading forms and as many
// flushers writing, flushing and closing them; on a local disk fewer workers and, with a flush
// per form, more flushers, whose flushes merge (or one sync for many forms: group_sync.h).
// The forms are numbered 0, 1, ... in list order; between its read and its write a form waits,
// still open, for its undo record to be durable, and up to a window of FormSlots forms (fewer
// when the process may not open so many files) may be started and not yet done, so that one
// flush of the journal covers many records. Two steps of each form run one at a time in that
// order: telling its file apart from the others in flight, by its name before it is opened
// (InOrder, or on a local disk under the lock that picks the forms), and appending its record
// to the undo journal, before its write (InOrder; its worker goes on meanwhile where it can
// leave the write to a flusher). So the journal is as if the forms were worked on one after
// another, and a form whose file is the same as an earlier one's (a link, a name differing in
// case on a share) waits for that one to be done before it opens it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <sys/types.h>

namespace emb {

// How many workers open and read a batch's forms at once: 16, the file system's round trips
// overlapping. 1 (or less) works on one form at a time on the caller's thread, making the
// engine's calls in the same order on every run, as tests of the n-th call need.
int& FormsInFlight();
inline constexpr int DefaultFormsInFlight = 16;
// On a local disk, whose reads come from memory or within microseconds, a few workers keep
// the disk busy and more only hand the forms' ordered steps from thread to thread: at most
// these workers. Flushes at once there: with a flush per form, many, which the disk merges;
// with one sync for many forms (group_sync.h), the few that write the forms.
inline constexpr int LocalDiskWorkers = 4;
inline constexpr int LocalDiskFlushes = 128;
inline constexpr int LocalDiskSyncedWrites = 4;

// Forms started and not yet done, at most, told apart by their number modulo this.
inline constexpr std::int64_t FormSlots = 1024;

// Which forms of a batch are done (written, flushed and closed, their outcome final).
class FormsDone {
 public:
  FormsDone();
  FormsDone(const FormsDone&) = delete;
  FormsDone& operator=(const FormsDone&) = delete;

  // Returns once `form` is done; at once for a form before the first.
  void WaitFor(std::int64_t form);
  void Mark(std::int64_t form);
  // A form may start once the one `window` (at most FormSlots) before it is done.
  void WaitToStart(std::int64_t form, std::int64_t window) { WaitFor(form - window); }
  // Whether some thread waits for a form to be done just now.
  bool Awaited() const { return waiting_.load() != 0; }

 private:
  std::atomic<std::int64_t> latest_[FormSlots];  // the latest form done, per slot
  // The waits block (a spinning wait takes the cores from the forms' work); a mark takes the
  // lock only when someone waits.
  std::mutex lock_;
  std::condition_variable marked_;
  std::atomic<int> waiting_{0};
};

// Steps that must run one at a time in the forms' order (form k's after form k - 1's). Whichever
// thread finds the next step ready runs it, and the steps ready behind it too, so a thread that
// is late to run does not hold up the forms behind it.
class InOrder {
 public:
  using Step = void (*)(void* item);

  InOrder() = default;
  InOrder(const InOrder&) = delete;
  InOrder& operator=(const InOrder&) = delete;

  // Runs step(item) for `form` after the steps of every earlier form, on this thread or on the
  // one running the earlier steps; returns once it has run. Every form comes through once, and
  // a form may come only once the one FormSlots before it has.
  void Run(std::int64_t form, Step step, void* item);
  // The same without the wait: the step runs here if it is next, else on the thread that runs
  // the one before it. `item` must last until it has run.
  void Post(std::int64_t form, Step step, void* item);

 private:
  struct Posted {
    std::int64_t form = -1;
    Step step = nullptr;
    void* item = nullptr;
    bool ran = false;
    std::condition_variable* waiter = nullptr;  // of the thread that posted it, told once it ran
  };
  // Runs every step ready from next_ on; called holding lock_ with running_ just set.
  void RunReady(std::unique_lock<std::mutex>& hold);

  std::mutex lock_;
  std::int64_t next_ = 0;
  bool running_ = false;
  Posted posted_[FormSlots];  // under lock_
};

}  // namespace emb
