// Undo of a batch paste, from its journal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/batch_progress.h"
#include "engine/journal_result.h"
#include "engine/outcome.h"
#include "engine/state_folder.h"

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
// the name twice) is undone with that one and gets its line. The journal is read once; its forms
// are undone by as many workers as a paste has forms in flight, each form opened, restored,
// flushed (fdatasync) and closed by one of them before its line is appended: one line per form,
// in the batch's order, its name padded as in every report, then UndoMessages[code]. The
// journal is then renamed to ....undone, unless a form got UndoReadError or UndoWriteError:
// then the journal stays, and the next undo tries the batch again first. JournalOk with the
// lines and `codes`, one per line in the same order; or the reason nothing was done (then no
// form was touched, no line appended and `codes` is empty). A journal whose tail does not check
// (what a kill or a power loss leaves) is undone up to it, and one more line,
// JournalResultText(JournalTailDamaged), follows the forms' (it has no code).
// `progress` is told how far the undo is, as a paste tells it (batch_progress.h), and its stop
// is honoured as a paste's: once set, no form not yet started is started, the forms in flight
// finish with their lines, and the journal stays active (UndoForms::stopped).
// The Undo holds the lock over batches and undos (batch_lock.h) for its whole run: while
// another holds it, it waits or, as the lock's policy says, returns JournalBusy at once.
int UndoBatch(Report& report, std::vector<UndoCode>& codes, const std::string& journalPath = {});

// Each form of an undo beside its line: its name as the line shows it (without the padding),
// its code, and the system's reason for that code (the errno of the open, read, write, cut,
// flush or close whose failure gave UndoReadError or UndoWriteError; 0 for every other code);
// and whether the journal's tail did
// not check (its line then follows the forms').
struct UndoForms {
  std::vector<std::string> names;
  std::vector<UndoCode> codes;
  std::vector<int> errors;
  bool endsInDamage = false;
  // The forms a stop left as they were (BatchProgress::stop set before they were started): they
  // have no line and no entry here, and the journal stays for the next undo to complete.
  std::size_t stopped = 0;
  JournalInfo paste;  // the journal undone: its path, start, folder and forms (once read)
};
// The same, filling `forms` (one entry per line, in order; empty when nothing was done).
int UndoBatch(Report& report, UndoForms& forms, const std::string& journalPath = {},
              BatchProgress progress = {});
// The same, for a caller that reads the lines alone.
int UndoBatch(Report& report, const std::string& journalPath = {});

// The paste an undo would take now, to be named before it acts: the newest journal not undone
// (or the one named), with its start, folder and complete forms. JournalOk or
// JournalTailDamaged (info.result too); NothingToUndo; or why it cannot be applied, which the
// undo itself then says.
int PasteToUndo(JournalInfo& info, const std::string& journalPath = {});

// A batch's start (ns since 1970, UTC) in local time: "YYYY-MM-DD" and "HH:MM"; "?" for each
// when it cannot be told.
void LocalStart(std::int64_t start, std::string& date, std::string& time);

}  // namespace emb
