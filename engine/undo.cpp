// Undo: gives the forms of a batch their old bytes back from its journal.
#include "engine/undo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <mutex>
#include <memory>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <utility>

#include "engine/batch_lock.h"
#include "engine/digest.h"
#include "engine/fileio.h"
#include "engine/group_sync.h"
#include "engine/inflight.h"
#include "engine/journal_format.h"
#include "engine/open_files.h"
#include "engine/slot.h"
#include "engine/state_folder.h"
#include "engine/unique_fd.h"

namespace emb {

const char* const UndoMessages[UndoCodeCount] = {
    "has its old logo back.",
    "changed since the paste - left as it is.",
    "was moved or replaced since the paste - left as it is.",
    "error reading form file.",
    "error writing logo to form file.",
};

namespace {

// The picture fitted to one geometry and its digest, made once for every form of that
// geometry: a form that holds it bytewise holds what the batch wrote when the digests agree.
struct Fitted {
  bool valid = false;
  SlotImage image;
  Digest digest{};
};

// The fits made so far, shared by the workers.
class Fits {
 public:
  explicit Fits(const BatchInfo& batch) : batch_(batch) {}
  // The fit for the form's geometry when it gives what the batch wrote there, else nullptr.
  const SlotImage* For(const FormRecord& form) {
    const std::pair<std::uint32_t, std::uint32_t> key{form.rowBytes, form.rows};
    const Fitted* fitted = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (const auto it = made_.find(key); it != made_.end()) fitted = it->second.get();
    }
    if (fitted == nullptr) fitted = Make(key);
    return fitted != nullptr && fitted->valid && fitted->digest == form.digest ? &fitted->image
                                                                               : nullptr;
  }

 private:
  const Fitted* Make(std::pair<std::uint32_t, std::uint32_t> key) {
    try {
      auto fitted = std::make_unique<Fitted>();
      if (key.first <= 0x7FFF && key.second <= 0x7FFF &&
          OutcomeHasLogo(FitLogo(static_cast<int>(key.first), static_cast<int>(key.second),
                                 batch_.logo, fitted->image))) {
        fitted->digest = Sha256(fitted->image.bytes.bytes());
        fitted->valid = true;
      }
      std::lock_guard<std::mutex> hold(lock_);
      return made_.try_emplace(key, std::move(fitted)).first->second.get();
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  const BatchInfo& batch_;
  std::mutex lock_;
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::unique_ptr<Fitted>> made_;
};

// Every byte is the old one or the new one at its place, and the area is at least as long
// as it was: what a write of the new bytes leaves when it is cut short. Past the file's old
// end a byte may also be zero: a power loss can keep the size the paste gave the file
// without the bytes it wrote there.
bool TornByTheBatch(std::span<const unsigned char> now, std::span<const unsigned char> old,
                    std::span<const unsigned char> fresh) {
  if (now.size() < old.size() || now.size() > fresh.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] != fresh[i] && now[i] != (i < old.size() ? old[i] : 0)) return false;
  }
  return true;
}

// Whether the record names the form's own logo area as its file describes it now, with a size
// before the paste that fits it: the old bytes fill the area, or end where the file did. Else a
// crafted or stray record would have Undo write or cut where no paste of this form did.
// UndoRestored when it fits; UndoChanged, or UndoReadError when the slot could not be read.
UndoCode RecordFitsForm(int fd, const FormRecord& form, int& error) {
  SlotGeometry slot;
  const OutcomeCode code = ReadSlotOf(fd, slot, error);
  if (error != 0) return UndoReadError;  // a read that failed, not a file that ends too soon
  if (code != SlotReady) return UndoChanged;
  const std::uint64_t area = std::uint64_t{form.rowBytes} * form.rows;
  const bool own = form.position == std::uint64_t{slot.slotPointer} + 8 &&
                   form.rowBytes == static_cast<std::uint32_t>(slot.rowBytes) &&
                   form.rows == static_cast<std::uint32_t>(slot.rows);
  const bool sized = form.old.size() < area ? form.sizeBefore == form.position + form.old.size()
                                            : form.sizeBefore >= form.position + area;
  return own && sized ? UndoRestored : UndoChanged;
}

// One worker's view of the undo: the fits are shared, the buffer its own.
struct UndoState {
  Fits* fits = nullptr;
  std::vector<unsigned char> now;
};

// The paste made the form longer (its area ran past the old end) and bytes were added past the
// end it left: cutting back would lose them, and the old bytes alone would leave a mix of the
// two logos in the area; the form has changed since the paste.
bool AppendedSincePaste(const FormRecord& form, const struct stat& st) {
  const std::uint64_t areaEnd = form.position + std::uint64_t{form.rowBytes} * form.rows;
  return (form.sizeBefore < areaEnd) && (static_cast<std::uint64_t>(st.st_size) > areaEnd);
}

// The form's outcome; `flush` is the descriptor to flush and close for a restored form, or -1;
// `error` the errno of the call that failed a read or a write, taken at once, so that no
// later call (the close of the form) passes for its reason.
UndoCode RestoreForm(UndoState& state, const FormRecord& form, int& flush, int& error) {
  flush = -1;
  error = 0;
  errno = 0;
  UniqueFd fd(Files().openNoFollow(form.path.c_str()));
  if (!fd) {
    if (errno == ENOENT || errno == ELOOP || errno == ENOTDIR) return UndoReplaced;
    error = FailedCallError();
    return UndoReadError;
  }
  struct stat st {};
  if (Files().statDescriptor(fd.get(), &st) != 0) {
    error = FailedCallError();
    return UndoReadError;
  }
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != form.device ||
      static_cast<std::uint64_t>(st.st_ino) != form.inode)
    return UndoReplaced;
  if (const UndoCode fits = RecordFitsForm(fd.get(), form, error); fits != UndoRestored)
    return fits;
  const std::size_t area = std::size_t{form.rowBytes} * form.rows;
  const off_t position = static_cast<off_t>(form.position);
  try {
    state.now.resize(area);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
    return UndoReadError;
  }
  errno = 0;
  const std::size_t got = ReadFully(fd.get(), state.now.data(), area, position);
  // Short of what the file holds there: a read error, not the end of the file.
  if (got < BytesAt(st.st_size, position, area)) {
    error = FailedCallError();
    return UndoReadError;
  }
  const std::span<const unsigned char> now(state.now.data(), got);

