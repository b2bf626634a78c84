// The recorder of the engine's disk changes and the replay of the states a power loss leaves.
#include "tests/support/crash_states.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace emb::test {

namespace fs = std::filesystem;

namespace {

// Sectors are counted from the start of the file, not of the write: 1000 bytes written at offset
// 100 touch sectors 0 to 2 and can be torn at 512 and at 1024.
constexpr off_t Sector = 512;
constexpr std::size_t FullCombinations = 256;  // more states than this: one file at a time

// Needs a path with a slash in it, as Absolute makes them. The special case gives "/" for "/a",
// where the plain substr would give an empty string.
std::string Parent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// ---- The recorder ----

struct Live {
  std::mutex lock;  // held across each call: the calls are recorded in one order
  // Belongs to the caller of CallRecorder and is null while no recorder exists. Inside and Add
  // dereference it unchecked, so the hooks may run only during a recorder's lifetime.
  Recording* recording = nullptr;
  FileMethods real;
  // Holds the files found at the start and those created since under the root. A file opened by
  // another name gets no number, and its writes go to disk unrecorded.
  std::map<std::string, int> names;  // what each path names now
  // Writes are tied to the file number, not the path, so they still reach the right file when it
  // has been renamed or removed while open.
  std::map<int, int> fileOf;         // descriptor -> file number
  std::map<int, std::string> folderOf;
  int nextFile = 0;
  std::chrono::microseconds flushTime{0};
};

// The hooks take no context argument and find their state here. There is one instance, so two
// recorders cannot be active at once.
Live& live() {
  static Live instance;
  return instance;
}

// Works on the text alone and resolves no links, as the constructor does for the root, so paths
// can be compared as strings. With /t/db as the current directory, "../x" becomes "/t/x".
std::string Absolute(const char* name) {
  std::string path = name;
  if (path.empty() || path[0] != '/') path = fs::current_path().string() + "/" + path;
  return fs::path(path).lexically_normal().string();
}

// The added slash keeps a neighbour out: with the root /t/db, /t/db/x is inside and /t/db2/x is
// not.
bool Inside(const std::string& path) {
  const std::string& root = live().recording->root;
  return path == root || path.starts_with(root + "/");
}

void Add(DiskCall call) { live().recording->calls.push_back(std::move(call)); }

// The caller holds the lock, so the name still means the file that was just opened.
int Opened(int fd, const char* name) {
  if (fd < 0) return fd;
  const auto it = live().names.find(Absolute(name));
  if (it != live().names.end()) live().fileOf[fd] = it->second;
  return fd;
}

int OpenHook(const char* name) {
  std::lock_guard<std::mutex> hold(live().lock);
  return Opened(live().real.open(name), name);
}
int OpenForReadingHook(const char* name) {
  std::lock_guard<std::mutex> hold(live().lock);
  return Opened(live().real.openForReading(name), name);
}
int OpenNoFollowHook(const char* name) {
  std::lock_guard<std::mutex> hold(live().lock);
  return Opened(live().real.openNoFollow(name), name);
}
int OpenJournalHook(const char* name) {
  std::lock_guard<std::mutex> hold(live().lock);
  return Opened(live().real.openJournal(name), name);
}
int OpenFolderHook(const char* name) {
  std::lock_guard<std::mutex> hold(live().lock);
  const int fd = live().real.openFolder(name);
  if (fd >= 0) live().folderOf[fd] = Absolute(name);
  return fd;
}
int CreateHook(const char* name) {
  std::lock_guard<std::mutex> hold(live().lock);
  const int fd = live().real.create(name);
  const std::string path = Absolute(name);
  if (fd >= 0 && Inside(path)) {
    // Each successful create under the root takes a new number, even for a name used before, so
    // the bytes of an earlier file of that name stay apart.
    const int file = live().nextFile++;
    live().names[path] = file;
    live().fileOf[fd] = file;
    Add({DiskCall::Create, file, path, {}, 0, {}});
  }
  return fd;
}
ssize_t WriteHook(int fd, const void* buffer, std::size_t count, off_t offset) {
  std::lock_guard<std::mutex> hold(live().lock);
  const ssize_t n = live().real.write(fd, buffer, count, offset);
  const auto it = live().fileOf.find(fd);
  // Records the n bytes that were written, not the count asked for, so a short write is replayed
  // as short. The bytes are copied because the caller may reuse its buffer.
  if (n > 0 && it != live().fileOf.end()) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    Add({DiskCall::Write, it->second, {}, {}, offset, DiskBytes(bytes, bytes + n)});
  }
  return n;
}
int TruncateHook(int fd, off_t size) {
  std::lock_guard<std::mutex> hold(live().lock);
  const int result = live().real.truncate(fd, size);
  const auto it = live().fileOf.find(fd);
  // The new size travels in the field that holds the offset of a write; Apply reads it back from
  // there.
  if (result == 0 && it != live().fileOf.end())
    Add({DiskCall::Truncate, it->second, {}, {}, size, {}});
  return result;
}
// Recorded, not done: the replay decides what a flush made durable.
int FlushHook(int fd) {
  std::this_thread::sleep_for(live().flushTime);  // outside the lock: other calls go on
  std::lock_guard<std::mutex> hold(live().lock);
  // The call is added after the wait, so writes that other threads make meanwhile stand before it
  // in the recording and the replay counts them as flushed. A descriptor in neither map is
  // ignored, and the flush still reports success.
  if (const auto folder = live().folderOf.find(fd); folder != live().folderOf.end()) {
    if (Inside(folder->second)) Add({DiskCall::FlushFolder, -1, folder->second, {}, 0, {}});
  } else if (const auto file = live().fileOf.find(fd); file != live().fileOf.end()) {
    Add({DiskCall::FlushFile, file->second, {}, {}, 0, {}});
  }
  return 0;
}
// Every file and folder under the root as durable as a flush of each would leave it.
int SyncHook(int) {
  std::this_thread::sleep_for(live().flushTime);
  std::lock_guard<std::mutex> hold(live().lock);
  Add({DiskCall::FlushAll, -1, {}, {}, 0, {}});
  return 0;
}
long long NoPendingWrites() { return 0; }
long long PendingWritesUnknown() { return -1; }
int CloseHook(int fd) {
  std::lock_guard<std::mutex> hold(live().lock);
  // The descriptor is forgotten before the real close, under the same lock: the system hands out
  // closed numbers again, and a later file with this number would otherwise have its writes
  // recorded for the old one.
  live().fileOf.erase(fd);
  live().folderOf.erase(fd);
  return live().real.close(fd);
}
int MakeFolderHook(const char* name) {
  std::lock_guard<std::mutex> hold(live().lock);
  const int result = live().real.makeFolder(name);
  const std::string path = Absolute(name);
  if (result == 0 && Inside(path)) Add({DiskCall::MakeFolder, -1, path, {}, 0, {}});
  return result;
}
int RenameHook(const char* from, const char* to) {
  std::lock_guard<std::mutex> hold(live().lock);
  const int result = live().real.rename(from, to);
  const std::string source = Absolute(from), target = Absolute(to);
  if (result == 0 && Inside(source)) {
    // The number moves to the new name and replaces the one the target had. Descriptors open on
    // the replaced file keep its number in fileOf.
    if (const auto it = live().names.find(source); it != live().names.end()) {
      live().names[target] = it->second;
      live().names.erase(source);
    }
    Add({DiskCall::Rename, -1, source, target, 0, {}});
  }
  return result;
}
int RemoveHook(const char* name) {
  std::lock_guard<std::mutex> hold(live().lock);
  const int result = live().real.remove(name);
  const std::string path = Absolute(name);
  if (result == 0 && Inside(path)) {
    // Just the name goes. Writes through a descriptor that is still open are recorded further, for
    // a file the replay can no longer reach by this name.
    live().names.erase(path);
    Add({DiskCall::Remove, -1, path, {}, 0, {}});
  }
  return result;
}

