// Undo: gives the forms of a batch their old bytes back from its journal.
#include "engine/undo.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <sys/stat.h>

#include "engine/batch_lock.h"
#include "engine/digest.h"
#include "engine/fileio.h"
#include "engine/flushpool.h"
#include "engine/journal_format.h"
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
    const OutcomeCode code = FitLogo(static_cast<int>(form.rowBytes),
                                     static_cast<int>(form.rows), batch.logo, cache.image);
    if (!OutcomeHasLogo(code)) return nullptr;
    cache.rowBytes = form.rowBytes;
    cache.rows = form.rows;
    cache.valid = true;
  }
  return Sha256(cache.image.bytes.bytes()) == form.digest ? &cache.image : nullptr;
}

// Every byte is the old one or the new one at its place, and the area is at least as long
// as it was: what a write of the new bytes leaves when it is cut short.
bool TornByTheBatch(std::span<const unsigned char> now, std::span<const unsigned char> old,
                    std::span<const unsigned char> fresh) {
  if (now.size() < old.size() || now.size() > fresh.size()) return false;
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] != fresh[i] && (i >= old.size() || now[i] != old[i])) return false;
  }
  return true;
}

struct UndoState {
  const BatchInfo* batch = nullptr;
  FittedCache cache;
  std::vector<unsigned char> now;
  std::vector<UndoCode>* codes = nullptr;  // one per form, reserved before anything is touched
  FlushPool* pool = nullptr;
};

// The form's outcome; `flush` is the descriptor to flush and close for a restored form, or -1.
UndoCode RestoreForm(UndoState& state, const FormRecord& form, int& flush) {
  flush = -1;
  UniqueFd fd(Files().openNoFollow(form.path.c_str()));
  if (!fd) return errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? UndoReplaced
                                                                        : UndoReadError;
  struct stat st {};
  if (Files().statDescriptor(fd.get(), &st) != 0) return UndoReadError;
  if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_dev) != form.device ||
      static_cast<std::uint64_t>(st.st_ino) != form.inode)
    return UndoReplaced;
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
    const bool written =
        WriteFully(fd.get(), form.old.data(), form.old.size(), position) == form.old.size();
    // The paste made the file longer when its area ran past the end: cut it back.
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

int FlushRestored(void*, int fd) { return Files().flushDescriptor(fd); }
int CloseRestored(void*, int fd, std::size_t) { return Files().close(fd); }

}  // namespace

int UndoBatch(Report& report, std::vector<UndoCode>& codes, const std::string& journalPath) {
  codes.clear();
  std::string path = journalPath;
  const std::string folder = StateFolder();
  // No batch runs meanwhile: one still writing is not undone, nor is it passed over.
  JournalLock held;
  if (const int locked = LockForUndo(held, folder); locked != JournalOk) return locked;
  if (path.empty()) {
    if (folder.empty() || !FolderIsOurs(folder)) return NothingToUndo;
    path = NewestActive(folder);
    if (path.empty()) return NothingToUndo;
  }

  JournalReader reader;
  BatchInfo batch;
  std::uint32_t forms = 0;
  int result = OpenJournalForReading(path, reader);
  // First the whole journal is checked, and the room for its lines taken: a damaged journal
  // changes no form, and a lack of memory shows before any form is touched.
  // The names are kept from this first look, so that no later read can cost a line.
  std::size_t room = report.Text().size();
  std::vector<std::string> names;
  if (result == JournalOk) {
    result = Walk(reader, batch, forms, [&room, &names](const FormRecord& form) {
      room += form.name.size() + ReportNameColumns + 64;
      try {
        names.push_back(form.name);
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
  if (result != JournalOk) return result;

  UndoState state;
  state.batch = &batch;
  state.codes = &codes;
  try {
    codes.reserve(forms);
  } catch (const std::bad_alloc&) {
    return JournalNoMemory;
  }
  if (!report.Reserve(room)) return JournalNoMemory;

  {
    FlushPool pool({FlushRestored, CloseRestored, FlushFailedAt, &state});
    state.pool = &pool;
    std::uint32_t again = 0;
    result = Walk(reader, batch, again, [&state](const FormRecord& form) {
      int flush = -1;
      state.codes->push_back(RestoreForm(state, form, flush));
      if (flush >= 0) state.pool->Add(flush, state.codes->size() - 1);
      return true;
    });
    pool.Finish();
  }
  // A second look that failed part way (a read error) leaves the forms after it untouched:
  // they are told so, and the journal stays to be undone again.
  const bool whole = result == JournalOk && codes.size() == names.size();
  while (codes.size() < names.size()) codes.push_back(UndoReadError);
  codes.resize(names.size());

  // Every restored form is durable now; the lines may say so.
  for (std::size_t i = 0; i < names.size(); ++i)
    AppendReportLine(report, names[i], UndoMessages[codes[i]]);

  if (whole && EndsWith(path, ActiveSuffix)) {
    const std::string undone = WithSuffix(path, ActiveSuffix, UndoneSuffix);
    if (Files().rename(path.c_str(), undone.c_str()) == 0) {
      const auto slash = undone.rfind('/');
      SyncFolder(slash == 0 ? "/" : undone.substr(0, slash));
    }
  }
  return JournalOk;
}

int UndoBatch(Report& report, const std::string& journalPath) {
  std::vector<UndoCode> codes;
  return UndoBatch(report, codes, journalPath);
}

}  // namespace emb
