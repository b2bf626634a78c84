// The undo journal's writer: streamed to disk as the batch goes, each form's record ahead of
// its write.
#include "engine/journal.h"

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <new>
#include <unistd.h>

#include "engine/journal_format.h"
#include "engine/slot.h"
#include "engine/state_folder.h"

namespace emb {

namespace {

// Appends `bytes` to the journal at its end; the end moves only when all of them are written.
bool Append(Journal& journal, std::span<const unsigned char> bytes) {
  errno = 0;  // a write that moves nothing sets none: no older errno may pass for its reason
  if (WriteFully(journal.fd, bytes.data(), bytes.size(), journal.size) != bytes.size())
    return false;
  journal.size += static_cast<off_t>(bytes.size());
  return true;
}

// Through the engine's seam, so the journal's flush is seen (and can be failed) with the forms'.
int SyncJournal(int fd) { return Files().flushDescriptor(fd); }

std::int64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Makes the file, writes its head, the batch record and the first form's record, makes them
// durable and only then gives the journal its name.
int Publish(Journal& journal, std::span<const unsigned char> record) {
  if (!MakeStateFolder(journal.stateDir)) return JournalNoFolder;
  const std::string stem = journal.stateDir + "/" + JournalStem(journal.start);
  journal.partPath = stem + PartSuffix;
  journal.fd = Files().create(journal.partPath.c_str());
  if (journal.fd < 0) {
    journal.partPath.clear();
    return JournalWriteFailed;
  }
  std::vector<unsigned char> head, batch;
  try {
    EncodeHead(head);
    EncodeBatch(batch, journal.start, journal.folder, *journal.logo);
  } catch (const std::bad_alloc&) {
    return JournalNoMemory;
  }
  if (Files().changeModeOf(journal.fd, 0600) != 0 || !Append(journal, head) ||
      !Append(journal, batch) || !Append(journal, record) || SyncJournal(journal.fd) != 0)
    return JournalWriteFailed;
  journal.path = stem + ActiveSuffix;
  if (Files().rename(journal.partPath.c_str(), journal.path.c_str()) != 0) {
    journal.path.clear();
    return JournalWriteFailed;
  }
  journal.partPath.clear();
  if (SyncFolder(journal.stateDir) != 0) return JournalWriteFailed;
  Prune(journal.stateDir, journal.path);
  return JournalOk;
}

// A journal whose making failed before any form was written holds nothing to undo: it goes,
// rather than stay behind as one that cannot be applied.
void Unpublish(Journal& journal) {
  if (journal.fd >= 0) Files().close(journal.fd);
  journal.fd = -1;
  if (journal.path.empty()) return;
  if (Files().remove(journal.path.c_str()) == 0) SyncFolder(journal.stateDir);
  journal.path.clear();
}

}  // namespace

PreparedForm::PreparedForm() = default;
PreparedForm::~PreparedForm() = default;

Journal::~Journal() {
  if (fd >= 0) Files().close(fd);
  if (!partPath.empty()) Files().remove(partPath.c_str());
}

int OpenJournal(Journal& journal, const LogoBitmap& logo) {
  journal.logo = &logo;
  journal.start = NowNs();
  journal.stateDir = StateFolder();
  if (journal.stateDir.empty()) return JournalNoFolder;
  try {
    std::vector<char> cwd(4096);
    while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
      if (errno != ERANGE) return JournalNoFolder;
      cwd.resize(cwd.size() * 2);
    }
    journal.folder = cwd.data();
  } catch (const std::bad_alloc&) {
    return JournalNoMemory;
  }
  return JournalOk;
}

void PrepareForm(const Journal& journal, PreparedForm& prepared, int fd, std::string_view fileName,
                 off_t position, std::span<const unsigned char> newBytes, int rowBytes, int rows,
                 const FileIdentity* file) {
  prepared.result = JournalWriteFailed;
  prepared.error = 0;
  if (journal.logo == nullptr) return;
  const FileIdentity looked = file != nullptr ? *file : IdentityOf(fd);
  if (!looked.known) {
    prepared.error = FailedCallError();
    return;
  }
  try {
    prepared.old.resize(newBytes.size());
    errno = 0;
    const std::size_t got = ReadFully(fd, prepared.old.data(), newBytes.size(), position);
    // Short of what the form holds there: a read error, not the end of the file.
    if (got < BytesAt(looked.size, position, newBytes.size())) {
      prepared.error = FailedCallError();
      return;
    }
    prepared.old.resize(got);

    if (!prepared.form) prepared.form = std::make_unique<FormRecord>();
    FormRecord& form = *prepared.form;
    form.device = static_cast<std::uint64_t>(looked.device);
    form.inode = static_cast<std::uint64_t>(looked.inode);
    form.position = static_cast<std::uint64_t>(position);
    form.rowBytes = static_cast<std::uint32_t>(rowBytes);
    form.rows = static_cast<std::uint32_t>(rows);
    form.sizeBefore = static_cast<std::uint64_t>(looked.size);
    if (!prepared.digested || !std::equal(newBytes.begin(), newBytes.end(),
                                          prepared.lastNew.begin(), prepared.lastNew.end())) {
      prepared.lastNew.assign(newBytes.begin(), newBytes.end());
      prepared.lastDigest = Sha256(newBytes);
      prepared.digested = true;
    }
    form.digest = prepared.lastDigest;
    form.name.assign(fileName);
    if (!form.name.empty() && form.name[0] == '/') {
      form.path = form.name;
    } else {
      form.path.assign(journal.folder);
      form.path += '/';
      form.path += form.name;
    }
    form.old = prepared.old;
    EncodeForm(prepared.record, form, false);
  } catch (const std::bad_alloc&) {
    prepared.result = JournalNoMemory;
    return;
  }
  prepared.result = JournalOk;
}