// Calls the system directly rather than through Files(). A file that cannot be opened reads as
// empty, and a read error ends the content at what was read so far.
DiskBytes ReadWhole(const std::string& path) {
  DiskBytes bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  unsigned char chunk[65536];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;)
    bytes.insert(bytes.end(), chunk, chunk + n);
  ::close(fd);
  return bytes;
}

// ---- The replay ----

// A file as the replay has it: as of its last flush, and its writes and cuts since.
struct FileLog {
  DiskBytes durable;
  // Points into Recording::calls, so the recording must stay alive and unchanged during the
  // replay.
  std::vector<const DiskCall*> pending;
};

// Growing fills with zeros, for a cut to a larger size as for a write past the end: two bytes
// written at 5 into a 3-byte file give 7 bytes, with zeros at 3 and 4.
void Apply(DiskBytes& bytes, const DiskCall& call) {
  if (call.type == DiskCall::Truncate) {
    bytes.resize(static_cast<std::size_t>(call.at));
    return;
  }
  const std::size_t end = static_cast<std::size_t>(call.at) + call.data.size();
  if (bytes.size() < end) bytes.resize(end);
  std::copy(call.data.begin(), call.data.end(), bytes.begin() + call.at);
}

// The part of a write that falls in its sectors [from, to) of the file.
void ApplySectors(DiskBytes& bytes, const DiskCall& call, off_t from, off_t to) {
  // For 1000 bytes at offset 100 and the sectors [1, 3), begin is 512 and end is 1100, so the
  // bytes 412 to 999 of the data are copied.
  const off_t begin = std::max(call.at, from * Sector);
  const off_t end = std::min(call.at + static_cast<off_t>(call.data.size()), to * Sector);
  if (begin >= end) return;
  if (bytes.size() < static_cast<std::size_t>(end)) bytes.resize(static_cast<std::size_t>(end));
  std::copy(call.data.begin() + (begin - call.at), call.data.begin() + (end - call.at),
            bytes.begin() + begin);
}

