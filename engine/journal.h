// The undo journal of a batch paste, and Undo.
//
// Where: the state folder $XDG_STATE_HOME/emblazer/ (~/.local/state/emblazer/ when the variable
// is unset, empty or not absolute), made mode 0700. One journal per batch that changed a form,
// mode 0600, named
//     YYYYMMDDTHHMMSS.NNNNNNNNN-PID.journal    (the batch's start in UTC; sorts by time)
// and renamed to ....undone once it has been undone. The newest KeptJournals of both kinds are
// kept; older ones are removed when a new batch starts. A journal is written under the name
// ....part until its first record is durable, so a journal name never stands for a file
// without a complete batch record.
//
// Format, version 2. All numbers little-endian.
//     file    = "EMBJRNL" 0x1A, u32 version (2), record...
//     record  = u32 kind, u32 length, u32 crc32(kind, length),
//               payload (length bytes), u32 crc32(kind, length, payload)
//     string  = u32 length, bytes (no NUL in them)
//     kind 1, batch (first, once): i64 start (ns since 1970, UTC), string folder (the current
//             directory of the batch, absolute), i32 width, i32 height, i32 bytes per row,
//             i32 planes, string bits: the picture pasted, as the engine got it.
//     kind 2, form (one per form, in the batch's order, each complete and written before the
//             form's area is): u64 device, u64 inode, u64 position of the area, u32 B, u32 H,
//             u64 file size before the paste, 32 bytes SHA-256 of the B x H bytes written,
//             string path (absolute, as opened), string name (as the report line shows it),
//             string old bytes (the area before the paste; fewer than B x H when the file
//             ended inside its area).
//     kind 4, form whose old bytes are those of the form record before it: kind 2 without
//             the old bytes. The forms of a folder mostly held one logo (or none), so their
//             old areas are kept once, not once a form.
//     kind 3, end (last, once the batch has written every form): u32 number of forms.
// Version 1 is version 2 without kind 4; both are read.
// The bytes written into a form are not kept: they are the picture fitted to the form's B and H
// again, and their digest tells whether that fit still gives exactly what was written.
//
// Reading. Records are read in order. The header checksum guards the length, so a flipped bit
// cannot pass for a shorter or longer record. A record that the file ends inside of is torn:
// allowed only as the last thing in a journal without its end record, i.e. a batch killed
// while it wrote that record, whose form was therefore never written; that record is ignored
// and the complete records before it are the batch. Anything else (a bad magic, version or
// checksum, a record that does not parse, a torn record after the end record, bytes after the
// end record, no batch record) makes the whole journal corrupt: nothing of it is applied.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "digest.h"
#include "fileio.h"
#include "fit.h"
#include "outcome.h"

namespace emb {

inline constexpr int KeptJournals = 20;
inline constexpr std::uint32_t JournalVersion = 2;

// The state folder's path (not created).
std::string StateFolder();

// Results of the journal and undo services.
enum JournalResult : int {
  JournalOk = 0,
  JournalNoFolder = 1,    // the state folder could not be made or is not ours alone
  JournalWriteFailed = 2, // the journal could not be written or made durable
  NothingToUndo = 3,      // no journal that has not been undone
  JournalRefused = 4,     // owned by another user, writable by others, or not a plain file
  JournalCorrupt = 5,     // torn other than at its tail, or failed a checksum
  JournalNoMemory = 6,
  JournalEndFailed = 7,   // every form is held, but the journal's end could not be made durable
};

// A short sentence for each result, for a message box or standard error.
const char* JournalResultText(int result);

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
  // The group flush (JournalDurable): `durableForms` counts the records that a finished flush
  // covers, `flushing` says one is under way; both under `lock`.
  std::mutex lock;
  std::condition_variable flushDone;
  std::uint32_t durableForms = 0;
  bool flushing = false;
  std::atomic<bool> flushFailed{false};  // then no later form may be written
  std::vector<unsigned char> record;  // reused for every record: as large as the largest
  std::vector<unsigned char> old, previousOld;  // this form's old bytes, the last record's
  // The last form's new bytes and their digest: the forms of a folder mostly share one area
  // size, and so one fitted picture.
  std::vector<unsigned char> lastNew;
  Digest lastDigest{};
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

// The barrier before a form's write: returns once the journal is durable up to its first
// `forms` form records (a form's number is `forms` right after its JournalForm). Safe from
// several threads, and alongside JournalForm: one flush covers every record written before it
// began, so the forms in flight share the journal's flushes. JournalOk; JournalWriteFailed
// once a flush of the journal failed, after which no form of the batch may be written.
int JournalDurable(Journal& journal, std::uint32_t forms);

// Ends the journal: the end record, then fdatasync of the journal. Nothing when no form was
// recorded. JournalOk or JournalWriteFailed.
int CloseJournal(Journal& journal);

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

// One kept journal, as the list shows it.
struct JournalInfo {
  std::string path;
  std::int64_t start = 0;  // ns since 1970, UTC
  std::string folder;
  std::uint32_t forms = 0;  // the complete form records
  bool undone = false;
  int result = JournalOk;   // JournalOk, or why it cannot be applied
};

// The kept journals, oldest first (left empty when there is no state folder).
int ListJournals(std::vector<JournalInfo>& journals);

// True when a journal exists that has not been undone (the Undo command is enabled so).
bool CanUndo();

// Undoes the newest journal that has not been undone, or the one named (undone or not: an
// undo may be repeated). For each form, in the batch's order, the old bytes go back only when
// the file is still the one pasted into (device and inode, opened without following a final
// symbolic link) and its area holds exactly what the batch wrote, or a mix of the old and new
// bytes that a write cut short leaves; an area already holding its old bytes counts as
// restored. The restored forms are flushed (fdatasync, 16 at a time) before their lines are
// appended: one line per form, its name padded as in every report, then UndoMessages[code].
// The journal is then renamed to ....undone. JournalOk with the lines, or the reason nothing
// was done (then no form was touched and no line appended).
int UndoBatch(Report& report, const std::string& journalPath = {});

}  // namespace emb
