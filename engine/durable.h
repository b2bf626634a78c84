// Making the logos of a batch durable before its report claims them.
#pragma once

#include <cstddef>
#include <span>

#include "flushpool.h"
#include "outcome.h"

namespace emb {

// The name of the form whose outcome is codes[i], as it was opened; nullptr for an entry that
// names no form. Called with the context handed to the walk.
using FormName = const char* (*)(void* context, std::size_t i);

// The flush of a batch: each form is flushed on its own (the file system's syncfs would wait
// for everything dirty on it, and sends a FUSE file system nothing at all), by its descriptor,
// right after its write, 16 at a time from a small pool of threads while the walk goes on. A
// form whose flush or close fails gets WriteError (4) in place of its code. A form that got no
// logo asks for no flush, and a batch without any starts no thread.
struct DurableForms {
  explicit DurableForms(std::span<OutcomeCode> codes);
  // Takes over the open descriptor of the form whose outcome is codes[i] (0, 6, 7 or 8), to be
  // flushed, then closed through the file seams.
  void Add(int fd, std::size_t i);
  // Flushes what the undo journal holds so far, from the pool like a form, so that the
  // journal's own flush at its end has only the last records left to wait for. A failure
  // sets journalFailed.
  void FlushJournal(int journalFd);
  // Returns once every form handed over is flushed and closed; only then may a line say that
  // a form has its logo.
  void Finish();

  static constexpr std::size_t JournalTag = static_cast<std::size_t>(-1);
  std::span<OutcomeCode> codes;
  bool journalFailed = false;
  FlushPool pool;
};

}  // namespace emb