// What the file may hold after a power loss; the first is as flushed, the second with every
// write (when there are any).
std::vector<DiskBytes> Variants(const FileLog& log) {
  std::vector<DiskBytes> found;
  // Drops duplicates but keeps the order of arrival, because ForEachCrashState picks variants by
  // index and relies on what stands at 0 and 1.
  auto keep = [&found](DiskBytes bytes) {
    if (std::find(found.begin(), found.end(), bytes) == found.end())
      found.push_back(std::move(bytes));
  };
  const std::vector<const DiskCall*>& ops = log.pending;
  const std::size_t m = ops.size();
  auto with = [&](auto take) {
    DiskBytes bytes = log.durable;
    for (std::size_t i = 0; i < m; ++i)
      if (take(i)) Apply(bytes, *ops[i]);
    return bytes;
  };
  keep(log.durable);
  keep(with([](std::size_t) { return true; }));
  if (m <= 4) {
    // Each bit says whether that write or cut got to the disk, in any combination. Mask 0 and the
    // full mask are kept above already, so three operations give the masks 1 to 6.
    for (unsigned mask = 1; mask + 1 < (1u << m); ++mask)
      keep(with([mask](std::size_t i) { return (mask >> i & 1) != 0; }));
  } else {
    // Past four operations the subsets become too many, so only two kinds are tried: the first j
    // operations, and all but one. Leaving out the last one equals the first m - 1. Five
    // operations give 8 cases here instead of 30.
    for (std::size_t j = 1; j < m; ++j) {
      keep(with([j](std::size_t i) { return i < j; }));
      keep(with([j](std::size_t i) { return i != j - 1; }));
    }
  }
  std::vector<DiskBytes> prefixes;  // prefixes[j]: the first j applied
  prefixes.push_back(log.durable);
  for (std::size_t j = 0; j < m; ++j) {
    prefixes.push_back(prefixes.back());
    Apply(prefixes.back(), *ops[j]);
  }
  // Tears one write at a time, with all earlier operations applied and no later ones. At each
  // sector boundary inside it, either the front or the back alone is on the disk. A write within
  // one sector has no cut and stays whole.
  for (std::size_t j = 0; j < m; ++j) {
    const DiskCall& call = *ops[j];
    // An empty write has no last byte, so the computation of the last sector would be wrong for
    // it.
    if (call.type != DiskCall::Write || call.data.empty()) continue;
    const off_t first = call.at / Sector;
    const off_t last = (call.at + static_cast<off_t>(call.data.size()) - 1) / Sector;
    for (off_t cut = first + 1; cut <= last; ++cut) {
      DiskBytes front = prefixes[j], back = prefixes[j];
      ApplySectors(front, call, first, cut);
      ApplySectors(back, call, cut, last + 1);
      keep(std::move(front));
      keep(std::move(back));
    }
  }
  const std::size_t size = prefixes[m].size();
  for (std::size_t j = 0; j < m; ++j) {
    // Only a file that is still shorter than its final size can have grown ahead of its bytes; the
    // added part reads as zeros.
    if (prefixes[j].size() >= size) continue;
    DiskBytes ahead = prefixes[j];
    ahead.resize(size);  // the size got to the disk before the bytes
    keep(std::move(ahead));
  }
  return found;
}

// A folder's names: as of its last flush, and the changes since.
struct FolderLog {
  std::map<std::string, int> durable;  // name -> file number, or -1 for a folder
  // Unlike file writes, which may survive in any combination, names survive in order: Build
  // applies the first n of these and drops the rest.
  std::vector<const DiskCall*> pending;
};

