// The lock that keeps a user's batches and undos from running at once.
//
// A batch's journal records what it read of each form; a second batch writing the same forms
// between that read and the first batch's write would make both undos untrue, and an Undo
// of a batch still running would give back forms the batch then writes again. So every batch
// that journals holds the lock from before its first form is read until its journal is closed
// and every form it wrote is durable, and every Undo holds it for its whole run. It is an
// flock on the file "lock" in the state folder: the kernel lets it go when its holder ends,
// however it ends, so a killed batch never leaves it held. A view takes none.
#pragma once

#include <string>

#include "engine/unique_fd.h"

namespace emb {

inline constexpr const char* LockName = "lock";

// The lock while held: let go when the object goes.
struct JournalLock {
  UniqueFd fd;
  int error = 0;  // with JournalNoLock: the errno of the open or lock that failed
};

// What a batch or an Undo does while another holds the lock. By default it waits, in silence.
using LockNotice = void (*)(void* context);
// Waits for the lock, calling `notice` once (when given) before the wait begins.
void SetLockWaits(LockNotice notice = nullptr, void* context = nullptr);
// Refuses at once with JournalBusy, for a caller whose thread must never block.
void SetLockRefuses();

// Takes the lock of the state folder `folder`, which exists: JournalOk with it held,
// JournalBusy (when refusing), or JournalNoLock when the lock file cannot be opened or locked.
int LockJournals(JournalLock& lock, const std::string& folder);

// For a batch, before any form is touched: makes the state folder as the journal will, then
// takes its lock. JournalOk with the lock held, JournalBusy, JournalNoLock, or JournalNoFolder
// when there is no state folder to be had (and so no journal, and no form is written).
int LockForBatch(JournalLock& lock);

// For an Undo, in the state folder `folder` (ours alone): JournalOk with the lock held;
// JournalBusy or JournalNoLock.
int LockForUndo(JournalLock& lock, const std::string& folder);

}  // namespace emb