  // What the batch wrote there is the fit of its geometry, compared byte for byte; a form
  // whose fit does not give the recorded digest is judged by the digest alone.
  const SlotImage* fitted = state.fits->For(form);
  const auto fresh = fitted != nullptr ? fitted->bytes.bytes() : std::span<const unsigned char>();
  bool write = false;
  if (now.size() == area && (fitted != nullptr ? std::equal(now.begin(), now.end(), fresh.begin())
                                               : Sha256(now) == form.digest)) {
    write = true;
  } else if (now.size() == form.old.size() &&
             std::equal(now.begin(), now.end(), form.old.begin())) {
    write = false;  // an earlier undo got this far
  } else if (fitted != nullptr && TornByTheBatch(now, form.old, fresh)) {
    write = true;
  } else {
    return UndoChanged;
  }

  if (write) {
    if (AppendedSincePaste(form, st)) return UndoChanged;
    errno = 0;
    if (WriteFully(fd.get(), form.old.data(), form.old.size(), position) != form.old.size()) {
      error = FailedCallError();
      return UndoWriteError;
    }
    // The paste made the file longer when its area ran past the end: cut it back (never past
    // the area's end, which AppendedSincePaste has ruled out above).
    const bool cut = form.old.size() == area ||
                     static_cast<std::uint64_t>(st.st_size) <= form.sizeBefore ||
                     Files().truncate(fd.get(), static_cast<off_t>(form.sizeBefore)) == 0;
    if (!cut) {
      error = FailedCallError();
      return UndoWriteError;
    }
  }
  flush = fd.release();
  return UndoRestored;
}

inline constexpr std::size_t NotCovered = std::numeric_limits<std::size_t>::max();

// The forms of one file in a batch (two names of it, or one name twice). The first one's record
// holds the file's bytes before the batch, a later one's the bytes the batch had written by
// then: undoing the first undoes them all, as applying the records in reverse would, so a later
// form is not undone on its own and gets the first one's line. When a later record holds other
// bytes (the file changed between the two, or the first write failed), each form of that file
// is undone on its own, in order.
struct SameFiles {
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> first;  // file: its first form
  std::vector<std::size_t> coveredBy;  // per form: the first form of its file, or NotCovered
  std::vector<std::size_t> apart;      // first forms whose file's forms go on their own

