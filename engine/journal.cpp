// The undo journal: streamed to disk as the batch goes, each form's record ahead of its write;
// and Undo, which gives a batch's forms their old bytes back.
#include "engine/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/fileio.h"
#include "engine/flushpool.h"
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

constexpr unsigned char Magic[8] = {'E', 'M', 'B', 'J', 'R', 'N', 'L', 0x1A};
constexpr std::uint32_t KindBatch = 1, KindForm = 2, KindEnd = 3, KindFormSameOld = 4;
constexpr std::size_t RecordHead = 12;                 // kind, length, header checksum
constexpr std::uint32_t MaxPayload = 512u << 20;       // larger than any area or picture
constexpr const char* ActiveSuffix = ".journal";
constexpr const char* UndoneSuffix = ".undone";
constexpr const char* DamagedSuffix = ".damaged";
constexpr const char* PartSuffix = ".part";

// ---- small helpers ----------------------------------------------------------------------

bool EndsWith(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

std::string WithSuffix(const std::string& path, const char* from, const char* to) {
  return path.substr(0, path.size() - std::strlen(from)) + to;
}

// Appends `bytes` to the journal at its end; the end moves only when all of them are written.
bool Append(Journal& journal, std::span<const unsigned char> bytes) {
  if (WriteFully(journal.fd, bytes.data(), bytes.size(), journal.size) != bytes.size())
    return false;
  journal.size += static_cast<off_t>(bytes.size());
  return true;
}

// The bytes a read at `offset` must bring from a file of `size` bytes when it asks `count`.
std::size_t Expected(off_t size, off_t offset, std::size_t count) {
  if (offset >= size) return 0;
  return std::min<std::size_t>(count, static_cast<std::size_t>(size - offset));
}

// Through the engine's seam, so the journal's flush is seen (and can be failed) with the forms'.
int SyncJournal(int fd) { return Files().flushDescriptor(fd); }

// Makes a name made or changed in the folder durable.
int SyncFolder(const std::string& folder) {
  const UniqueFd fd(Files().openFolder(folder.c_str()));
  if (!fd) return -1;
  return Files().flushDescriptor(fd.get());
}

void Put32(std::vector<unsigned char>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void Put64(std::vector<unsigned char>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void PutBytes(std::vector<unsigned char>& out, std::span<const unsigned char> bytes) {
  Put32(out, static_cast<std::uint32_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void PutString(std::vector<unsigned char>& out, const std::string& text) {
  PutBytes(out, {reinterpret_cast<const unsigned char*>(text.data()), text.size()});
}

std::uint32_t Get32(const unsigned char* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}

// Reads the payload of a record from the front; any read past its end makes it bad.
struct Cursor {
  std::span<const unsigned char> rest;
  bool ok = true;

  const unsigned char* Take(std::size_t n) {
    if (!ok || rest.size() < n) {
      ok = false;
      return nullptr;
    }
    const unsigned char* at = rest.data();
    rest = rest.subspan(n);
    return at;
  }
  std::uint32_t U32() {
    const unsigned char* at = Take(4);
    return at ? Get32(at) : 0;
  }
  std::uint64_t U64() {
    const unsigned char* at = Take(8);
    return at ? (std::uint64_t{Get32(at)} | std::uint64_t{Get32(at + 4)} << 32) : 0;
  }
  std::span<const unsigned char> Bytes() {
    const std::uint32_t n = U32();
    const unsigned char* at = Take(n);
    return at ? std::span<const unsigned char>(at, n) : std::span<const unsigned char>();
  }
  std::string Text() {
    const auto bytes = Bytes();
    return std::string(bytes.begin(), bytes.end());
  }
};

// Starts a record in `out` (cleared): room for its head, filled in by SealRecord.
void BeginRecord(std::vector<unsigned char>& out) {
  out.clear();
  out.resize(RecordHead);
}

void SealRecord(std::vector<unsigned char>& out, std::uint32_t kind) {
  const auto length = static_cast<std::uint32_t>(out.size() - RecordHead);
  for (int i = 0; i < 4; ++i) {
    out[i] = static_cast<unsigned char>(kind >> (8 * i));
    out[4 + i] = static_cast<unsigned char>(length >> (8 * i));
  }
  const std::uint32_t head = Crc32({out.data(), 8});
  for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<unsigned char>(head >> (8 * i));
  const std::uint32_t whole = Crc32({out.data() + RecordHead, length}, Crc32({out.data(), 8}));
  Put32(out, whole);
}

// ---- the state folder -------------------------------------------------------------------

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return home;
  const passwd* entry = ::getpwuid(::geteuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// A folder only we may change: a real directory (not a link), ours, writable by nobody else.
bool FolderIsOurs(const std::string& folder) {
  struct stat st {};
  return Files().statLink(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
}

// Makes the state folder and its missing parents, the last one 0700; an existing one of ours
// is set to 0700 as well.
bool MakeStateFolder(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1); slash != std::string::npos;
       slash = folder.find('/', slash + 1)) {
    const std::string parent = folder.substr(0, slash);
    if (Files().makeFolder(parent.c_str()) != 0 && errno != EEXIST) return false;
  }
  if (Files().makeFolder(folder.c_str()) != 0 && errno != EEXIST) return false;
  struct stat st {};
  if (Files().statLink(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != ::geteuid())
    return false;
  if ((st.st_mode & 07777) != 0700 && Files().changeMode(folder.c_str(), 0700) != 0) return false;
  return true;
}

// The names in the state folder that end in one of the suffixes, sorted (by time).
std::vector<std::string> NamesIn(const std::string& folder,
                                 std::initializer_list<const char*> suffixes) {
  std::vector<std::string> names;
  Files().listFolder(folder.c_str(), names);  // what could be read of it
  std::erase_if(names, [suffixes](const std::string& name) {
    if (name.empty() || name[0] == '.') return true;
    for (const char* suffix : suffixes)
      if (EndsWith(name, suffix)) return false;
    return true;
  });
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps the newest journals; also removes a part left by a batch that died before its first
// record was durable, once it is a day old (a younger one may belong to a running batch).
void Prune(const std::string& folder) {
  const std::vector<std::string> kept = NamesIn(folder, {ActiveSuffix, UndoneSuffix, DamagedSuffix});
  for (std::size_t i = 0; i + KeptJournals < kept.size(); ++i)
    Files().remove((folder + "/" + kept[i]).c_str());
  for (const std::string& name : NamesIn(folder, {PartSuffix})) {
    const std::string path = folder + "/" + name;
    struct stat st {};
    if (Files().statLink(path.c_str(), &st) == 0 && st.st_mtime + 86400 < std::time(nullptr))
      Files().remove(path.c_str());
  }
}

// ---- writing ----------------------------------------------------------------------------

std::int64_t NowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string JournalStem(std::int64_t start) {
  const std::time_t seconds = static_cast<std::time_t>(start / 1000000000);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[64];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &utc);
  char rest[40];
  std::snprintf(rest, sizeof rest, ".%09lld-%ld", static_cast<long long>(start % 1000000000),
                static_cast<long>(::getpid()));
  return std::string(text) + rest;
}

void BatchRecord(Journal& journal, std::vector<unsigned char>& out) {
  const LogoBitmap& logo = *journal.logo;
  BeginRecord(out);
  Put64(out, static_cast<std::uint64_t>(journal.start));
  PutString(out, journal.folder);
  Put32(out, static_cast<std::uint32_t>(logo.width));
  Put32(out, static_cast<std::uint32_t>(logo.height));
  Put32(out, static_cast<std::uint32_t>(logo.bytesPerRow));
  Put32(out, static_cast<std::uint32_t>(logo.planes));
  PutBytes(out, logo.bits);
  SealRecord(out, KindBatch);
}

// Makes the file, writes its head, the batch record and the first form's record, makes them
// durable and only then gives the journal its name.
int Publish(Journal& journal) {
  if (!MakeStateFolder(journal.stateDir)) return JournalNoFolder;
  const std::string stem = journal.stateDir + "/" + JournalStem(journal.start);
  journal.partPath = stem + PartSuffix;
  journal.fd = Files().create(journal.partPath.c_str());
  if (journal.fd < 0) {
    journal.partPath.clear();
    return JournalWriteFailed;
  }
  std::vector<unsigned char> head(Magic, Magic + 8);
  Put32(head, JournalVersion);
  std::vector<unsigned char> batch;
  BatchRecord(journal, batch);
  if (Files().changeModeOf(journal.fd, 0600) != 0 || !Append(journal, head) ||
      !Append(journal, batch) || !Append(journal, journal.record) || SyncJournal(journal.fd) != 0)
    return JournalWriteFailed;
  journal.path = stem + ActiveSuffix;
  if (Files().rename(journal.partPath.c_str(), journal.path.c_str()) != 0) {
    journal.path.clear();
    return JournalWriteFailed;
  }
  journal.partPath.clear();
  if (SyncFolder(journal.stateDir) != 0) return JournalWriteFailed;
  Prune(journal.stateDir);
  return JournalOk;
}

// ---- reading ----------------------------------------------------------------------------

enum Step { GotRecord, AtEnd, Torn, Bad };

struct Reader {
  UniqueFd fd;
  off_t size = 0;
  off_t at = 0;
  std::uint32_t kind = 0;
  std::vector<unsigned char> payload;
};

Step NextRecord(Reader& reader) {
  if (reader.at == reader.size) return AtEnd;
  unsigned char head[RecordHead];
  if (reader.size - reader.at < static_cast<off_t>(RecordHead)) return Torn;
  if (ReadFully(reader.fd.get(), head, RecordHead, reader.at) != RecordHead)
    return Bad;
  if (Crc32({head, 8}) != Get32(head + 8)) return Bad;
  reader.kind = Get32(head);
  const std::uint32_t length = Get32(head + 4);
  if (length > MaxPayload) return Bad;
  if (reader.size - reader.at < static_cast<off_t>(RecordHead + length + 4)) return Torn;
  try {
    reader.payload.resize(length + 4);
  } catch (const std::bad_alloc&) {
    return Bad;
  }
  if (ReadFully(reader.fd.get(), reader.payload.data(), length + 4,
                reader.at + static_cast<off_t>(RecordHead)) != length + 4)
    return Bad;
  if (Crc32({reader.payload.data(), length}, Crc32({head, 8})) !=
      Get32(reader.payload.data() + length))
    return Bad;
  reader.payload.resize(length);
  reader.at += static_cast<off_t>(RecordHead + length + 4);
  return GotRecord;
}

struct BatchInfo {
  std::int64_t start = 0;
  std::string folder;
  LogoBitmap logo;
};

struct FormRecord {
  std::uint64_t device = 0, inode = 0, position = 0, sizeBefore = 0;
  std::uint32_t rowBytes = 0, rows = 0;
  Digest digest{};
  std::string path, name;
  std::span<const unsigned char> old;
};

bool ParseBatch(std::span<const unsigned char> payload, BatchInfo& batch) {
  Cursor in{payload};
  batch.start = static_cast<std::int64_t>(in.U64());
  batch.folder = in.Text();
  batch.logo.width = static_cast<int>(in.U32());
  batch.logo.height = static_cast<int>(in.U32());
  batch.logo.bytesPerRow = static_cast<int>(in.U32());
  batch.logo.planes = static_cast<int>(in.U32());
  const auto bits = in.Bytes();
  batch.logo.bits.assign(bits.begin(), bits.end());
  return in.ok && in.rest.empty();
}

// `previousOld`: the old bytes of the form record before it, for a record of kind 4.
bool ParseForm(std::span<const unsigned char> payload, std::uint32_t kind,
               std::span<const unsigned char> previousOld, FormRecord& form) {
  Cursor in{payload};
  form.device = in.U64();
  form.inode = in.U64();
  form.position = in.U64();
  form.rowBytes = in.U32();
  form.rows = in.U32();
  form.sizeBefore = in.U64();
  if (const unsigned char* at = in.Take(form.digest.size()))
    std::copy(at, at + form.digest.size(), form.digest.begin());
  form.path = in.Text();
  form.name = in.Text();
  form.old = kind == KindFormSameOld ? previousOld : in.Bytes();
  const std::uint64_t area = std::uint64_t{form.rowBytes} * form.rows;
  return in.ok && in.rest.empty() && form.old.size() <= area && !form.path.empty() &&
         form.path[0] == '/' && form.path.find('\0') == std::string::npos &&
         form.position <= static_cast<std::uint64_t>(INT64_MAX / 2);
}

// Opens a journal for reading when it may be applied: a plain file (not a link) of ours that
// nobody else may write.
int OpenForReading(const std::string& path, Reader& reader) {
  reader.fd.reset(Files().openJournal(path.c_str()));
  if (!reader.fd) return errno == ENOENT ? NothingToUndo : JournalRefused;
  struct stat st {};
  if (Files().statDescriptor(reader.fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_uid != ::geteuid() || (st.st_mode & 022) != 0)
    return JournalRefused;
  reader.size = st.st_size;
  return JournalOk;
}

// Reads the journal from its start, checking every record; `onForm` gets each complete form
// record in order (a torn last one is left out). JournalOk or JournalCorrupt.
template <typename OnForm>
int Walk(Reader& reader, BatchInfo& batch, std::uint32_t& forms, OnForm&& onForm) {
  forms = 0;
  reader.at = 0;
  unsigned char head[12];
  if (reader.size < 12 || ReadFully(reader.fd.get(), head, 12, 0) != 12) return JournalCorrupt;
  const std::uint32_t version = Get32(head + 8);
  if (!std::equal(Magic, Magic + 8, head) || version < 1 || version > JournalVersion)
    return JournalCorrupt;
  reader.at = 12;
  if (NextRecord(reader) != GotRecord || reader.kind != KindBatch ||
      !ParseBatch(reader.payload, batch))
    return JournalCorrupt;
  FormRecord form;
  std::vector<unsigned char> previousOld;  // of the last form record, for one of kind 4
  for (;;) {
    switch (NextRecord(reader)) {
      case AtEnd:
      case Torn:  // the record a kill cut short: its form was never written
        return JournalOk;
      case Bad:
        return JournalCorrupt;
      case GotRecord:
        break;
    }
    if (reader.kind == KindEnd) {
      Cursor in{reader.payload};
      const std::uint32_t count = in.U32();
      if (!in.ok || !in.rest.empty() || count != forms) return JournalCorrupt;
      return NextRecord(reader) == AtEnd ? JournalOk : JournalCorrupt;
    }
    const bool sameOld = reader.kind == KindFormSameOld && version >= 2 && forms > 0;
    if ((reader.kind != KindForm && !sameOld) ||
        !ParseForm(reader.payload, reader.kind, previousOld, form))
      return JournalCorrupt;
    if (!sameOld) {
      try {
        previousOld.assign(form.old.begin(), form.old.end());
      } catch (const std::bad_alloc&) {
        return JournalNoMemory;
      }
      form.old = previousOld;
    }
    ++forms;
    if (!onForm(form)) return JournalNoMemory;
  }
}

// ---- undo -------------------------------------------------------------------------------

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
  std::vector<unsigned char> codes;  // one per form, reserved before anything is touched
  FlushPool* pool = nullptr;
};

// The form's outcome; `flush` is the descriptor to flush and close for a restored form, or -1.
int RestoreForm(UndoState& state, const FormRecord& form, int& flush) {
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
  if (got < Expected(st.st_size, position, area)) return UndoReadError;
  const std::span<const unsigned char> now(state.now.data(), got);

  bool write = false;
  if (now.size() == area && Sha256(now) == form.digest) {
    write = true;
  } else if (now.size() == form.old.size() && std::equal(now.begin(), now.end(), form.old.begin())) {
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
  static_cast<UndoState*>(context)->codes[tag] = UndoWriteError;
}

int FlushRestored(void*, int fd) { return Files().flushDescriptor(fd); }
int CloseRestored(void*, int fd, std::size_t) { return Files().close(fd); }

// The newest journal that has not been undone, or "".
std::string NewestActive(const std::string& folder) {
  const auto names = NamesIn(folder, {ActiveSuffix});
  return names.empty() ? std::string() : folder + "/" + names.back();
}

}  // namespace

// ---- public services --------------------------------------------------------------------

std::string StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/emblazer";
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/state/emblazer";
}

const char* JournalResultText(int result) {
  switch (result) {
    case JournalOk: return "Done.";
    case JournalNoFolder: return "The folder for the undo journal cannot be made or is not yours alone.";
    case JournalWriteFailed:
      return "The undo journal cannot be written; the forms it does not hold were left unchanged.";
    case JournalEndFailed:
      return "The undo journal may not be complete on the disk; Undo may not give back every form.";
    case NothingToUndo: return "There is no paste to undo.";
    case JournalRefused: return "The undo journal is not yours alone; it was not used.";
    case JournalCorrupt: return "The undo journal is damaged; it was not used.";
    case JournalNoMemory: return "Not enough memory to undo the paste.";
    default: return "The undo journal cannot be used.";
  }
}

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

int JournalForm(Journal& journal, int fd, std::string_view fileName, off_t position,
                std::span<const unsigned char> newBytes, int rowBytes, int rows,
                const FileIdentity* file) {
  if (journal.failed || journal.flushFailed || journal.logo == nullptr) return JournalWriteFailed;
  const FileIdentity looked = file != nullptr ? *file : IdentityOf(fd);
  if (!looked.known) return JournalWriteFailed;
  try {
    journal.old.resize(newBytes.size());
    const std::size_t got = ReadFully(fd, journal.old.data(), newBytes.size(), position);
    // Short of what the form holds there: a read error, not the end of the file.
    if (got < Expected(looked.size, position, newBytes.size())) return JournalWriteFailed;
    journal.old.resize(got);

    std::vector<unsigned char>& out = journal.record;
    BeginRecord(out);
    Put64(out, static_cast<std::uint64_t>(looked.device));
    Put64(out, static_cast<std::uint64_t>(looked.inode));
    Put64(out, static_cast<std::uint64_t>(position));
    Put32(out, static_cast<std::uint32_t>(rowBytes));
    Put32(out, static_cast<std::uint32_t>(rows));
    Put64(out, static_cast<std::uint64_t>(looked.size));
    if (journal.forms == 0 || !std::equal(newBytes.begin(), newBytes.end(),
                                          journal.lastNew.begin(), journal.lastNew.end())) {
      journal.lastNew.assign(newBytes.begin(), newBytes.end());
      journal.lastDigest = Sha256(newBytes);
    }
    out.insert(out.end(), journal.lastDigest.begin(), journal.lastDigest.end());
    const std::string name(fileName);
    PutString(out, !name.empty() && name[0] == '/' ? name : journal.folder + "/" + name);
    PutString(out, name);
    const bool sameOld = journal.forms > 0 && journal.old == journal.previousOld;
    if (!sameOld) PutBytes(out, journal.old);
    SealRecord(out, sameOld ? KindFormSameOld : KindForm);
  } catch (const std::bad_alloc&) {
    journal.failed = true;
    return JournalNoMemory;
  }

  int result = JournalOk;
  if (journal.fd < 0) {
    result = Publish(journal);
  } else {
    if (!Append(journal, journal.record)) {
      // A record cut short by a full disk is cut off, so that the end record may follow it.
      Files().truncate(journal.fd, journal.size);
      result = JournalWriteFailed;
    }
  }
  if (result != JournalOk) {
    journal.failed = true;
    return result;
  }
  journal.old.swap(journal.previousOld);
  std::lock_guard<std::mutex> hold(journal.lock);
  ++journal.forms;
  if (journal.durableForms == 0) journal.durableForms = journal.forms;  // made durable above
  return JournalOk;
}

int JournalDurable(Journal& journal, std::uint32_t forms) {
  std::unique_lock<std::mutex> hold(journal.lock);
  for (;;) {
    if (journal.durableForms >= forms) return JournalOk;  // even after a later flush failed
    if (journal.flushFailed) return JournalWriteFailed;
    if (!journal.flushing) break;
    journal.flushDone.wait(hold);  // that flush may not cover this record: look again after it
  }
  // This thread flushes for every record written so far, its own and those of the forms that
  // came to wait meanwhile.
  journal.flushing = true;
  const std::uint32_t covered = journal.forms;
  const int fd = journal.fd;
  hold.unlock();
  const bool flushed = fd >= 0 && SyncJournal(fd) == 0;
  hold.lock();
  journal.flushing = false;
  if (flushed) journal.durableForms = std::max(journal.durableForms, covered);
  else journal.flushFailed = true;
  journal.flushDone.notify_all();
  return flushed ? JournalOk : JournalWriteFailed;
}

int CloseJournal(Journal& journal) {
  if (journal.fd < 0) return journal.failed && journal.forms > 0 ? JournalWriteFailed : JournalOk;
  std::vector<unsigned char>& out = journal.record;
  BeginRecord(out);
  Put32(out, journal.forms);
  SealRecord(out, KindEnd);
  int result = JournalOk;
  if (!Append(journal, out) || SyncJournal(journal.fd) != 0) result = JournalWriteFailed;
  Files().close(journal.fd);
  journal.fd = -1;
  return journal.failed || journal.flushFailed ? JournalWriteFailed : result;
}

int ListJournals(std::vector<JournalInfo>& journals) {
  journals.clear();
  const std::string folder = StateFolder();
  if (folder.empty() || !FolderIsOurs(folder)) return JournalOk;
  try {
    for (const std::string& name : NamesIn(folder, {ActiveSuffix, UndoneSuffix, DamagedSuffix})) {
      JournalInfo info;
      info.path = folder + "/" + name;
      info.undone = !EndsWith(name, ActiveSuffix);
      Reader reader;
      BatchInfo batch;
      info.result = OpenForReading(info.path, reader);
      if (info.result == JournalOk)
        info.result = Walk(reader, batch, info.forms, [](const FormRecord&) { return true; });
      info.start = batch.start;
      info.folder = batch.folder;
      journals.push_back(std::move(info));
    }
  } catch (const std::bad_alloc&) {
    return JournalNoMemory;
  }
  return JournalOk;
}

bool CanUndo() {
  const std::string folder = StateFolder();
  return !folder.empty() && FolderIsOurs(folder) && !NewestActive(folder).empty();
}

int UndoBatch(Report& report, const std::string& journalPath) {
  std::string path = journalPath;
  const std::string folder = StateFolder();
  if (path.empty()) {
    if (folder.empty() || !FolderIsOurs(folder)) return NothingToUndo;
    path = NewestActive(folder);
    if (path.empty()) return NothingToUndo;
  }

  Reader reader;
  BatchInfo batch;
  std::uint32_t forms = 0;
  int result = OpenForReading(path, reader);
  // First the whole journal is checked, and the room for its lines taken: a damaged journal
  // changes no form, and a lack of memory shows before any form is touched.
  std::size_t room = report.Text().size();
  if (result == JournalOk) {
    result = Walk(reader, batch, forms, [&room](const FormRecord& form) {
      room += std::max<std::size_t>(form.name.size(), 15) + 64;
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
  try {
    state.codes.reserve(forms);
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
      const int code = RestoreForm(state, form, flush);
      state.codes.push_back(static_cast<unsigned char>(code));
      if (flush >= 0) state.pool->Add(flush, state.codes.size() - 1);
      return true;
    });
    pool.Finish();
  }
  if (result != JournalOk) return result;  // changed under us: a second look failed

  // Every restored form is durable now; the lines may say so.
  std::size_t index = 0;
  std::uint32_t again = 0;
  Walk(reader, batch, again, [&](const FormRecord& form) {
    if (index >= state.codes.size()) return true;
    std::string name = form.name;
    PadName(name, 14);
    report.Append(name);
    report.Append(UndoMessages[state.codes[index++]]);
    report.Append(LineEnd);
    return true;
  });

  if (EndsWith(path, ActiveSuffix)) {
    const std::string undone = WithSuffix(path, ActiveSuffix, UndoneSuffix);
    if (Files().rename(path.c_str(), undone.c_str()) == 0) {
      const auto slash = undone.rfind('/');
      SyncFolder(slash == 0 ? "/" : undone.substr(0, slash));
    }
  }
  return JournalOk;
}

}  // namespace emb