void ApplyName(std::map<std::string, int>& names, const DiskCall& call) {
  switch (call.type) {
    case DiskCall::MakeFolder:
      names[LastPart(call.path)] = -1;
      break;
    case DiskCall::Create:
      names[LastPart(call.path)] = call.file;
      break;
    // Both names are looked up in the same map, so a rename is taken to stay within one folder. A
    // target that exists is replaced in one step: a state shows either the old file under that
    // name or the new one.
    case DiskCall::Rename: {
      const auto it = names.find(LastPart(call.path));
      if (it == names.end()) break;
      const int what = it->second;
      names.erase(it);
      names[LastPart(call.to)] = what;
      break;
    }
    case DiskCall::Remove:
      names.erase(LastPart(call.path));
      break;
    default:
      break;
  }
}

struct Replay {
  const Recording* recording = nullptr;
  std::map<int, FileLog> files;
  std::map<std::string, FolderLog> folders;
};

// What was there before the recording counts as durable, names and bytes alike.
Replay Start(const Recording& recording) {
  Replay replay;
  replay.recording = &recording;
  // Gives every folder its entry, also those without content. The root is left out of the next
  // loop because its parent lies outside the tree.
  for (const std::string& folder : recording.before.folders) replay.folders[folder];
  for (const std::string& folder : recording.before.folders)
    if (folder != recording.root) replay.folders[Parent(folder)].durable[LastPart(folder)] = -1;
  for (const auto& [path, file] : recording.before.files) {
    replay.folders[Parent(path)].durable[LastPart(path)] = file;
    replay.files[file].durable = recording.before.contents.at(file);
  }
  return replay;
}

void Step(Replay& replay, const DiskCall& call) {
  switch (call.type) {
    case DiskCall::Write:
    case DiskCall::Truncate:
      replay.files[call.file].pending.push_back(&call);
      break;
    case DiskCall::FlushFile: {
      FileLog& log = replay.files[call.file];
      // Applies everything in recorded order, so later writes win where they overlap.
      for (const DiskCall* op : log.pending) Apply(log.durable, *op);
      log.pending.clear();
      break;
    }
    case DiskCall::Create:
      // The lookup alone makes an empty log. Until the file is flushed, its name can therefore
      // survive with no bytes behind it.
      replay.files[call.file];
      replay.folders[Parent(call.path)].pending.push_back(&call);
      break;
    case DiskCall::MakeFolder:
      replay.folders[call.path];
      replay.folders[Parent(call.path)].pending.push_back(&call);
      break;
    case DiskCall::Rename:
    case DiskCall::Remove:
      replay.folders[Parent(call.path)].pending.push_back(&call);
      break;
    // Makes the names durable but not the files' bytes; FlushFile does the reverse. A new file
    // needs both to be certain to survive whole.
    case DiskCall::FlushFolder: {
      FolderLog& log = replay.folders[call.path];
      for (const DiskCall* op : log.pending) ApplyName(log.durable, *op);
      log.pending.clear();
      break;
    }
    case DiskCall::FlushAll:
      for (auto& [file, log] : replay.files) {
        for (const DiskCall* op : log.pending) Apply(log.durable, *op);
        log.pending.clear();
      }
      for (auto& [folder, log] : replay.folders) {
        for (const DiskCall* op : log.pending) ApplyName(log.durable, *op);
        log.pending.clear();
      }
      break;
  }
}

// The tree from the root down, with `kept[folder]` of each folder's pending changes and each
// file's bytes as `bytes` gives them.
void Build(const Replay& replay, const std::string& folder,
           const std::map<std::string, std::size_t>& kept,
           const std::function<const DiskBytes&(int)>& bytes, CrashState& state) {
  state.folders.insert(folder);
  const auto found = replay.folders.find(folder);
  if (found == replay.folders.end()) return;
  std::map<std::string, int> names = found->second.durable;
  const auto k = kept.find(folder);
  const std::size_t n = k == kept.end() ? 0 : k->second;
  // The count n must not exceed the number of pending changes; ForEachCrashState makes it so.
  for (std::size_t i = 0; i < n; ++i) ApplyName(names, *found->second.pending[i]);
  for (const auto& [name, what] : names) {
    const std::string path = folder + "/" + name;
    // Folders are reached through their names in the parent. If the making of a folder is not
    // kept, all below it is gone too, even what was flushed inside.
    if (what < 0)
      Build(replay, path, kept, bytes, state);
    else
      state.files[path] = bytes(what);
  }
}

