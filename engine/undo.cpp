// Undo: gives the forms of a batch their old bytes back from its journal.
#include "engine/undo.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <string_view>
#include <sys/stat.h>
#include <utility>

#include "engine/batch_lock.h"
#include "engine/digest.h"
#include "engine/fileio.h"
#include "engine/flushpool.h"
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

// The picture fitted to one geometry, kept while the next forms share it.
struct FittedCache {
  std::uint32_t rowBytes = 0, rows = 0;
  bool valid = false;
  SlotImage image;
};

const SlotImage* FittedFor(const BatchInfo& batch, const FormRecord& form, FittedCache& cache) {
  if (!cache.valid || cache.rowBytes != form.rowBytes || cache.rows != form.rows) {
    cache.valid = false;
    if (form.rowBytes > 0x7FFF || form.rows > 0x7FFF) return nullptr;
    cache.image = SlotImage{};
    const OutcomeCode code = FitLogo(static_cast<int>(form.rowBytes), static_cast<int>(form.rows),
                                     batch.logo, cache.image);
    if (!OutcomeHasLogo(code)) return nullptr;
    cache.rowBytes = form.rowBytes;
    cache.rows = form.rows;
    cache.valid = true;
  }
  return Sha256(cache.image.bytes.bytes()) == form.digest ? &cache.image : nullptr;
}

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
UndoCode RecordFitsForm(int fd, const FormRecord& form) {
  SlotGeometry slot;
  int error = 0;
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

struct UndoState {
  const BatchInfo* batch = nullptr;
  FittedCache cache;
  std::vector<unsigned char> now;
  std::vector<UndoCode>* codes = nullptr;  // one per form, reserved before anything is touched
  FlushPool* pool = nullptr;
  std::vector<int>* errors = nullptr;  // beside `codes`, reserved with them
  std::mutex flushLock;                // over flushErrors, which the flush threads fill
  std::map<int, int> flushErrors;      // an open descriptor whose flush failed: its errno
};

// The paste made the form longer (its area ran past the old end) and bytes were added past the
// end it left: cutting back would lose them, and the old bytes alone would leave a mix of the
// two logos in the area; the form has changed since the paste.
bool AppendedSincePaste(const FormRecord& form, const struct stat& st) {
  const std::uint64_t areaEnd = form.position + std::uint64_t{form.rowBytes} * form.rows;
  return (form.sizeBefore < areaEnd) && (static_cast<std::uint64_t>(st.st_size) > areaEnd);
}

// The form's outcome; `flush` is the descriptor to flush and close for a restored form, or -1.
UndoCode RestoreForm(UndoState& state, const FormRecord& form, int& flush) {
  flush = -1;
  UniqueFd fd(Files().openNoFollow(form.path.c_str()));
  if (!fd)
    return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? UndoReplaced : UndoReadError;
  struct stat st {};
  if (Files().statDescriptor(fd.get(), &st) != 0) return UndoReadError;
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != form.device ||
      static_cast<std::uint64_t>(st.st_ino) != form.inode)
    return UndoReplaced;
  if (const UndoCode fits = RecordFitsForm(fd.get(), form); fits != UndoRestored) return fits;
  const std::size_t area = std::size_t{form.rowBytes} * form.rows;
  const off_t position = static_cast<off_t>(form.position);
  try {
    state.now.resize(area);
  } catch (const std::bad_alloc&) {
    return UndoReadError;
  }
  const std::size_t got = ReadFully(fd.get(), state.now.data(), area, position);
  // Short of what the file holds there: a read error, not the end of the file.
  if (got < BytesAt(st.st_size, position, area)) return UndoReadError;
  const std::span<const unsigned char> now(state.now.data(), got);

  bool write = false;
  if (now.size() == area && Sha256(now) == form.digest) {
    write = true;
  } else if (now.size() == form.old.size() &&
             std::equal(now.begin(), now.end(), form.old.begin())) {
    write = false;  // an earlier undo got this far
  } else if (const SlotImage* fitted = FittedFor(*state.batch, form, state.cache);
             fitted != nullptr && TornByTheBatch(now, form.old, fitted->bytes.bytes())) {
    write = true;
  } else {
    return UndoChanged;
  }

  if (write) {
    if (AppendedSincePaste(form, st)) return UndoChanged;
    const bool written =
        WriteFully(fd.get(), form.old.data(), form.old.size(), position) == form.old.size();
    // The paste made the file longer when its area ran past the end: cut it back (never past
    // the area's end, which AppendedSincePaste has ruled out above).
    const bool cut = form.old.size() == area ||
                     static_cast<std::uint64_t>(st.st_size) <= form.sizeBefore ||
                     Files().truncate(fd.get(), static_cast<off_t>(form.sizeBefore)) == 0;
    if (!written || !cut) return UndoWriteError;
  }
  flush = fd.release();
  return UndoRestored;
}

void FlushFailedAt(void* context, std::size_t tag) {
  (*static_cast<UndoState*>(context)->codes)[tag] = UndoWriteError;
}