  // Called for each form in order; may throw std::bad_alloc.
  void Note(const FormRecord& form) {
    const std::size_t index = coveredBy.size();
    const auto [at, isNew] = first.try_emplace({form.device, form.inode}, index);
    if (isNew) {
      coveredBy.push_back(NotCovered);
      return;
    }
    coveredBy.push_back(at->second);
    const bool heldNew = form.old.size() == std::size_t{form.rowBytes} * form.rows &&
                         Sha256(form.old) == form.digest;
    if (!heldNew) apart.push_back(at->second);
  }
  // Once every form is noted.
  void Settle() {
    std::sort(apart.begin(), apart.end());
    for (std::size_t& by : coveredBy)
      if (by != NotCovered && std::binary_search(apart.begin(), apart.end(), by)) by = NotCovered;
  }
};

// A form whose read or write failed: the journal stays, for an undo to try it again.
bool AnyToTryAgain(const std::vector<UndoCode>& codes) {
  return std::any_of(codes.begin(), codes.end(),
                     [](UndoCode code) { return code == UndoReadError || code == UndoWriteError; });
}

// An open that found no descriptor free: the forms held for their flush are let go first.
bool OutOfDescriptors(UndoCode code, int error) {
  return code == UndoReadError && (error == EMFILE || error == ENFILE);
}

// After the forms' lines, the one that says the journal's tail did not check.
void AppendDamagedTail(Report& report, bool damagedTail, bool& endsInDamage) {
  if (!damagedTail) return;
  report.Append(JournalResultText(JournalTailDamaged));
  report.Append(LineEnd);
  endsInDamage = true;
}

void Synced(void* context, int fd, std::size_t index, int error);

// The forms of one undo as its workers share them: the records kept from the journal's one
// walk, each form's line settled by the worker that takes it (or, synced with others, by the
// syncer).
struct UndoRun {
  UndoRun(const BatchInfo& batch, BatchProgress progress)
      : fits(batch), progress(progress), stop(progress.stop), sync(Synced, this) {}
  std::vector<FormRecord> forms;                 // each `old` in `olds`
  std::vector<std::vector<unsigned char>> olds;  // the old areas, each once in a row of forms
  std::vector<std::size_t> oldOf;                // per form: its old area in `olds`
  SameFiles same;
  std::vector<std::size_t> nextOfFile;  // per form undone on its own: the next of its file
  std::vector<bool> chained;            // a later form of such a file: its first one's worker
  UndoCode* codes = nullptr;
  int* errors = nullptr;
  // Per form: taken by a worker before the stop (a later form of a file that is undone each on
  // its own goes with its first one). Each written by the worker that takes the form.
  std::vector<char> taken;
  Fits fits;
  ProgressTeller progress;
  std::atomic<bool>* stop = nullptr;  // once set, no form not yet taken is started
  std::atomic<std::size_t> next{0};
  // Workers holding a form open, and how many forms they have closed: a worker whose open
  // found no descriptor free waits for another's close.
  std::mutex openLock;
  std::condition_variable closed;
  int holding = 0, waiting = 0;
  std::size_t closes = 0;
  GroupSync sync;  // the restored forms' flushes, where one sync serves many
};

// An open that found no descriptor free (others hold them, or the limit is lower than the
// workers): waits until another worker closes its form. False when no other holds one: then
// the limit itself leaves no room.
bool WaitForADescriptor(UndoRun& run) {
  std::unique_lock<std::mutex> hold(run.openLock);
  const std::size_t seen = run.closes;
  ++run.waiting;
  run.closed.notify_all();  // a worker that waits for this one's close waits in vain now
  run.closed.wait(hold, [&run, seen] { return run.closes != seen || run.holding == run.waiting; });
  --run.waiting;
  return run.closes != seen;
}