// States with equal hashes are taken as the same one. The position and the description are left
// out, since the same tree can arise after different calls.
std::size_t Hash(const CrashState& state) {
  std::size_t h = std::hash<std::size_t>{}(state.folders.size());
  for (const auto& [path, bytes] : state.files) {
    h = h * 1000003u ^ std::hash<std::string>{}(path);
    for (unsigned char b : bytes) h = h * 131u + b;
  }
  for (const std::string& folder : state.folders)
    h = h * 1000003u ^ std::hash<std::string>{}(folder);
  return h;
}

}  // namespace

// Takes the snapshot first and installs the hooks last, so calls made by other threads in between
// would be missed: the engine should be idle here. The recording must outlive the recorder.
CallRecorder::CallRecorder(const std::string& root, Recording& recording,
                           std::chrono::microseconds flushTime, bool oneSync)
    : saved_(Files()) {
  recording.root = fs::path(root).lexically_normal().string();
  recording.before = {};
  recording.calls.clear();
  Live& l = live();
  l.recording = &recording;
  // The hooks reach the real calls through this copy, taken before the table changes; read
  // afterwards, it would make them call themselves.
  l.real = saved_;
  l.names.clear();
  l.fileOf.clear();
  l.folderOf.clear();
  l.nextFile = 0;
  l.flushTime = flushTime;
  recording.before.folders.insert(recording.root);
  for (const auto& entry : fs::recursive_directory_iterator(recording.root)) {
    const std::string path = entry.path().lexically_normal().string();
    if (entry.is_directory()) {
      recording.before.folders.insert(path);
    } else if (entry.is_regular_file()) {
      // Files already present take the first numbers, and CreateHook goes on from there.
      const int file = l.nextFile++;
      recording.before.files[path] = file;
      recording.before.contents[file] = ReadWhole(path);
      l.names[path] = file;
    }
  }
  FileMethods& m = Files();
  m.open = OpenHook;
  m.openForReading = OpenForReadingHook;
  m.openNoFollow = OpenNoFollowHook;
  m.openJournal = OpenJournalHook;
  m.openFolder = OpenFolderHook;
  m.create = CreateHook;
  m.write = WriteHook;
  m.truncate = TruncateHook;
  m.flushDescriptor = FlushHook;
  m.syncFileSystem = SyncHook;
  m.pendingWrites = oneSync ? NoPendingWrites : PendingWritesUnknown;
  m.close = CloseHook;
  m.makeFolder = MakeFolderHook;
  m.rename = RenameHook;
  m.remove = RemoveHook;
}

CallRecorder::~CallRecorder() {
  // The real calls come back before the pointer is cleared, so that no call made after this finds
  // a hook without a recording. The recording itself stays filled for the replay.
  Files() = saved_;
  live().recording = nullptr;
}

