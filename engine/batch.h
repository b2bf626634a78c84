// Pasting one picture into many form files, one report line per file.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "batch_progress.h"
#include "fit.h"
#include "list_entry.h"
#include "outcome.h"

namespace emb {

// BatchNoJournal: the undo journal could not be written or made durable. The forms it does
// not hold were left unchanged, each with WriteError; the report has every line.
// BatchLocked: another paste or undo holds the lock (batch_lock.h) and the batch refused to
// wait for it: no form was touched and no line appended.
enum BatchResult : int { BatchDone = 0, NoReportRoom = 1, BatchNoJournal = 2, BatchLocked = 3 };

// The name of the form whose outcome is codes[i], as it is to be opened; nullptr for an entry
// that names no form. Called with the context handed to PasteForms, one call at a time.
using FormName = const char* (*)(void* context, std::size_t i);

// The code PasteForms keeps for an entry that names no form, or a form a stopped batch left.
inline constexpr OutcomeCode NotPasted = -1;

// A batch's way beyond the tool's usual one, and what it tells back of how it went.
struct BatchExtras {
  // No undo journal: each form is written and flushed as ever, with nothing to wait for and
  // nothing for Undo to give back.
  bool withoutJournal = false;
  // Told back: the forms left as they were, NotPasted, because BatchProgress::stop was set.
  std::size_t stopped = 0;
  // Told back: the journal failed before its first record, so that no form was written; the
  // forms that were to be written carry WriteError as ever, though none was touched.
  bool journalFailedFirst = false;
};

// The walk of every batch, the program's and the tool's: pastes into the form nameOf(context, i)
// names, for each i, keeping its outcome in codes[i] (NotPasted where nameOf gives nullptr).
// Several forms are worked on at once (inflight.h), each opened, read, written, flushed
// (fdatasync) and closed; two entries on one file never at once. Each form's record
// goes into the batch's undo journal, in list order, before the form is written (the first one
// durable before any form is); once the journal cannot be written, no later form is written
// and each that would have been gets WriteError (a form that is not to be written keeps its own
// code). A form whose flush or close fails gets WriteError. Returns when the journal and every
// written form are durable, so that a code that says "logo" means the logo is on the disk:
// JournalOk, or why the journal failed (JournalResult; JournalEndFailed when only its end
// could not be made durable). A picture that is not black and white shows its box once for
// the walk, not once per form.
// The batch holds the lock over batches and undos (batch_lock.h) from before its first form
// is read until it returns. While another holds it, the batch waits or, as the lock's policy
// says, returns JournalBusy at once, every code NotPasted and no file touched.
// With `progress`, its routine is told how far the batch is (BatchProgress). With `errors`
// (as long as `codes`; any other length is taken for none), errors[i] is the system's reason
// for codes[i]: the errno of the form's open, read, write, flush or close whose failure gave
// its outcome, 0 where none did (every outcome with a logo, a file that ends too soon, a form
// the journal kept from being written, an entry that names no form). The codes are the same
// with or without it.
// With `journalError`, it gets the system's reason for a journal that failed (the errno of the
// call that failed it), or 0. With `extras`, as BatchExtras says.
int PasteForms(const LogoBitmap& logo, std::span<OutcomeCode> codes, FormName nameOf, void* context,
               BatchProgress progress = {}, std::span<int> errors = {}, int* journalError = nullptr,
               BatchExtras* extras = nullptr);

// What the user is told when a batch's room (or the list it walks) cannot be had.
inline constexpr char NotEnoughMemoryText[] = "Not enough memory. Try selecting fewer files";

// Walks the entries in list order; with `all` every entry, otherwise the selected ones; skips
// the entries whose text begins with "["; pastes into each remaining file with PasteForms (a
// form whose flush fails gets WriteError) and appends one line per file to `report`, in list
// order. NoReportRoom (and nothing pasted) when the room for the report and the codes could
// not be had; BatchNoJournal, with every line, when the undo journal could not be written or
// made durable, and then why in `*journal` (JournalResult) when it is given; BatchLocked (no
// file touched, no line appended, `*journal` JournalBusy) when the batch's lock was refused.
// `progress` as for PasteForms; `errors`, one per entry, as for PasteForms (0 for an entry not
// pasted); `journalError` and `extras` as for PasteForms (a form a stopped batch left gets no
// line).
BatchResult BatchPaste(std::span<const ListEntry> entries, bool all, const LogoBitmap& logo,
                       Report& report, int* journal = nullptr, BatchProgress progress = {},
                       std::span<int> errors = {}, int* journalError = nullptr,
                       BatchExtras* extras = nullptr);

}  // namespace emb
