// Undo of a batch paste, from its journal.
#pragma once

#include <string>
#include <vector>

#include "engine/journal_result.h"
#include "engine/outcome.h"

namespace emb {

// Outcomes of one form's undo, each with its report text.
enum UndoCode : int {
  UndoRestored = 0,    // "has its old logo back."
  UndoChanged = 1,     // "changed since the paste - left as it is."
  UndoReplaced = 2,    // "was moved or replaced since the paste - left as it is."
  UndoReadError = 3,   // "error reading form file."
  UndoWriteError = 4,  // "error writing logo to form file."
};
inline constexpr int UndoCodeCount = 5;
extern const char* const UndoMessages[UndoCodeCount];

// Undoes the newest journal that has not been undone, or the one named (undone or not: an
// undo may be repeated). For each form, in the batch's order, the old bytes go back only when
// the file is still the one pasted into (device and inode, opened by the form opens' rule
// for links), its logo area as the file describes it now is the one the record names, and holds
// exactly what the batch wrote, or a mix of the old and new bytes that a write cut short leaves; an
// area already holding its old bytes counts as restored. A form the paste made longer is cut back
// only while it ends where the paste left it; one with bytes added after that is left as it is
// (UndoChanged). A later form of a file that an earlier form of the batch also names (a hard link,
// the name twice) is undone with that one and gets its line. The restored forms are held open for
// their flush (fdatasync, 16 at a time; as many held as the open-file limit leaves room for) and
// flushed before their lines are appended: one line per form, its name padded as in every report,
// then UndoMessages[code]. The journal is then renamed to ....undone, unless a form got
// UndoReadError or UndoWriteError (a read of the journal that failed part way gives the forms
// not reached UndoReadError): then the journal stays, and the next undo tries the batch again
// first. JournalOk with the lines and `codes`, one per line
// in the same order; or the reason nothing was done (then no form was touched, no line
// appended and `codes` is empty). A journal whose tail does not check (what a kill or a power
// loss leaves) is undone up to it, and one more line, JournalResultText(JournalTailDamaged),
// follows the forms' (it has no code).
// The Undo holds the lock over batches and undos (batch_lock.h) for its whole run: while
// another holds it, it waits or, as the lock's policy says, returns JournalBusy at once.
int UndoBatch(Report& report, std::vector<UndoCode>& codes, const std::string& journalPath = {});

// Each form of an undo beside its line: its name as the line shows it (without the padding),
// its code, and the system's reason for that code (the errno of the open, read, write, cut,
// flush or close whose failure gave UndoReadError or UndoWriteError; 0 for every other code and
// for a form the second read of the journal did not reach); and whether the journal's tail did
// not check (its line then follows the forms').
struct UndoForms {
  std::vector<std::string> names;
  std::vector<UndoCode> codes;
  std::vector<int> errors;
  bool endsInDamage = false;
};
// The same, filling `forms` (one entry per line, in order; empty when nothing was done).
int UndoBatch(Report& report, UndoForms& forms, const std::string& journalPath = {});
// The same, for a caller that reads the lines alone.
int UndoBatch(Report& report, const std::string& journalPath = {});

}  // namespace emb