// On a flush thread: the errno of a failed flush is kept for the form's close.
int FlushRestored(void* context, int fd) {
  const int flushed = Files().flushDescriptor(fd);
  if (flushed != 0) {
    const int error = FailedCallError();
    UndoState& state = *static_cast<UndoState*>(context);
    std::lock_guard<std::mutex> hold(state.flushLock);
    try {
      state.flushErrors[fd] = error;
    } catch (const std::bad_alloc&) {
    }
  }
  return flushed;
}

// The form's reason: its flush's errno, else its close's.
int CloseRestored(void* context, int fd, std::size_t tag) {
  UndoState& state = *static_cast<UndoState*>(context);
  int error = 0;
  {
    std::lock_guard<std::mutex> hold(state.flushLock);
    if (const auto it = state.flushErrors.find(fd); it != state.flushErrors.end()) {
      error = it->second;
      state.flushErrors.erase(it);
    }
  }
  const int closed = Files().close(fd);
  if (closed != 0 && error == 0) error = FailedCallError();
  if (error != 0) (*state.errors)[tag] = error;
  return closed;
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

}  // namespace

int UndoBatch(Report& report, UndoForms& out, const std::string& journalPath) {
  std::vector<UndoCode>& codes = out.codes;
  std::vector<int>& errors = out.errors;
  codes.clear();
  errors.clear();
  out.names.clear();
  out.endsInDamage = false;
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
  // First the whole journal is checked, and the room for its lines taken: a damaged journal
  // changes no form, and a lack of memory shows before any form is touched.
  // The names are kept from this first look, so that no later read can cost a line.
  std::size_t room = report.Text().size();
  std::vector<std::string>& names = out.names;
  SameFiles same;
  if (result == JournalOk) {
    result = Walk(reader, batch, forms, [&room, &names, &same](const FormRecord& form) {
      room += ReportLineBound(form.name, LongestText(UndoMessages));
      try {
        names.push_back(form.name);
        same.Note(form);
      } catch (const std::bad_alloc&) {
        return false;
      }
      return true;
    });
  }
  if ((result == JournalCorrupt || result == JournalRefused) && journalPath.empty() &&
      EndsWith(path, ActiveSuffix)) {
    // Never applied, kept for a look; the next Undo goes one batch further back.
    Files().rename(path.c_str(), WithSuffix(path, ActiveSuffix, DamagedSuffix).c_str());
    SyncFolder(folder);
  }
  const bool damagedTail = result == JournalTailDamaged;
  if (damagedTail) result = JournalOk;
  if (result != JournalOk) {
    names.clear();
    return result;
  }
  if (damagedTail) room += std::string_view(JournalResultText(JournalTailDamaged)).size() + 2;
  same.Settle();

  UndoState state;
  state.batch = &batch;
  state.codes = &codes;
  state.errors = &errors;
  try {
    codes.reserve(names.size());
    errors.reserve(names.size());
  } catch (const std::bad_alloc&) {
    names.clear();
    return JournalNoMemory;
  }
  if (!report.Reserve(room)) {
    names.clear();
    return JournalNoMemory;
  }

  {
    // As many restored forms held open for their flush as the process may open.
    const auto held = static_cast<std::size_t>(FilesKeptOpen(FlushPool::Queued));
    FlushPool pool({FlushRestored, CloseRestored, FlushFailedAt, &state, held});
    state.pool = &pool;
    std::uint32_t again = 0;
    result = Walk(reader, batch, again, [&state, &same](const FormRecord& form) {
      const std::size_t index = state.codes->size();
      if (index >= same.coveredBy.size()) return false;  // not the journal first read
      int flush = -1;
      UndoCode code = UndoRestored;
      int error = 0;
      if (same.coveredBy[index] == NotCovered) {
        errno = 0;
        code = RestoreForm(state, form, flush);
        error = code == UndoReadError || code == UndoWriteError ? FailedCallError() : 0;
        if (OutOfDescriptors(code, error)) {
          state.pool->Finish();
          errno = 0;
          code = RestoreForm(state, form, flush);
          error = code == UndoReadError || code == UndoWriteError ? FailedCallError() : 0;
        }
      }
      state.codes->push_back(code);
      state.errors->push_back(error);
      if (flush >= 0) state.pool->Add(flush, index);
      return true;
    });
    pool.Finish();
  }
  // A form of a file undone with an earlier form of it gets that form's line.
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (same.coveredBy[i] == NotCovered) continue;
    codes[i] = codes[same.coveredBy[i]];
    errors[i] = errors[same.coveredBy[i]];
  }
  // A second look that failed part way (a read error) leaves the forms after it untouched:
  // they are told so, and the journal stays to be undone again.
  bool whole =
      (result == JournalOk || result == JournalTailDamaged) && codes.size() == names.size();
  while (codes.size() < names.size()) codes.push_back(UndoReadError);
  codes.resize(names.size());
  errors.resize(names.size());
  // A form that could not be read or written is tried again by the next undo.
  whole = whole && !AnyToTryAgain(codes);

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

}  // namespace emb
