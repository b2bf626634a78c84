// Undo of a batch paste, from its journal.
#pragma once

#include <string>
#include <vector>

#include "engine/journal_result.h"
#include "engine/outcome.h"

namespace emb {

// Outcomes of one form's undo, each with its report text.
enum UndoCode : int {
  UndoRestored = 0,   // "has its old logo back."
  UndoChanged = 1,    // "changed since the paste - left as it is."
  UndoReplaced = 2,   // "was moved or replaced since the paste - left as it is."
  UndoReadError = 3,  // "error reading form file."
  UndoWriteError = 4, // "error writing logo to form file."
};
inline constexpr int UndoCodeCount = 5;
extern const char* const UndoMessages[UndoCodeCount];

// Undoes the newest journal that has not been undone, or the one named (undone or not: an
// undo may be repeated). For each form, in the batch's order, the old bytes go back only when
// the file is still the one pasted into (device and inode, opened without following a final
// symbolic link) and its area holds exactly what the batch wrote, or a mix of the old and new
// bytes that a write cut short leaves; an area already holding its old bytes counts as
// restored. The restored forms are flushed (fdatasync, 16 at a time) before their lines are
// appended: one line per form, its name padded as in every report, then UndoMessages[code].
// The journal is then renamed to ....undone, unless a read of it failed part way: then the forms
// not reached get UndoReadError and the journal stays, to be undone again. JournalOk with the lines and `codes`, one per line
// in the same order; or the reason nothing was done (then no form was touched, no line
// appended and `codes` is empty).
// The Undo holds the lock over batches and undos (batch_lock.h) for its whole run: while
// another holds it, it waits or, as the lock's policy says, returns JournalBusy at once.
int UndoBatch(Report& report, std::vector<UndoCode>& codes, const std::string& journalPath = {});
// The same, for a caller that reads the lines alone.
int UndoBatch(Report& report, const std::string& journalPath = {});

}  // namespace emb