// Keeps a form's record for the undo; its name goes to the lines. May throw std::bad_alloc.
void Keep(UndoRun& run, const FormRecord& form, std::vector<std::string>& names) {
  names.push_back(form.name);
  run.same.Note(form);
  const bool sameOld = !run.olds.empty() && run.olds.back().size() == form.old.size() &&
                       std::equal(form.old.begin(), form.old.end(), run.olds.back().begin());
  if (!sameOld) run.olds.emplace_back(form.old.begin(), form.old.end());
  run.oldOf.push_back(run.olds.size() - 1);
  run.forms.push_back(form);
  run.forms.back().name.clear();
  run.forms.back().old = {};
}

// Once every form is kept: the old areas are in place, and the forms of a file undone each on
// its own are linked in order, for one worker to take them all.
void Settle(UndoRun& run) {
  run.same.Settle();
  const std::size_t count = run.forms.size();
  for (std::size_t i = 0; i < count; ++i) run.forms[i].old = run.olds[run.oldOf[i]];
  run.nextOfFile.assign(count, NotCovered);
  run.chained.assign(count, false);
  run.taken.assign(count, 0);
  std::map<std::size_t, std::size_t> last;  // a file's first form: its latest form so far
  for (std::size_t i = 0; i < count; ++i) {
    if (run.same.coveredBy[i] != NotCovered) continue;
    const std::size_t first = run.same.first.at({run.forms[i].device, run.forms[i].inode});
    if (first == i) {
      last[i] = i;
      continue;
    }
    run.chained[i] = true;
    run.nextOfFile[last.at(first)] = i;
    last[first] = i;
  }
}

// A restored form's close once its flush has ended (failed, unless `flushed`), then its code
// and the system's reason for a failure; its descriptor is free for another worker.
void EndForm(UndoRun& run, std::size_t index, int fd, bool flushed, UndoCode code, int error) {
  if (fd >= 0) {
    if (!flushed) code = UndoWriteError;
    if (Files().close(fd) != 0) {
      if (code != UndoWriteError) error = FailedCallError();
      code = UndoWriteError;
    }
  }
  run.codes[index] = code;
  run.errors[index] = error;
  {
    std::lock_guard<std::mutex> hold(run.openLock);
    --run.holding;
    ++run.closes;
  }
  run.closed.notify_all();
}

// The group's sync has made the form durable, or its own flush has failed with `error`.
void Synced(void* context, int fd, std::size_t index, int error) {
  UndoRun& run = *static_cast<UndoRun*>(context);
  EndForm(run, index, fd, error == 0, run.codes[index], error == 0 ? run.errors[index] : error);
  run.progress.Settled();
}

// One form restored, flushed and closed. False when its flush and close were handed to the
// syncer, which settles it.
bool UndoOne(UndoRun& run, UndoState& state, std::size_t index) {
  const FormRecord& form = run.forms[index];
  {
    std::lock_guard<std::mutex> hold(run.openLock);
    ++run.holding;
  }
  int fd = -1;
  UndoCode code = UndoRestored;
  int error = 0;
  do {
    code = RestoreForm(state, form, fd, error);
  } while (OutOfDescriptors(code, error) && WaitForADescriptor(run));
  if (fd >= 0 && run.sync.Takes({form.device, form.inode, 0, true})) {
    run.codes[index] = code;  // until its flush says otherwise
    run.errors[index] = error;
    run.sync.Add(fd, index);
    return false;
  }
  bool flushed = true;
  if (fd >= 0 && Files().flushDescriptor(fd) != 0) {
    flushed = false;
    error = FailedCallError();
  }
  EndForm(run, index, fd, flushed, code, error);
  return true;
}

// A worker: takes the next form not yet taken until none is left. Once the undo is stopped,
// a form it takes is left as it is, only counted as settled; the forms of one file go together
// either way. `tells`: the caller's own thread, working alone, tells the progress between its
// forms.
void Work(UndoRun* run, bool tells) {
  UndoState state;
  state.fits = &run->fits;
  for (;;) {
    const std::size_t index = run->next.fetch_add(1, std::memory_order_relaxed);
    if (index >= run->forms.size()) return;
    if (run->chained[index]) continue;  // its file's first form's worker has it
    const bool stopped = run->stop != nullptr && run->stop->load();
    if (run->same.coveredBy[index] == NotCovered) {
      for (std::size_t i = index; i != NotCovered; i = run->nextOfFile[i]) {
        if (stopped) {
          run->progress.Left(1);
          continue;
        }
        run->taken[i] = 1;
        if (UndoOne(*run, state, i)) run->progress.Settled();
      }
    } else if (stopped) {
      run->progress.Left(1);
    } else {
      run->progress.Settled();  // its line is its file's first form's
    }
    if (tells) run->progress.TellNow();
  }
}

