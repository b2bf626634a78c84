// Results of the undo journal's services: the writer's, the listing's and Undo's.
#pragma once

#include <string>

namespace emb {

enum JournalResult : int {
  JournalOk = 0,
  JournalNoFolder = 1,     // the state folder could not be made or is not ours alone
  JournalWriteFailed = 2,  // the journal could not be written or made durable
  NothingToUndo = 3,       // no journal that has not been undone
  JournalRefused = 4,      // owned by another user, writable by others, or not a plain file
  JournalCorrupt = 5,      // torn other than at its tail, or failed a checksum
  JournalNoMemory = 6,
  JournalEndFailed = 7,    // every form is held, but the journal's end could not be made durable
  JournalTailDamaged = 8,  // its whole records were read; what follows them does not check
  JournalBusy = 9,         // another paste or undo holds the lock (batch_lock.h): nothing done
  JournalNoLock = 10,      // the lock could not be taken at all: nothing changed
  JournalUnreadable = 11,  // a read or open of it failed for now (not what it holds): kept as is
};

// A short sentence for each result, for a message box or standard error.
const char* JournalResultText(int result);
// The same followed by the system's reason for it (`error`, an errno) when there is one.
std::string JournalResultText(int result, int error);

}  // namespace emb
