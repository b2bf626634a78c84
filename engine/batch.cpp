// Batch paste: one picture into many form files, one report line each.
#include "engine/batch.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/batch_lock.h"
#include "engine/copy_budget.h"
#include "engine/fileio.h"
#include "engine/flushpool.h"
#include "engine/group_sync.h"
#include "engine/inflight.h"
#include "engine/journal.h"
#include "engine/list_entry.h"
#include "engine/open_files.h"
#include "engine/same_file.h"
#include "engine/slot.h"

namespace emb {

namespace {

bool IsFileEntry(const ListEntry& entry) { return ClassifyEntry(entry.text) == EntryKind::File; }

bool Chosen(const ListEntry& entry, bool all) {
  return (all || entry.selected) && IsFileEntry(entry);
}

// The longest line an entry can produce.
std::size_t LineBound(const ListEntry& entry) {
  return ReportLineBound(entry.text, LongestText(OutcomeMessages));
}

struct Walk {
  std::span<const ListEntry> entries;
  bool all;
};

const char* ChosenForm(void* context, std::size_t i) {
  const Walk& walk = *static_cast<const Walk*>(context);
  return Chosen(walk.entries[i], walk.all) ? walk.entries[i].text.c_str() : nullptr;
}

struct Ahead {
  Journal journal;
  bool recording = true;   // false: the batch keeps no journal
  int result = JournalOk;  // the journal's state: once not JournalOk, no form is written
  bool refused = false;    // a form was left unwritten for it
  // Set once `result` is not JournalOk, for the workers to see outside the ordered step.
  std::atomic<bool> stopped{false};
};

// A written form whose flush and close are still to come, with its outcome so far; kept by its
// number modulo FormSlots while the flusher has it.
struct Written {
  std::size_t entry = 0;
  OutcomeCode code = LogoPasted;
  bool kept = false;    // its bytes still to be written, once its record is durable
  bool synced = false;  // made durable with its group's sync rather than on its own
  off_t position = 0;
  std::uint32_t record = 0;
  int fd = -1;
};

struct Batch;

// A form's turn at the journal (JournalStep): its record appended, unless it is not to be
// written, and what came of that.
struct JournalTurn {
  Batch* batch = nullptr;
  std::int64_t number = 0;
  PreparedForm* prepared = nullptr;  // null: the form is not to be written
  int result = JournalOk;
  std::uint32_t record = 0;  // its record's number in the journal
};

// A form whose worker went on before its turn at the journal came (the bytes kept, its step
// posted): the step's record and outcome, kept by its number modulo FormSlots until its
// flusher's job has read them. Its job is handed to the flusher by whichever comes last of
// the step and the worker.
struct Handed {
  JournalTurn turn;
  PreparedForm prepared;
  std::atomic<int> arrivals{0};
};

void FlushJob(void* context, int fd, std::size_t number);
void Synced(void* context, int fd, std::size_t number, int error);

// One batch as its workers share it. `lock` guards the picking and the count of forms not yet
// settled (written, or known not to be).
struct Batch {
  Batch(const LogoBitmap& logo, std::span<OutcomeCode> codes, std::span<int> errors,
        FormName nameOf, void* context, BatchProgress progress, int flushes)
      : logo(logo),
        codes(codes),
        errors(errors),
        nameOf(nameOf),
        context(context),
        progress(progress),
        stop(progress.stop),
        flusher({FlushJob, this, flushes, static_cast<std::size_t>(FormSlots)}),
        sync(Synced, this) {}
  const LogoBitmap& logo;
  std::span<OutcomeCode> codes;
  std::span<int> errors;  // empty when not wanted
  FormName nameOf;
  void* context;
  ProgressTeller progress;
  std::atomic<bool>* stop;  // once set, no form is picked
  std::size_t stopped = 0;  // the named entries left unpicked for it
  // Forms started and not yet done, at most (FormsDone::WaitToStart).
  std::int64_t window = FormSlots;
  Ahead ahead;
  InOrder identifying, journaling;
  FormsDone done;
  SameFileForms files;  // by the forms' names, in the identifying step
  CopyBudget copies;
  Written written[FormSlots];
  // Where a worker need not wait for its form's turn at the journal; null when none could be
  // had, and every worker waits.
  std::unique_ptr<Handed[]> handed;
  std::mutex lock;
  // Where a look at a name takes no round trip (a local disk), the forms are picked, started
  // and told apart under this, one after another, so that no worker waits for another's turn.
  bool identifiedAtPick = false;
  std::mutex picking;
  std::size_t nextEntry = 0;
  std::int64_t picked = 0, unsettled = 0;
  std::atomic<bool> allPicked{false};  // set under `lock`; a flusher looks without it
  bool journalClosed = false;
  int journalEnd = JournalOk;
  std::atomic<bool> barrierFailed{false};  // a form was left unwritten: its record not durable
  // Room is certain: every form handed over is not yet done, and at most FormSlots are not.
  FlushPool flusher;
  bool flushers = false;  // the flusher has threads: a written form's worker goes on at once
  GroupSync sync;         // its forms' flushes, where one sync serves many
};

// One form on its way through a worker.
struct Form {
  explicit Form(Batch& batch) : batch(batch) {}
  Batch& batch;
  std::int64_t number = 0;  // in the batch, counting the named forms only
  std::size_t entry = 0;    // its index in `codes`
  const char* name = nullptr;
  bool identified = false, waited = false, journaled = false;
  bool kept = false;   // its write left to the flusher, its journal step posted (Handed)
  int fd = -1;         // while open
  FileIdentity named;  // by its name, before the open
  FileIdentity file;   // by its descriptor, right after the open
  std::int64_t earlierSameFile = -1;  // the latest earlier form in flight on the same file
  // The write-ahead's arguments and result.
  const char* fileName = nullptr;
  off_t position = 0;
  std::span<const unsigned char> bytes;
  PreparedForm* prepared = nullptr;  // its record, made ready by its worker
  JournalTurn turn;
};

// Finds the latest earlier form still in flight on the same file, then takes its place among
// them. The forms more than a window back are done: every form started after the one a window
// before it was done, and started forms take this step in order.
void IdentifyStep(void* item) {
  Form& form = *static_cast<Form*>(item);
  form.earlierSameFile = form.batch.files.Latest(form.number, form.named, form.batch.window);
}

// Before the open, by the form's name: takes its turn among the forms in flight, then waits for
// every earlier one on the same file to be done, so that no two are open at once (a share may
// refuse a second open for writing). A name that is no file (the open will fail) waits for none.
void Identify(Form& form, const char* name) {
  if (form.waited) return;
  form.waited = true;
  if (!form.identified) {  // not at its pick (identifiedAtPick)
    form.identified = true;
    if (name != nullptr) form.named = IdentityOfName(name);
    form.batch.identifying.Run(form.number, IdentifyStep, &form);
  }
  // That one waited for any before it on the file, so it alone is enough.
  form.batch.done.WaitFor(form.earlierSameFile);
}

void Opening(void* context, const char* name) { Identify(*static_cast<Form*>(context), name); }

// The form is open: its identity for the journal, taken before any read. Should the file
// behind the name have changed since it was looked at, the form waits for every earlier form
// in flight, being no longer sure which of them share it.
void Opened(void* context, int fd) {
  Form& form = *static_cast<Form*>(context);
  form.file = IdentityOf(fd);
  if (!SameFile(form.file, form.named))
    for (std::int64_t other = std::max<std::int64_t>(0, form.number - form.batch.window + 1);
         other < form.number; ++other)
      form.batch.done.WaitFor(other);
}

// The form's record, ahead of its write: the step appends what its worker prepared, so that the
// forms waiting their turn wait for no read or digest. A journal that could not even be
// prepared refuses here, so that a form which is never to be written still gets its own outcome.
void JournalStep(void* item) {
  JournalTurn& turn = *static_cast<JournalTurn*>(item);
  if (turn.prepared == nullptr) return;  // not to be written
  Ahead& ahead = turn.batch->ahead;
  if (ahead.result == JournalOk && ahead.recording)
    ahead.result = AppendForm(ahead.journal, *turn.prepared);
  ahead.refused = ahead.result != JournalOk;
  if (ahead.refused) ahead.stopped = true;
  turn.result = ahead.result;
  turn.record = ahead.journal.forms;
}

// The posted form's step and its worker each come here once: the second hands the form's
// write, flush and close to the flusher, whose job needs both the record and the descriptor.
void Arrive(Batch& batch, std::int64_t number) {
  Handed& handed = batch.handed[number % FormSlots];
  if (handed.arrivals.fetch_add(1, std::memory_order_acq_rel) != 1) return;
  handed.arrivals.store(0, std::memory_order_relaxed);
  const Written& form = batch.written[number % FormSlots];
  batch.flusher.Add(form.fd, static_cast<std::size_t>(number));
}

// Once appended, a posted form's record stays in its slot for the form that comes there next,
// which then takes no memory for it, unless it is large: the slots hold a few KiB each.
void PostedJournalStep(void* item) {
  JournalStep(item);
  const JournalTurn& turn = *static_cast<JournalTurn*>(item);
  SetRecordAside(*turn.prepared, std::size_t{8} << 10);
  Arrive(*turn.batch, turn.number);
}

int WriteAhead(void* context, int fd, const char* fileName, off_t position,
               std::span<const unsigned char> bytes, const SlotGeometry& slot) {
  Form& form = *static_cast<Form*>(context);
  form.journaled = true;
  form.fd = fd;
  form.fileName = fileName;
  form.position = position;
  form.bytes = bytes;
  // Its record made ready here, while other forms take their turns; none once the journal has
  // stopped, so that no form is read for a record that would not be written.
  Batch& batch = form.batch;
  Ahead& ahead = batch.ahead;
  if (!ahead.recording)
    form.prepared->result = JournalOk;  // no record to make: the step appends none
  else if (!ahead.stopped)
    PrepareForm(ahead.journal, *form.prepared, fd, fileName, position, bytes, slot.rowBytes,
                slot.rows, &form.file);
  else
    form.prepared->result = JournalWriteFailed;
  // With flushers and room for its bytes, the worker goes on at once: its step comes when the
  // earlier forms' have, and the write waits at the flusher for the record to be durable, so
  // that no worker waits for another's turn and one flush of the journal covers many records.
  if (batch.flushers && batch.handed && batch.copies.Keep(form.number, bytes)) {
    Handed& handed = batch.handed[form.number % FormSlots];
    PreparedForm& mine = *form.prepared;
    handed.prepared.result = mine.result;
    handed.prepared.error = mine.error;
    handed.prepared.form.swap(mine.form);
    handed.prepared.old.swap(mine.old);
    handed.prepared.record.swap(mine.record);
    handed.turn = {&batch, form.number, &handed.prepared};
    form.kept = true;
    batch.journaling.Post(form.number, PostedJournalStep, &handed.turn);
    return WriteTaken;
  }
  form.turn = {&batch, form.number, form.prepared};
  batch.journaling.Run(form.number, JournalStep, &form.turn);
  // Outside the ordered step, so that the later forms' records go on meanwhile. The journal
  // stays open until every form is settled, this one included.
  if (form.turn.result != JournalOk) return form.turn.result;
  // The record must be on the disk before any byte of the form is: otherwise a power cut could
  // leave the new logo with no record of the old one. The forms in flight wait together, so
  // one flush of the journal serves several of them.
  if (JournalDurable(batch.ahead.journal, form.turn.record) != JournalOk) {
    batch.barrierFailed = true;
    return JournalWriteFailed;
  }
  return JournalOk;
}

// Ends the journal once every form is picked and settled, on whichever thread settles last.
void CloseJournalWhenSettled(Batch& batch, bool settledOne) {
  {
    std::lock_guard<std::mutex> hold(batch.lock);
    if (settledOne) --batch.unsettled;
    if (!batch.allPicked || batch.unsettled != 0 || batch.journalClosed) return;
    batch.journalClosed = true;
  }
  batch.journalEnd = CloseJournal(batch.ahead.journal);
}

// The form's outcome is final: later forms on its file, and the progress, may go on.
void Settle(Batch& batch, std::size_t entry, std::int64_t number, OutcomeCode code, int error) {
  batch.codes[entry] = code;
  if (!batch.errors.empty()) batch.errors[entry] = error;
  batch.done.Mark(number);
  batch.progress.Settled();
}

// A written form's close once its flush has ended (failed with `error`, unless `flushed`), then
// its outcome.
void CloseFlushed(Batch& batch, const Written& form, std::int64_t number, int fd, bool flushed,
                  int error) {
  OutcomeCode code = form.code;
  if (!flushed) code = WriteError;
  // After a write, a failing close may mean the bytes were not accepted: never a logo then.
  if (Files().close(fd) != 0) {
    if (code != WriteError) error = FailedCallError();
    code = WriteError;
  }
  Settle(batch, form.entry, number, code, error);
}

// Whether a flush of the journal may wait a little for more records: forms are still being
// picked, and no worker waits for a form to be done (the form may be waiting for this flush).
bool MoreRecordsComing(const Batch& batch) {
  return !batch.allPicked.load() && !batch.done.Awaited();
}

// The flusher's job for a written form: its kept bytes (once its record is durable), its flush
// and its close, then its outcome.
void FlushJob(void* context, int fd, std::size_t tag) {
  Batch& batch = *static_cast<Batch*>(context);
  const auto number = static_cast<std::int64_t>(tag);
  Written& form = batch.written[number % FormSlots];
  int error = 0;
  if (form.kept) {
    // Its step has run: the record's number, or the journal's refusal, which leaves the form
    // as it is (as for a form whose worker waited).
    Handed& handed = batch.handed[number % FormSlots];
    form.record = handed.turn.record;
    const bool refused = handed.turn.result != JournalOk;
    // No byte of the form before its record is on the disk.
    bool written = false;
    if (refused) {
      // Left as it is, its outcome that of a refused form.
    } else if (JournalDurable(batch.ahead.journal, form.record, MoreRecordsComing(batch)) !=
               JournalOk) {
      batch.barrierFailed = true;
    } else {
      written = WriteLogoBits(fd, batch.copies.Kept(number), form.position, error);
    }
    batch.copies.LetGo(number);
    CloseJournalWhenSettled(batch, true);
    if (!written) {
      Files().close(fd);
      Settle(batch, form.entry, number, WriteError, error);
      return;
    }
  }
  if (form.synced) {
    batch.sync.Add(fd, tag);
    return;
  }
  const bool flushed = Files().flushDescriptor(fd) == 0;
  CloseFlushed(batch, form, number, fd, flushed, flushed ? 0 : FailedCallError());
}

// The group's sync has made the form durable, or its own flush has failed with `error`.
void Synced(void* context, int fd, std::size_t tag, int error) {
  Batch& batch = *static_cast<Batch*>(context);
  const auto number = static_cast<std::int64_t>(tag);
  CloseFlushed(batch, batch.written[number % FormSlots], number, fd, error == 0, error);
}

// The whole way of one form: open, read, journal, write; its flush and close go to the flusher,
// so that its worker goes on to the next form meanwhile (without the flusher's threads they
// happen here).
void PasteOne(Form& form) {
  Batch& batch = form.batch;
  int kept = -1, error = 0;
  OutcomeCode code =
      PasteIntoForm(batch.logo, form.name, {Opening, Opened, WriteAhead, &form}, kept, &error);
  // A form that ended early still takes its turns, so that the later ones get theirs.
  Identify(form, nullptr);
  if (!form.journaled) {
    form.turn = {&batch, form.number, nullptr};
    batch.journaling.Run(form.number, JournalStep, &form.turn);
  }
  if (!form.kept) CloseJournalWhenSettled(batch, true);
  if (kept >= 0) {
    batch.written[form.number % FormSlots] = {
        form.entry,       code, form.kept, batch.sync.Takes(form.file), form.position,
        form.turn.record, kept};
    if (form.kept)  // its step was posted (Handed)
      Arrive(batch, form.number);
    else
      batch.flusher.Add(kept, static_cast<std::size_t>(form.number));
    return;
  }
  Settle(batch, form.entry, form.number, code, error);
}

// The batch was stopped: every entry not yet picked is left as it is, NotPasted, its form
// counted as settled. Under the batch's lock.
void LeaveTheRest(Batch& batch) {
  std::size_t left = 0;
  for (; batch.nextEntry < batch.codes.size(); ++batch.nextEntry) {
    if (batch.nameOf(batch.context, batch.nextEntry) != nullptr) ++left;
    batch.codes[batch.nextEntry] = NotPasted;
  }
  batch.stopped += left;
  batch.progress.Left(left);
}

// The next named entry for `form`, the unnamed ones before it marked NotPasted. False when
// there is none left.
bool Pick(Batch& batch, Form& form) {
  std::lock_guard<std::mutex> hold(batch.lock);
  if (batch.stop != nullptr && !batch.allPicked && batch.stop->load()) LeaveTheRest(batch);
  for (; batch.nextEntry < batch.codes.size(); ++batch.nextEntry) {
    const char* name = batch.nameOf(batch.context, batch.nextEntry);
    if (name == nullptr) {
      batch.codes[batch.nextEntry] = NotPasted;
      continue;
    }
    form.name = name;
    form.entry = batch.nextEntry++;
    form.number = batch.picked++;
    ++batch.unsettled;
    return true;
  }
  batch.allPicked = true;
  return false;
}

// `tells`: on the thread that called PasteForms, working alone, which tells the progress
// between its forms.
void Work(Batch* batch, bool tells) {
  PreparedForm prepared;  // reused from form to form
  for (;;) {
    Form form(*batch);
    form.prepared = &prepared;
    if (batch->identifiedAtPick) {
      std::lock_guard<std::mutex> order(batch->picking);
      if (!Pick(*batch, form)) break;
      batch->done.WaitToStart(form.number, batch->window);
      form.named = IdentityOfName(form.name);
      IdentifyStep(&form);
      form.identified = true;
    } else {
      if (!Pick(*batch, form)) break;
      batch->done.WaitToStart(form.number, batch->window);
    }
    PasteOne(form);
    if (tells) batch->progress.TellNow();
  }
  CloseJournalWhenSettled(*batch, false);
}

// How many of the first entries name a form, counting up to `most`.
std::size_t NamedUpTo(std::size_t entries, FormName nameOf, void* context, std::size_t most) {
  std::size_t named = 0;
  for (std::size_t i = 0; i < entries && named < most; ++i)
    if (nameOf(context, i) != nullptr) ++named;
  return named;
}

// The folder of the first named entry, "." when there is none.
std::string FolderOfFirst(std::size_t entries, FormName nameOf, void* context) {
  try {
    for (std::size_t i = 0; i < entries; ++i)
      if (const char* name = nameOf(context, i); name != nullptr) return FolderOf(name);
  } catch (const std::bad_alloc&) {
  }
  return ".";
}

// How many threads open and read forms.
int Workers(const LogoBitmap& logo, std::size_t entries, FormName nameOf, void* context,
            bool localDisk) {
  // The alert for a picture that is not black and white belongs to the caller's thread, and
  // such a batch writes nothing anyway.
  if (logo.planes != 1) return 1;
  int wanted = std::max(FormsInFlight(), 1);
  if (localDisk) wanted = std::min(wanted, LocalDiskWorkers);
  return static_cast<int>(std::max<std::size_t>(
      NamedUpTo(entries, nameOf, context, static_cast<std::size_t>(wanted)), 1));
}

// How many flushes run at once: a local disk merges concurrent flushes into few of its own, so
// more of them finish sooner (fewer when one sync serves them, and they only write); a file
// server (or an unnamed local device) gets one per worker. Never more than the forms. None when one
// form at a time.
int Flushes(int workers, std::size_t entries, FormName nameOf, void* context, bool localDisk,
            bool oneSync) {
  if (workers <= 1) return 0;
  if (!localDisk) return workers;
  const int most = oneSync ? LocalDiskSyncedWrites : LocalDiskFlushes;
  return static_cast<int>(std::max<std::size_t>(
      NamedUpTo(entries, nameOf, context, static_cast<std::size_t>(most)), workers));
}

}  // namespace

int PasteForms(const LogoBitmap& logo, std::span<OutcomeCode> codes, FormName nameOf, void* context,
               BatchProgress progress, std::span<int> errors, int* journalError,
               BatchExtras* extras) {
  if (errors.size() != codes.size()) errors = {};
  std::fill(errors.begin(), errors.end(), 0);
  if (extras != nullptr) *extras = {extras->withoutJournal};
  // Before any form is read, and let go only after the batch below is gone: its journal closed
  // and every form it wrote durable.
  JournalLock held;
  const int locked = LockForBatch(held);
  if (locked == JournalBusy) {
    std::fill(codes.begin(), codes.end(), NotPasted);
    return JournalBusy;
  }
  // The forms' folder, told by the first of them (the program's are in the current directory;
  // the tool's may be anywhere): a share reached from a local folder is still a share.
  const std::string folderName = FolderOfFirst(codes.size(), nameOf, context);
  const FileIdentity folder = IdentityOfName(folderName.c_str());
  const bool localDisk = OnLocalDisk(folder);
  const int workers = Workers(logo, codes.size(), nameOf, context, localDisk);
  const bool oneSync = workers > 1 && OneSyncSuits(folder, NamedUpTo(codes.size(), nameOf, context,
                                                                     FormsForOneSync));
  Batch batch(logo, codes, errors, nameOf, context, progress,
              Flushes(workers, codes.size(), nameOf, context, localDisk, oneSync));
  if (batch.progress.Wanted())
    batch.progress.Begin(NamedUpTo(codes.size(), nameOf, context, codes.size()));
  batch.ahead.recording = extras == nullptr || !extras->withoutJournal;
  if (batch.ahead.recording) batch.ahead.result = OpenJournal(batch.ahead.journal, logo);
  if (batch.ahead.result == JournalOk) batch.ahead.result = locked;  // no lock, no form written
  if (locked == JournalNoLock && batch.ahead.journal.error == 0)
    batch.ahead.journal.error = held.error;
  batch.ahead.stopped = batch.ahead.result != JournalOk;
  if (workers > 1) batch.window = FormWindow();
  batch.identifiedAtPick = localDisk;
  // Threads that cannot be had leave the work to fewer, at least the caller's.
  batch.flushers = batch.flusher.StartThreads();
  if (batch.flushers) batch.handed.reset(new (std::nothrow) Handed[FormSlots]);
  // One sync for many forms needs the flusher's threads, that hand the forms over.
  if (oneSync && batch.flushers) batch.sync.Start(folderName.c_str());
  std::vector<std::thread> helpers;
  // With a progress to tell, the caller's thread tells it and works on no form, so that the
  // routine's time (painting the windows) never holds up a form in flight.
  const bool callerTells = progress.routine != nullptr && workers > 1;
  try {
    for (int i = callerTells ? 0 : 1; i < workers; ++i) helpers.emplace_back(Work, &batch, false);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  BeginAlertBatch();
  if (!callerTells || helpers.empty())
    Work(&batch, progress.routine != nullptr);
  else
    batch.progress.TellUntilAllSettled();
  for (std::thread& helper : helpers) helper.join();
  batch.flusher.Finish();
  batch.sync.Finish();
  EndAlertBatch();
  if (journalError != nullptr) *journalError = batch.ahead.journal.error;
  if (extras != nullptr) {
    extras->stopped = batch.stopped;
    // Each form's record comes before its write: with none recorded, none was written.
    extras->journalFailedFirst = batch.ahead.refused && batch.ahead.journal.forms == 0;
  }
  if (batch.ahead.refused) return batch.ahead.result;
  if (batch.barrierFailed) return JournalWriteFailed;
  return batch.journalEnd == JournalOk ? JournalOk : JournalEndFailed;
}

BatchResult BatchPaste(std::span<const ListEntry> entries, bool all, const LogoBitmap& logo,
                       Report& report, int* journalResult, BatchProgress progress,
                       std::span<int> errors, int* journalError, BatchExtras* extras) {
  if (errors.size() != entries.size()) errors = {};
  std::fill(errors.begin(), errors.end(), 0);
  if (extras != nullptr) *extras = {extras->withoutJournal};
  // Room for every line the walk can produce, taken before any file is touched, so that
  // appending after the walk never needs memory.
  std::size_t room = report.Text().size();
  std::size_t chosen = 0;
  for (const ListEntry& entry : entries) {
    if (!Chosen(entry, all)) continue;
    room += LineBound(entry);
    ++chosen;
  }
  if (!report.Reserve(room)) return NoReportRoom;
  if (chosen == 0) return BatchDone;

  // The code of every entry in list order, kept until the forms are durable: only then may a
  // line say that a form has its logo. Taken with the report's room, before any file.
  WorkMemory codeRoom(entries.size() * sizeof(OutcomeCode));
  if (!codeRoom.ok()) return NoReportRoom;
  const std::span<OutcomeCode> codes(reinterpret_cast<OutcomeCode*>(codeRoom.data()),
                                     entries.size());

  Walk walk{entries, all};
  const int journal =
      PasteForms(logo, codes, ChosenForm, &walk, progress, errors, journalError, extras);
  if (journal == JournalBusy) {
    if (journalResult != nullptr) *journalResult = journal;
    return BatchLocked;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (codes[i] == NotPasted) continue;
    AppendReportLine(report, std::string_view(entries[i].text), codes[i]);
  }
  if (journalResult != nullptr) *journalResult = journal;
  return journal == JournalOk ? BatchDone : BatchNoJournal;
}

}  // namespace emb