// How many workers restore at once, each holding one form open: as many as a paste has forms in
// flight; on a local disk (a named device) as many as a paste has flushes there, which the disk
// merges into few of its own, or, where one sync serves the forms, as many as a paste has
// workers there. Never more than the forms, nor than the open-file limit leaves.
int UndoWorkers(const UndoRun& run, bool localDisk, bool oneSync) {
  const int most = oneSync ? LocalDiskWorkers : localDisk ? LocalDiskFlushes : FormsInFlight();
  const auto wanted = static_cast<std::int64_t>(std::max(most, 1));
  return static_cast<int>(std::clamp<std::int64_t>(
      std::min<std::int64_t>(FilesKeptOpen(wanted), static_cast<std::int64_t>(run.forms.size())), 1,
      wanted));
}

// Restores every form of the run, on its workers; the caller's thread tells the progress.
// `folder` is the first form's, where one sync may serve them all.
void RestoreAll(UndoRun& run, const std::string& folder) {
  const bool localDisk = !run.forms.empty() &&
                         OnLocalDisk({run.forms.front().device, run.forms.front().inode, 0, true});
  const bool oneSync = localDisk &&
                       OneSyncSuits(IdentityOfName(folder.c_str()), run.forms.size()) &&
                       run.sync.Start(folder.c_str());
  const int workers = UndoWorkers(run, localDisk, oneSync);
  run.progress.Begin(run.forms.size());
  const bool callerTells = run.progress.Wanted() && workers > 1;
  std::vector<std::thread> helpers;
  try {
    for (int i = callerTells ? 0 : 1; i < workers; ++i) helpers.emplace_back(Work, &run, false);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (!callerTells || helpers.empty())
    Work(&run, run.progress.Wanted());
  else
    run.progress.TellUntilAllSettled();
  for (std::thread& helper : helpers) helper.join();
  run.sync.Finish();
}

// The forms a stop left get no line: they go from `out`, counted in out.stopped.
void LeaveUntaken(const UndoRun& run, UndoForms& out) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < out.names.size(); ++i) {
    if (!run.taken[i]) continue;
    if (kept != i) {
      out.names[kept] = std::move(out.names[i]);
      out.codes[kept] = out.codes[i];
      out.errors[kept] = out.errors[i];
    }
    ++kept;
  }
  out.stopped = out.names.size() - kept;
  out.names.resize(kept);
  out.codes.resize(kept);
  out.errors.resize(kept);
}

}  // namespace

