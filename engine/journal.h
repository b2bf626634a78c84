// The undo journal of a batch paste: streamed to the state folder as the batch goes, each form's
// record written before the form's area is. Its format is in journal_format.h, where it goes in
// state_folder.h, and Undo, which reads it, in undo.h.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "engine/digest.h"
#include "engine/fileio.h"
#include "engine/fit.h"
#include "engine/journal_result.h"

namespace emb {

// One form's record made ready on its own worker, ahead of its ordered turn: its old bytes read,
// the digest of its new bytes taken and the record encoded, so that the turn only appends it.
// Reused from form to form by one worker.
struct FormRecord;
struct PreparedForm {
  PreparedForm();
  ~PreparedForm();
  PreparedForm(const PreparedForm&) = delete;
  PreparedForm& operator=(const PreparedForm&) = delete;

  int result = JournalOk;             // else the form must not be written (nor any later one)
  int error = 0;                      // with JournalWriteFailed: the errno of the call that failed
  std::unique_ptr<FormRecord> form;   // made with the first record; its `old` points into `old`
  std::vector<unsigned char> old;     // the area's bytes before the write
  std::vector<unsigned char> record;  // the record with its old bytes
  // The last new bytes digested: the forms of a folder mostly share one area size, and so one
  // fitted picture.
  std::vector<unsigned char> lastNew;
  Digest lastDigest{};
  bool digested = false;
};

// The writer of one batch's journal. The file is made by the first JournalForm, so a batch
// that writes no form (or a view) leaves none.
struct Journal {
  Journal() = default;
  ~Journal();  // closes the file; a journal never made durable is removed
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  const LogoBitmap* logo = nullptr;
  std::string folder;    // the batch's current directory
  std::string stateDir;  // where the journal goes
  std::string partPath, path;
  std::int64_t start = 0;
  int fd = -1;
  off_t size = 0;  // the bytes of the journal written whole so far: where the next record goes
  std::uint32_t forms = 0;  // the form records written; changed under `lock`
  bool failed = false;
  int error = 0;  // the errno of the call that failed the journal's making or a record, or 0
  // The group flush (JournalDurable): `durableForms` counts the records that a finished flush
  // covers, `flushing` says one is under way; both under `lock`.
  std::mutex lock;
  std::condition_variable flushDone;
  std::uint32_t durableForms = 0;
  bool flushing = false;
  bool gathering = false;  // the flush under way waits for more records first
  bool hurry = false;      // a thread that cannot wait for more records waits for that flush
  std::condition_variable appended;
  std::atomic<bool> flushFailed{false};    // then no later form may be written
  std::vector<unsigned char> record;       // the batch's and end's records, a short form record
  std::vector<unsigned char> previousOld;  // the last form record's old bytes
  PreparedForm prepared;                   // JournalForm's
};

// Prepares the journal of a batch that pastes `logo` (kept by reference until CloseJournal)
// from the current directory. Writes nothing yet. JournalOk, or JournalNoMemory.
int OpenJournal(Journal& journal, const LogoBitmap& logo);

// Called with a form open (`fd`, read and write), after its new bytes are fitted and before
// any of them is written: reads what the area of `length` bytes at `position` holds now and
// appends the form's record. The first call makes the state folder, prunes it to the newest
// journals, writes the batch record and this record and makes them durable (the file and the
// folder) before it returns. JournalOk; anything else means that the form must not be written,
// nor any later form of the batch. `file` is the form's identity as taken right after its open
// (a fstat after the reads would cost a file server a request); without it, the form is looked
// at here.
int JournalForm(Journal& journal, int fd, std::string_view fileName, off_t position,
                std::span<const unsigned char> newBytes, int rowBytes, int rows,
                const FileIdentity* file = nullptr);

// JournalForm in two halves, for forms worked on by several threads: PrepareForm reads and
// encodes on the form's own thread (the journal only read), AppendForm, called for the forms
// one at a time in their order, appends the record. Same results as JournalForm.
void PrepareForm(const Journal& journal, PreparedForm& prepared, int fd, std::string_view fileName,
                 off_t position, std::span<const unsigned char> newBytes, int rowBytes, int rows,
                 const FileIdentity* file = nullptr);
int AppendForm(Journal& journal, PreparedForm& prepared);
// After AppendForm, until `prepared` is next prepared: its view of the old bytes (which now lie
// in a buffer the journal holds) cleared, and its buffers larger than `keep` bytes let go.
void SetRecordAside(PreparedForm& prepared, std::size_t keep);

// The barrier before a form's write: returns once the journal is durable up to its first
// `forms` form records (a form's number is `forms` right after its JournalForm). Safe from
// several threads, and alongside JournalForm: one flush covers every record written before it
// began, so the forms in flight share the journal's flushes. JournalOk; JournalWriteFailed
// once a flush of the journal failed, after which no form of the batch may be written.
// With `gather` (the batch's workers are still appending records meanwhile), a flush that finds
// fewer than JournalGroup records to cover waits up to GatherTime for more: on a busy machine
// every flush costs the wake-ups of the threads around it, and fewer, larger ones finish the
// batch sooner.
inline constexpr std::uint32_t JournalGroup = 128;
inline constexpr std::chrono::microseconds GatherTime{500};
int JournalDurable(Journal& journal, std::uint32_t forms, bool gather = false);

// Ends the journal: the end record, then fdatasync of the journal. Nothing when no form was
// recorded. JournalOk or JournalWriteFailed.
int CloseJournal(Journal& journal);

}  // namespace emb
