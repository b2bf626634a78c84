// Several forms of a batch in flight at once, on a small pool of threads, while what can be
// seen stays in list order.
//
// On a file server every request is a round trip; a batch that waits for each form's open,
// read, write, flush and close before it starts the next spends nearly all its time waiting.
// The batch therefore works on up to FormsInFlight() forms at once. Each form passes three
// points in the batch's order (form k only after form k - 1):
//   Identified  the form is open and known by its device and inode, and no earlier entry
//               naming the same file is still being worked on;
//   Journaled   its record is in the undo journal (or it is not to be written);
//   Done        it is flushed and closed, its outcome final.
// so the journal's records, and what the fault seams see of each form, are as if the forms were
// worked on one after another, and two entries for one file never overlap.
#pragma once

#include <atomic>
#include <cstdint>
#include <sys/types.h>

namespace emb {

// How many forms a batch works on at once: 16, the file system's round trips overlapping. 1 (or
// less) works on one form at a time on the caller's thread, making the engine's calls in the
// same order on every run, as tests of the n-th call need.
int& FormsInFlight();
inline constexpr int DefaultFormsInFlight = 16;

enum FormStage : int { Identified = 1, Journaled = 2, Done = 3 };

// The stage of each form in flight, by its number in the batch (0, 1, ...). A form may start only
// once the form Slots before it is Done (WaitToStart).
class FormStages {
 public:
  static constexpr std::int64_t Slots = 64;

  FormStages();
  FormStages(const FormStages&) = delete;
  FormStages& operator=(const FormStages&) = delete;

  // Returns once `form` has reached `stage`; at once for a form before the first.
  void WaitFor(std::int64_t form, int stage);
  void Reach(std::int64_t form, int stage);
  void WaitToStart(std::int64_t form) { WaitFor(form - Slots, Done); }

 private:
  // form * 4 + stage of the latest form in each slot: only ever grows.
  std::atomic<std::int64_t> slots_[Slots];
};

// A file as the batch tells files apart.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool known = false;  // false: fstat failed, and the form is taken to be the same as any other
};

// The identity of an open form (fstat, which after the open costs a file server no request).
FileIdentity IdentityOf(int fd);

// Whether two forms may not be in flight at once.
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return !a.known || !b.known || (a.device == b.device && a.inode == b.inode);
}

}  // namespace emb