int UndoBatch(Report& report, UndoForms& out, const std::string& journalPath,
              BatchProgress progress) {
  std::vector<UndoCode>& codes = out.codes;
  std::vector<int>& errors = out.errors;
  codes.clear();
  errors.clear();
  out.names.clear();
  out.endsInDamage = false;
  out.stopped = 0;
  out.paste = JournalInfo{};
  std::string path = journalPath;
  const std::string folder = StateFolder();
  // No batch runs meanwhile: one still writing is not undone, nor is it passed over. Without a
  // state folder of ours no batch of ours can run, and only a journal named may be undone; the
  // folder is looked at once, so a batch that makes it meanwhile is never undone unlocked.
  JournalLock held;
  if (!folder.empty() && FolderIsOurs(folder)) {
    if (const int locked = LockForUndo(held, folder); locked != JournalOk) return locked;
    if (path.empty()) path = NewestActive(folder);
  }
  if (path.empty()) return NothingToUndo;

  JournalReader reader;
  BatchInfo batch;
  std::uint32_t forms = 0;
  int result = OpenJournalForReading(path, reader);
  // The whole journal is read and checked once, its records kept, and the room for its lines
  // taken: a damaged journal changes no form, and a lack of memory shows before any form is
  // touched.
  std::size_t room = report.Text().size();
  std::vector<std::string>& names = out.names;
  UndoRun run(batch, progress);
  if (result == JournalOk) {
    result = Walk(reader, batch, forms, [&room, &names, &run](const FormRecord& form) {
      room += ReportLineBound(form.name, LongestText(UndoMessages));
      try {
        Keep(run, form, names);
      } catch (const std::bad_alloc&) {
        return false;
      }
      return true;
    });
  }
  reader.fd.reset(-1);
  if ((result == JournalCorrupt || result == JournalRefused) && journalPath.empty() &&
      EndsWith(path, ActiveSuffix)) {
    // Never applied, kept for a look; the next Undo goes one batch further back.
    Files().rename(path.c_str(), WithSuffix(path, ActiveSuffix, DamagedSuffix).c_str());
    SyncFolder(folder);
  }
  const bool damagedTail = result == JournalTailDamaged;
  if (damagedTail) result = JournalOk;
  if (result == JournalOk && names.size() != run.forms.size()) result = JournalNoMemory;
  if (result != JournalOk) {
    names.clear();
    return result;
  }
  if (damagedTail) room += std::string_view(JournalResultText(JournalTailDamaged)).size() + 2;
  try {
    Settle(run);
    codes.assign(names.size(), UndoRestored);
    errors.assign(names.size(), 0);
  } catch (const std::bad_alloc&) {
    names.clear();
    codes.clear();
    errors.clear();
    return JournalNoMemory;
  }
  if (!report.Reserve(room)) {
    names.clear();
    codes.clear();
    errors.clear();
    return JournalNoMemory;
  }
  try {
    out.paste.path = path;
    out.paste.start = batch.start;
    out.paste.folder = batch.folder;
    out.paste.forms = forms;
    out.paste.result = damagedTail ? JournalTailDamaged : JournalOk;
  } catch (const std::bad_alloc&) {
  }
  run.codes = codes.data();
  run.errors = errors.data();
  RestoreAll(run, names.empty() ? std::string(".") : FolderOf(names.front()));
  // A form of a file undone with an earlier form of it gets that form's line.
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (run.same.coveredBy[i] == NotCovered) continue;
    codes[i] = codes[run.same.coveredBy[i]];
    errors[i] = errors[run.same.coveredBy[i]];
    run.taken[i] = run.taken[run.same.coveredBy[i]];
  }
  LeaveUntaken(run, out);
  // A form that could not be read or written, or one a stop left, is undone by the next undo.
  const bool whole = !AnyToTryAgain(codes) && out.stopped == 0;

  // Every restored form is durable now; the lines may say so.
  for (std::size_t i = 0; i < names.size(); ++i)
    AppendReportLine(report, names[i], UndoMessages[codes[i]]);
  AppendDamagedTail(report, damagedTail, out.endsInDamage);

  if (whole && EndsWith(path, ActiveSuffix)) {
    const std::string undone = WithSuffix(path, ActiveSuffix, UndoneSuffix);
    if (Files().rename(path.c_str(), undone.c_str()) == 0) SyncFolder(FolderOf(undone));
  }
  return JournalOk;
}

int UndoBatch(Report& report, std::vector<UndoCode>& codes, const std::string& journalPath) {
  UndoForms forms;
  const int result = UndoBatch(report, forms, journalPath);
  codes = std::move(forms.codes);
  return result;
}

int UndoBatch(Report& report, const std::string& journalPath) {
  UndoForms forms;
  return UndoBatch(report, forms, journalPath);
}

int PasteToUndo(JournalInfo& info, const std::string& journalPath) {
  info = JournalInfo{};
  const std::string folder = StateFolder();
  if (journalPath.empty() && (folder.empty() || !FolderIsOurs(folder))) return NothingToUndo;
  try {
    info.path = journalPath.empty() ? NewestActive(folder) : journalPath;
    if (info.path.empty()) return NothingToUndo;
    LookAtJournal(info);
  } catch (const std::bad_alloc&) {
    info.result = JournalNoMemory;
  }
  return info.result;
}

void LocalStart(std::int64_t start, std::string& date, std::string& time) {
  const auto seconds = static_cast<std::time_t>(start / 1000000000);
  std::tm local{};
  char day[16] = "?", clock[8] = "?";
  if (start > 0 && ::localtime_r(&seconds, &local) != nullptr) {
    std::strftime(day, sizeof day, "%Y-%m-%d", &local);
    std::strftime(clock, sizeof clock, "%H:%M", &local);
  }
  date = day;
  time = clock;
}

}  // namespace emb
