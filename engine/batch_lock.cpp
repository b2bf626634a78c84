// The lock over a user's batches and undos: an flock on a file in the state folder.
#include "engine/batch_lock.h"

#include <cerrno>

#include "engine/fileio.h"
#include "engine/journal_result.h"
#include "engine/state_folder.h"

namespace emb {

namespace {

struct LockPolicy {
  bool wait = true;
  LockNotice notice = nullptr;
  void* context = nullptr;
};

LockPolicy& Policy() {
  static LockPolicy policy;
  return policy;
}

// The call that failed tells why, before any other call can change errno.
int NoLock(JournalLock& lock) {
  lock.error = errno;
  return JournalNoLock;
}

}  // namespace

void SetLockWaits(LockNotice notice, void* context) { Policy() = {true, notice, context}; }

void SetLockRefuses() { Policy() = {false, nullptr, nullptr}; }

int LockJournals(JournalLock& lock, const std::string& folder) {
  const std::string path = folder + "/" + LockName;
  lock.error = 0;
  UniqueFd fd(Files().openLock(path.c_str()));
  if (!fd) return NoLock(lock);
  if (Files().lock(fd.get(), false) != 0) {
    if (errno != EWOULDBLOCK) return NoLock(lock);
    const LockPolicy policy = Policy();
    if (!policy.wait) return JournalBusy;
    if (policy.notice != nullptr) policy.notice(policy.context);
    if (Files().lock(fd.get(), true) != 0) return NoLock(lock);
  }
  lock.fd = std::move(fd);
  return JournalOk;
}

int LockForBatch(JournalLock& lock) {
  const std::string folder = StateFolder();
  if (folder.empty() || !MakeStateFolder(folder)) return JournalNoFolder;
  return LockJournals(lock, folder);
}

int LockForUndo(JournalLock& lock, const std::string& folder) { return LockJournals(lock, folder); }

}  // namespace emb