int AppendForm(Journal& journal, PreparedForm& prepared) {
  if (journal.failed || journal.flushFailed || journal.logo == nullptr) return JournalWriteFailed;
  if (prepared.result != JournalOk) {
    // No later form may be written either: the journal would not hold this one.
    journal.failed = true;
    if (journal.error == 0) journal.error = prepared.error;
    return prepared.result;
  }
  // Old bytes the same as the last record's are left out of this one.
  const bool sameOld =
      journal.forms > 0 && std::equal(prepared.old.begin(), prepared.old.end(),
                                      journal.previousOld.begin(), journal.previousOld.end());
  if (sameOld) {
    try {
      EncodeForm(journal.record, *prepared.form, true);
    } catch (const std::bad_alloc&) {
      journal.failed = true;
      return JournalNoMemory;
    }
  }
  const std::vector<unsigned char>& record = sameOld ? journal.record : prepared.record;

  int result = JournalOk;
  if (journal.fd < 0) {
    result = Publish(journal, record);
    if (result != JournalOk) {
      // The folder's own message says why it cannot be had; a write's needs the system's.
      if (result == JournalWriteFailed) journal.error = FailedCallError();
      Unpublish(journal);
    }
  } else {
    if (!Append(journal, record)) {
      journal.error = FailedCallError();
      // A record cut short by a full disk is cut off, so that the end record may follow it.
      Files().truncate(journal.fd, journal.size);
      result = JournalWriteFailed;
    }
  }
  if (result != JournalOk) {
    journal.failed = true;
    return result;
  }
  prepared.old.swap(journal.previousOld);
  std::lock_guard<std::mutex> hold(journal.lock);
  ++journal.forms;
  if (journal.durableForms == 0) journal.durableForms = journal.forms;  // made durable above
  if (journal.gathering && journal.forms - journal.durableForms >= JournalGroup)
    journal.appended.notify_one();
  return JournalOk;
}

void SetRecordAside(PreparedForm& prepared, std::size_t keep) {
  if (prepared.form) prepared.form->old = {};
  if (prepared.old.capacity() > keep) std::vector<unsigned char>().swap(prepared.old);
  if (prepared.record.capacity() > keep) std::vector<unsigned char>().swap(prepared.record);
}

int JournalForm(Journal& journal, int fd, std::string_view fileName, off_t position,
                std::span<const unsigned char> newBytes, int rowBytes, int rows,
                const FileIdentity* file) {
  if (journal.failed || journal.flushFailed || journal.logo == nullptr) return JournalWriteFailed;
  PrepareForm(journal, journal.prepared, fd, fileName, position, newBytes, rowBytes, rows, file);
  return AppendForm(journal, journal.prepared);
}

int JournalDurable(Journal& journal, std::uint32_t forms, bool gather) {
  std::unique_lock<std::mutex> hold(journal.lock);
  for (;;) {
    if (journal.durableForms >= forms) return JournalOk;  // even after a later flush failed
    if (journal.flushFailed) return JournalWriteFailed;
    if (!journal.flushing) break;
    if (!gather && journal.gathering) {
      journal.hurry = true;  // its worker waits: the flush gathers no longer
      journal.appended.notify_one();
    }
    journal.flushDone.wait(hold);  // that flush may not cover this record: look again after it
  }
  // This thread flushes for every record written so far, its own and those of the forms that
  // came to wait meanwhile.
  journal.flushing = true;
  if (gather && journal.forms - journal.durableForms < JournalGroup) {
    journal.gathering = true;
    journal.appended.wait_for(hold, GatherTime, [&journal] {
      return journal.forms - journal.durableForms >= JournalGroup || journal.hurry;
    });
    journal.gathering = false;
  }
  journal.hurry = false;
  const std::uint32_t covered = journal.forms;
  const int fd = journal.fd;
  hold.unlock();
  const bool flushed = fd >= 0 && SyncJournal(fd) == 0;
  hold.lock();
  journal.flushing = false;
  if (flushed)
    journal.durableForms = std::max(journal.durableForms, covered);
  else
    journal.flushFailed = true;
  journal.flushDone.notify_all();
  return flushed ? JournalOk : JournalWriteFailed;
}

int CloseJournal(Journal& journal) {
  if (journal.fd < 0) return JournalOk;  // no form recorded: a published journal stays open
  int result = JournalOk;
  try {
    EncodeEnd(journal.record, journal.forms);
  } catch (const std::bad_alloc&) {
    result = JournalWriteFailed;
  }
  if (result != JournalOk || !Append(journal, journal.record) || SyncJournal(journal.fd) != 0)
    result = JournalWriteFailed;
  Files().close(journal.fd);
  journal.fd = -1;
  return journal.failed || journal.flushFailed ? JournalWriteFailed : result;
}

}  // namespace emb