// Visits each distinct tree once, at the earliest call after which it can arise, and returns how
// many there were.
std::size_t ForEachCrashState(const Recording& recording,
                              const std::function<void(const CrashState&)>& visit) {
  std::set<std::size_t> seen;
  std::size_t states = 0;
  Replay replay = Start(recording);
  // k is the number of calls made before the power loss, from none to all. The replay moves on by
  // one call a round instead of starting over.
  for (std::size_t k = 0; k <= recording.calls.size(); ++k) {
    if (k > 0) Step(replay, recording.calls[k - 1]);
    // The folders' choices: how many of each one's changes since its flush hold.
    std::vector<std::map<std::string, std::size_t>> keptNames(1);
    for (const auto& [folder, log] : replay.folders) {
      if (log.pending.empty()) continue;
      std::vector<std::map<std::string, std::size_t>> more;
      // Multiplies the choices found so far by those of this folder. Folders with 2 and 1 pending
      // changes give 3 times 2, so 6 combinations; with nothing pending the single empty map
      // remains and the files are still tried.
      for (const auto& base : keptNames)
        for (std::size_t n = 0; n <= log.pending.size(); ++n) {
          more.push_back(base);
          more.back()[folder] = n;
        }
      keptNames = std::move(more);
    }
    // The files' choices.
    std::vector<int> numbers;
    std::vector<std::vector<DiskBytes>> variants;
    std::size_t product = 1;
    for (const auto& [file, log] : replay.files) {
      numbers.push_back(file);
      variants.push_back(log.pending.empty() ? std::vector<DiskBytes>{log.durable} : Variants(log));
      // Capped at one above the limit in each step, which keeps the product from overflowing and
      // still shows that the limit was passed.
      product = std::min(product * variants.back().size(), FullCombinations + 1);
    }
    std::vector<std::vector<std::size_t>> picks;
    if (product <= FullCombinations) {
      // Starts from one pick, so even a tree without files gets a round for its folder choices.
      picks.emplace_back(numbers.size(), 0);
      for (std::size_t f = 0; f < numbers.size(); ++f) {
        std::vector<std::vector<std::size_t>> more;
        for (const auto& base : picks)
          for (std::size_t v = 0; v < variants[f].size(); ++v) {
            more.push_back(base);
            more.back()[f] = v;
          }
        picks = std::move(more);
      }
    } else {
      // Runs one file through its variants while the others stay as flushed, then again while they
      // have every write. Three files of 10 variants would make 1000 combinations; this way there
      // are 2 times 30 picks.
      for (const std::size_t others : {std::size_t{0}, std::size_t{1}})
        for (std::size_t f = 0; f < numbers.size(); ++f)
          for (std::size_t v = 0; v < variants[f].size(); ++v) {
            std::vector<std::size_t> pick(numbers.size());
            for (std::size_t g = 0; g < numbers.size(); ++g)
              pick[g] = std::min(others, variants[g].size() - 1);
            // Set after the loop, which has filled in this file's entry like the others.
            pick[f] = v;
            picks.push_back(std::move(pick));
          }
    }
    for (const auto& kept : keptNames) {
      for (const auto& pick : picks) {
        // Points into variants to avoid copying contents for each combination; variants outlives
        // this loop.
        std::map<int, const DiskBytes*> chosen;
        for (std::size_t f = 0; f < numbers.size(); ++f) chosen[numbers[f]] = &variants[f][pick[f]];
        CrashState state;
        state.calls = k;
        Build(
            replay, recording.root, kept,
            [&chosen](int file) -> const DiskBytes& { return *chosen.at(file); }, state);
        if (!seen.insert(Hash(state)).second) continue;
        // With 5 calls, k = 5 reads "before call 6 of 5": all calls were made and the power went
        // after them.
        state.how = "power lost before call " + std::to_string(k + 1) + " of " +
                    std::to_string(recording.calls.size());
        for (std::size_t f = 0; f < numbers.size(); ++f)
          if (variants[f].size() > 1)
            state.how +=
                ", file " + std::to_string(numbers[f]) + " variant " + std::to_string(pick[f]);
        for (const auto& [folder, n] : kept)
          state.how += ", " + std::to_string(n) + " name change(s) kept in " + folder;
        ++states;
        visit(state);
      }
    }
  }
  return states;
}

// Turns the tree on the disk into the given state. The paths in the state are full ones from the
// recording, so root has to be the folder that was recorded; all else below it is deleted.
void Materialize(const std::string& root, const CrashState& state) {
  std::error_code ignored;
  // What the state does not hold goes, deepest first.
  std::vector<fs::path> present;
  // The list is complete before anything is removed. A folder is listed before its content, so
  // going through it backwards meets the content first.
  for (const auto& entry : fs::recursive_directory_iterator(root, ignored))
    present.push_back(entry.path());
  for (auto it = present.rbegin(); it != present.rend(); ++it) {
    const std::string path = it->lexically_normal().string();
    // Looks at a link itself, not at what it leads to, so a link to a folder is judged as a file.
    // The kind counts as well: a folder where the state has a file must go, or the open below
    // would fail.
    const bool folder = fs::is_directory(fs::symlink_status(*it, ignored));
    if (folder ? state.folders.count(path) == 0 : state.files.count(path) == 0)
      fs::remove_all(*it, ignored);
  }
  for (const std::string& folder : state.folders)
    if (!fs::exists(folder, ignored)) ::mkdir(folder.c_str(), 0700);
  for (const auto& [path, bytes] : state.files) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    // A write may take fewer bytes than given, so it goes on from where it stopped. An empty file
    // skips the loop but has been made or emptied by the open.
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
}

// Runs the operation with flushes that report success and do nothing. Within a CallRecorder the
// writes and names are still recorded but no flush is, so the replay treats all of them as
// pending.
void WithoutFlushes(const std::function<void()>& operation) {
  const FileMethods saved = Files();
  Files().flushDescriptor = [](int) { return 0; };
  Files().syncFileSystem = [](int) { return 0; };
  operation();
  Files() = saved;
}

}  // namespace emb::test
