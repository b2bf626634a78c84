// The sentence of each journal result.
#include "engine/journal_result.h"

#include <cstring>

namespace emb {

// Maps a result code to a string literal, so the pointer stays good for the whole run and must not
// be freed. The switch is on a plain int, so the compiler gives no warning when a new
// JournalResult has no case here.
const char* JournalResultText(int result) {
  switch (result) {
    case JournalOk:
      return "Done.";
    case JournalNoFolder:
      return "The folder for the undo journal cannot be made or is not yours alone.";
    case JournalWriteFailed:
      return "The undo journal cannot be written; the forms it does not hold were left unchanged.";
    case JournalEndFailed:
      return "The undo journal may not be complete on the disk; Undo may not give back every form.";
    case NothingToUndo:
      return "There is no paste to undo.";
    case JournalRefused:
      return "The undo journal is not yours alone; it was not used.";
    case JournalCorrupt:
      return "The undo journal is damaged; it was not used.";
    case JournalNoMemory:
      return "Not enough memory to undo the paste.";
    // "The forms above" relies on the caller having listed the forms before it shows this
    // sentence.
    case JournalTailDamaged:
      return "The undo journal ends in damage after the forms above; any form after them was "
             "left as it is.";
    case JournalBusy:
      return "Another paste or undo is still running. Try again when it has finished.";
    case JournalUnreadable:
      return "The undo journal cannot be read just now; it was kept, to be undone later.";
    case JournalNoLock:
      return "The lock against a second paste or undo at once cannot be taken; nothing was "
             "changed.";
    // Reached by a value outside the enum too, so the result is never null.
    default:
      return "The undo journal cannot be used.";
  }
}

// Builds on the one-argument overload; an `error` of 0 leaves its sentence unchanged.
std::string JournalResultText(int result, int error) {
  std::string text = JournalResultText(result);
  // strerror's text is copied into the string at once, as a later call may overwrite its buffer.
  // ENOSPC, for example, adds "The system's reason: No space left on device."
  if (error != 0) text = text + " The system's reason: " + std::strerror(error) + ".";
  return text;
}

}  // namespace emb
