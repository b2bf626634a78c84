// Batch paste: one picture into many form files, one report line each.
#include "engine/batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <thread>
#include <vector>

#include "engine/fileio.h"
#include "engine/inflight.h"
#include "engine/journal.h"
#include "engine/list_entry.h"
#include "engine/slot.h"

namespace emb {

namespace {

bool IsFileEntry(const ListEntry& entry) { return ClassifyEntry(entry.text) == EntryKind::File; }

bool Chosen(const ListEntry& entry, bool all) {
  return (all || entry.selected) && IsFileEntry(entry);
}

std::size_t LongestOutcomeText() {
  std::size_t longest = 0;
  for (const char* text : OutcomeMessages) longest = std::max(longest, std::strlen(text));
  return longest;
}

// The longest line an entry can produce: the padded name, the longest text, the line end.
std::size_t LineBound(const ListEntry& entry) {
  return std::max<std::size_t>(entry.text.size(), ReportNameColumns) + LongestOutcomeText() +
         std::strlen(LineEnd);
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
  int result = JournalOk;  // the journal's state: once not JournalOk, no form is written
  bool refused = false;    // a form was left unwritten for it
};

// A written form whose flush and close are still to come, with its outcome so far.
struct Written {
  int fd = -1;
  std::size_t entry = 0;
  std::int64_t number = 0;
  OutcomeCode code = LogoPasted;
  bool taken = false;        // its bytes still to be written, once its record is durable
  off_t position = 0;
  std::uint32_t record = 0;
};

// One batch as its workers share it. `lock` guards the picking and the count of forms not yet
// settled (written, or known not to be).
struct Batch {
  Batch(const LogoBitmap& logo, std::span<OutcomeCode> codes, FormName nameOf, void* context,
        BatchProgress progress)
      : logo(logo), codes(codes), nameOf(nameOf), context(context), progress(progress) {}
  const LogoBitmap& logo;
  std::span<OutcomeCode> codes;
  FormName nameOf;
  void* context;
  // Told on the caller's thread only; `settled` counts the forms done, whichever thread.
  BatchProgress progress;
  std::size_t total = 0;
  std::atomic<std::size_t> settled{0};
  std::chrono::steady_clock::time_point told;
  // The caller's thread, when it only tells the progress, waits here for the last form.
  std::mutex settledLock;
  std::condition_variable allSettled;
  // Forms started and not yet done, at most (FormsDone::WaitToStart).
  std::int64_t window = FormSlots;
  Ahead ahead;
  InOrder identifying, journaling;
  FormsDone done;
  std::mutex lock;
  std::size_t nextEntry = 0;
  std::int64_t picked = 0, unsettled = 0;
  bool allPicked = false, journalClosed = false;
  int journalEnd = JournalOk;
  std::atomic<bool> barrierFailed{false};  // a form was left unwritten: its record not durable
  // The file of each form in flight, by its number modulo FormSlots: written by its identifying
  // step, read by the later forms' ones. The forms on files that hash alike are chained, the
  // latest first, from `sameHash`, so that a form finds the latest earlier one on its file
  // without looking at every form in flight.
  struct Known {
    std::int64_t form = -1;
    FileIdentity file;  // not known: no file by that name when it was looked at
    std::int64_t previous = -1;  // the form before it in its chain
  } files[FormSlots];
  std::int64_t sameHash[2 * FormSlots];
  // The written forms waiting for a flusher: at most FormSlots, the forms not yet done.
  std::mutex flushLock;
  std::condition_variable flushWork;
  Written flushQueue[FormSlots];
  std::size_t flushHead = 0, flushCount = 0;
  bool flushStopping = false, flushers = false;
  // The new bytes of each form taken for a later write, by its number modulo FormSlots. Forms
  // with one area size get one fitted picture, so a form whose bytes are the last taken ones
  // shares them: the memory follows the area sizes in flight, not the forms.
  // Of the copies alive: past TakenBudget, none more. Declared before the copies, so that it is
  // still there when the last of them is given back as the batch ends.
  std::atomic<std::size_t> takenBytes{0};
  std::mutex takeLock;
  std::shared_ptr<const std::vector<unsigned char>> lastTaken;  // under takeLock
  std::shared_ptr<const std::vector<unsigned char>> taken[FormSlots];
};

inline constexpr std::size_t TakenBudget = std::size_t{32} << 20;

// Gives a copy's bytes back to the budget when the last form holding it lets it go.
struct ReleaseTaken {
  Batch* batch;
  void operator()(const std::vector<unsigned char>* copy) const {
    batch->takenBytes.fetch_sub(copy->size());
    delete copy;
  }
};

// The form's new bytes kept for its write: the last ones taken when they are the same, else a
// copy. Null when the budget or the memory is used up: the form then writes them itself.
std::shared_ptr<const std::vector<unsigned char>> Take(Batch& batch,
                                                       std::span<const unsigned char> bytes) {
  std::lock_guard<std::mutex> hold(batch.takeLock);
  if (batch.lastTaken && std::equal(bytes.begin(), bytes.end(), batch.lastTaken->begin(),
                                    batch.lastTaken->end()))
    return batch.lastTaken;
  if (batch.takenBytes.load() + bytes.size() > TakenBudget) return nullptr;
  std::vector<unsigned char>* copy = nullptr;
  try {
    copy = new std::vector<unsigned char>(bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  batch.takenBytes.fetch_add(copy->size());
  try {
    batch.lastTaken = std::shared_ptr<const std::vector<unsigned char>>(copy, ReleaseTaken{&batch});
  } catch (const std::bad_alloc&) {  // the copy is released already
    return nullptr;
  }
  return batch.lastTaken;
}

// One form on its way through a worker.
struct Form {
  explicit Form(Batch& batch) : batch(batch) {}
  Batch& batch;
  std::int64_t number = 0;  // in the batch, counting the named forms only
  std::size_t entry = 0;    // its index in `codes`
  const char* name = nullptr;
  bool identified = false, journaled = false;
  bool taken = false;       // its write left to a flusher
  int fd = -1;              // while open
  FileIdentity named;       // by its name, before the open
  FileIdentity file;        // by its descriptor, right after the open
  std::int64_t earlierSameFile = -1;  // the latest earlier form in flight on the same file
  // The write-ahead's arguments and result.
  const char* fileName = nullptr;
  off_t position = 0;
  std::span<const unsigned char> bytes;
  const SlotGeometry* slot = nullptr;
  int journalResult = JournalOk;
  std::uint32_t record = 0;  // its record's number in the journal
};

std::size_t HashOf(const FileIdentity& file) {
  const std::uint64_t key = (static_cast<std::uint64_t>(file.device) * 0x9E3779B97F4A7C15u) ^
                            static_cast<std::uint64_t>(file.inode);
  return static_cast<std::size_t>((key * 0xBF58476D1CE4E5B9u) >> 40) % (2 * FormSlots);
}

// Finds the latest earlier form still in flight on the same file, then takes its place among
// them. The forms more than a window back are done: every form started after the one a window
// before it was done, and started forms take this step in order.
void IdentifyStep(void* item) {
  Form& form = *static_cast<Form*>(item);
  Batch& batch = form.batch;
  Batch::Known& mine = batch.files[form.number % FormSlots];
  mine = {form.number, form.named, -1};
  if (!form.named.known) return;
  std::int64_t& head = batch.sameHash[HashOf(form.named)];
  for (std::int64_t other = head; other >= 0 && other > form.number - batch.window;) {
    const Batch::Known& known = batch.files[other % FormSlots];
    if (SameFile(known.file, form.named)) {
      form.earlierSameFile = other;
      break;
    }
    other = known.previous;
  }
  mine.previous = head;
  head = form.number;
}

// Before the open, by the form's name: takes its turn among the forms in flight, then waits for
// every earlier one on the same file to be done, so that no two are open at once (a share may
// refuse a second open for writing). A name that is no file (the open will fail) waits for none.
void Identify(Form& form, const char* name) {
  if (form.identified) return;
  form.identified = true;
  if (name != nullptr) form.named = IdentityOfName(name);
  form.batch.identifying.Run(form.number, IdentifyStep, &form);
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
  const bool same = form.file.known && form.named.known && form.file.device == form.named.device &&
                    form.file.inode == form.named.inode;
  if (!same)
    for (std::int64_t other = std::max<std::int64_t>(0, form.number - form.batch.window + 1);
         other < form.number; ++other)
      form.batch.done.WaitFor(other);
}

// The form's record, ahead of its write. A journal that could not even be prepared refuses
// here, so that a form which is never to be written still gets its own outcome.
void JournalStep(void* item) {
  Form& form = *static_cast<Form*>(item);
  if (form.slot == nullptr) return;  // not to be written
  Ahead& ahead = form.batch.ahead;
  if (ahead.result == JournalOk)
    ahead.result = JournalForm(ahead.journal, form.fd, form.fileName, form.position, form.bytes,
                               form.slot->rowBytes, form.slot->rows, &form.file);
  ahead.refused = ahead.result != JournalOk;
  form.journalResult = ahead.result;
  form.record = ahead.journal.forms;
}

int WriteAhead(void* context, int fd, const char* fileName, off_t position,
               std::span<const unsigned char> bytes, const SlotGeometry& slot) {
  Form& form = *static_cast<Form*>(context);
  form.journaled = true;
  form.fd = fd;
  form.fileName = fileName;
  form.position = position;
  form.bytes = bytes;
  form.slot = &slot;
  form.batch.journaling.Run(form.number, JournalStep, &form);
  // Outside the ordered step, so that the later forms' records go on meanwhile. The journal
  // stays open until every form is settled, this one included.
  if (form.journalResult != JournalOk) return form.journalResult;
  // With flushers, the write waits there for the record to be durable, and this worker goes
  // on meanwhile: the more records one flush of the journal covers, the fewer flushes.
  Batch& batch = form.batch;
  if (batch.flushers) {
    batch.taken[form.number % FormSlots] = Take(batch, bytes);
    if (batch.taken[form.number % FormSlots]) {
      form.taken = true;
      return WriteTaken;
    }
  }
  // The record must be on the disk before any byte of the form is: otherwise a power cut could
  // leave the new logo with no record of the old one. The forms in flight wait together, so
  // one flush of the journal serves several of them.
  if (JournalDurable(form.batch.ahead.journal, form.record) != JournalOk) {
    form.batch.barrierFailed = true;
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
void Settle(Batch& batch, std::size_t entry, std::int64_t number, OutcomeCode code) {
  batch.codes[entry] = code;
  batch.done.Mark(number);
  if (batch.progress.routine != nullptr &&
      batch.settled.fetch_add(1, std::memory_order_relaxed) + 1 == batch.total) {
    std::lock_guard<std::mutex> hold(batch.settledLock);
    batch.allSettled.notify_all();
  }
}

// Flushes and closes a written form, then settles its outcome.
void FlushOne(Batch& batch, const Written& form) {
  OutcomeCode code = form.code;
  if (form.taken) {
    // No byte of the form before its record is on the disk.
    bool written = false;
    if (JournalDurable(batch.ahead.journal, form.record) != JournalOk) {
      batch.barrierFailed = true;
    } else {
      const std::vector<unsigned char>& bytes = *batch.taken[form.number % FormSlots];
      written = WriteFully(form.fd, bytes.data(), bytes.size(), form.position) == bytes.size();
    }
    batch.taken[form.number % FormSlots].reset();
    CloseJournalWhenSettled(batch, true);
    if (!written) {
      Files().close(form.fd);
      code = WriteError;
      Settle(batch, form.entry, form.number, code);
      return;
    }
  }
  if (Files().flushDescriptor(form.fd) != 0) code = WriteError;
  // After a write, a failing close may mean the bytes were not accepted: never a logo then.
  if (Files().close(form.fd) != 0) code = WriteError;
  Settle(batch, form.entry, form.number, code);
}

void Flusher(Batch* batch) {
  std::unique_lock<std::mutex> hold(batch->flushLock);
  for (;;) {
    batch->flushWork.wait(hold, [batch] { return batch->flushCount > 0 || batch->flushStopping; });
    if (batch->flushCount == 0) return;
    const Written form = batch->flushQueue[batch->flushHead];
    batch->flushHead = (batch->flushHead + 1) % FormSlots;
    --batch->flushCount;
    hold.unlock();
    FlushOne(*batch, form);
    hold.lock();
  }
}

// The form's flush and close go to the flushers, so that its worker goes on to the next form
// meanwhile; without flushers they happen here.
void HandOver(Batch& batch, const Written& form) {
  if (!batch.flushers) {
    FlushOne(batch, form);
    return;
  }
  {
    std::lock_guard<std::mutex> hold(batch.flushLock);
    // Room is certain: every queued form is not yet done, and at most FormSlots are not.
    batch.flushQueue[(batch.flushHead + batch.flushCount) % FormSlots] = form;
    ++batch.flushCount;
  }
  batch.flushWork.notify_one();
}

// The whole way of one form: open, read, journal, write, then flush and close.
void PasteOne(Form& form) {
  Batch& batch = form.batch;
  int kept = -1;
  OutcomeCode code = PasteIntoForm(batch.logo, form.name, {Opening, Opened, WriteAhead, &form}, kept);
  // A form that ended early still takes its turns, so that the later ones get theirs.
  Identify(form, nullptr);
  if (!form.journaled) batch.journaling.Run(form.number, JournalStep, &form);
  if (!form.taken) CloseJournalWhenSettled(batch, true);
  if (kept >= 0) {
    HandOver(batch, {kept, form.entry, form.number, code, form.taken, form.position, form.record});
    return;
  }
  Settle(batch, form.entry, form.number, code);
}

// Tells the caller's routine how far the batch is, once ProgressEveryMs has passed since last.
void TellProgress(Batch& batch) {
  const auto now = std::chrono::steady_clock::now();
  if (now - batch.told < std::chrono::milliseconds(ProgressEveryMs)) return;
  batch.told = now;
  batch.progress.routine(batch.progress.context,
                         batch.settled.load(std::memory_order_relaxed), batch.total);
}

// On the caller's thread while the other threads work: tells the progress every ProgressEveryMs
// until every form is settled, woken at once by the last one.
void TellUntilSettled(Batch& batch) {
  std::unique_lock<std::mutex> hold(batch.settledLock);
  while (batch.settled.load(std::memory_order_relaxed) < batch.total) {
    // The time the routine took counts: a routine that waits itself is called again at once.
    batch.allSettled.wait_until(hold, batch.told + std::chrono::milliseconds(ProgressEveryMs));
    if (batch.settled.load(std::memory_order_relaxed) >= batch.total) break;
    hold.unlock();
    TellProgress(batch);
    hold.lock();
  }
}

// The next named entry for `form`, the unnamed ones before it marked NotPasted. False when
// there is none left.
bool Pick(Batch& batch, Form& form) {
  std::lock_guard<std::mutex> hold(batch.lock);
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
  for (;;) {
    Form form(*batch);
    if (!Pick(*batch, form)) break;
    batch->done.WaitToStart(form.number, batch->window);
    PasteOne(form);
    if (tells) TellProgress(*batch);
  }
  CloseJournalWhenSettled(*batch, false);
}

// Descriptors the process keeps for itself, besides the forms in flight.
inline constexpr std::int64_t OtherDescriptors = 64;

// How many forms may be started and not yet done: each is open meanwhile, so half of what the
// process may still open, at most FormSlots.
std::int64_t Window() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return FormSlots;
  const std::int64_t room = (static_cast<std::int64_t>(limit.rlim_cur) - OtherDescriptors) / 2;
  return std::clamp<std::int64_t>(room, DefaultFormsInFlight, FormSlots);
}

// How many of the batch's entries name a form, counting up to `most`.
std::size_t NamedUpTo(const Batch& batch, std::size_t most) {
  std::size_t named = 0;
  for (std::size_t i = 0; i < batch.codes.size() && named < most; ++i)
    if (batch.nameOf(batch.context, i) != nullptr) ++named;
  return named;
}

// How many flushes run at once: a local disk merges concurrent flushes into few of its own, so
// more of them finish sooner; a file server (an unnamed device: FUSE, NFS, CIFS) gets one
// per worker. The device is that of the current directory, where the program's forms are; an
// unnamed local one (tmpfs, btrfs) gets one per worker too. Never more than the forms.
int Flushes(const Batch& batch, int workers) {
  const FileIdentity folder = IdentityOfName(".");
  if (!folder.known || major(folder.device) == 0) return workers;
  return static_cast<int>(std::max<std::size_t>(
      NamedUpTo(batch, static_cast<std::size_t>(LocalDiskFlushes)), workers));
}

// How many threads open and read forms.
int Workers(const Batch& batch) {
  // The alert for a picture that is not black and white belongs to the caller's thread, and
  // such a batch writes nothing anyway.
  if (batch.logo.planes != 1) return 1;
  const std::size_t wanted = static_cast<std::size_t>(std::max(FormsInFlight(), 1));
  return static_cast<int>(std::max<std::size_t>(NamedUpTo(batch, wanted), 1));
}

}  // namespace

void RoomForFormsInFlight() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
  const auto wanted = static_cast<rlim_t>(2 * FormSlots + OtherDescriptors);
  if (limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(limit.rlim_max, wanted);
  ::setrlimit(RLIMIT_NOFILE, &limit);  // failing, the window is only smaller
}

int PasteForms(const LogoBitmap& logo, std::span<OutcomeCode> codes, FormName nameOf,
               void* context, BatchProgress progress) {
  Batch batch(logo, codes, nameOf, context, progress);
  if (progress.routine != nullptr) {
    for (std::size_t i = 0; i < codes.size(); ++i)
      if (nameOf(context, i) != nullptr) ++batch.total;
    batch.told = std::chrono::steady_clock::now();
  }
  batch.ahead.result = OpenJournal(batch.ahead.journal, logo);
  std::fill(std::begin(batch.sameHash), std::end(batch.sameHash), -1);
  std::vector<std::thread> helpers, flushers;
  // Threads that cannot be had leave the work to fewer, at least the caller's.
  const int workers = Workers(batch);
  if (workers > 1) {
    batch.window = Window();
    try {
      // None when one form at a time.
      const int flushes = Flushes(batch, workers);
      for (int i = 0; i < flushes; ++i) flushers.emplace_back(Flusher, &batch);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
  }
  batch.flushers = !flushers.empty();
  // With a progress to tell, the caller's thread tells it and works on no form, so that the
  // routine's time (painting the windows) never holds up a form in flight.
  const bool callerTells = progress.routine != nullptr && workers > 1;
  try {
    for (int i = callerTells ? 0 : 1; i < workers; ++i) helpers.emplace_back(Work, &batch, false);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  BeginAlertBatch();
  if (!callerTells || helpers.empty()) Work(&batch, progress.routine != nullptr);
  else TellUntilSettled(batch);
  for (std::thread& helper : helpers) helper.join();
  {
    std::lock_guard<std::mutex> hold(batch.flushLock);
    batch.flushStopping = true;
  }
  batch.flushWork.notify_all();
  for (std::thread& flusher : flushers) flusher.join();
  EndAlertBatch();
  if (batch.ahead.refused) return batch.ahead.result;
  if (batch.barrierFailed) return JournalWriteFailed;
  return batch.journalEnd == JournalOk ? JournalOk
                                                                     : JournalEndFailed;
}

BatchResult BatchPaste(std::span<const ListEntry> entries, bool all, const LogoBitmap& logo,
                       Report& report, int* journalResult, BatchProgress progress) {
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
  const int journal = PasteForms(logo, codes, ChosenForm, &walk, progress);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (codes[i] == NotPasted) continue;
    AppendReportLine(report, std::string_view(entries[i].text), codes[i]);
  }
  if (journalResult != nullptr) *journalResult = journal;
  return journal == JournalOk ? BatchDone : BatchNoJournal;
}

}  // namespace emb
