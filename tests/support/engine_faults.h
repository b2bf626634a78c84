// Fault injection for the logo engine's file calls and work memory (header only).
//
// An EngineFaults object replaces the methods of Files() and Memory() with counting wrappers
// around the ones installed before it (normally the defaults), and puts them back when it goes
// out of scope. A plan per kind of call says, for each call number (counting from 1), whether
// that call goes through, fails with an errno, finds the end of the data, or moves at most a
// few bytes. It also tracks the descriptors opened and the blocks taken, so a test can assert
// that every file was closed and every block given back, and the names of the files flushed.
// The flush is called from the batch's flush threads, several at once: its plan decides by the
// order in which the calls arrive, which is not the forms' order, so a test that must fail one
// given form's flush names it (FailFlushOf). One object at a time.
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "engine/fileio.h"
#include "engine/inflight.h"
#include "engine/memory.h"

namespace emb::faults {

// The table's other entries each count as their own kind: the journal's file and folder calls
// (create, rename, remove, truncate, make folder, list folder, open a folder for its flush,
// change mode) and the looks at files (the three stats, one kind).
enum class Kind {
  Open,
  Read,
  Write,
  Close,
  Take,
  Flush,
  Create,
  Rename,
  Remove,
  Truncate,
  Stat,
  MakeFolder,
  ListFolder,
  OpenFolder,
  ChangeMode,
};
inline constexpr int KindCount = 15;
// The kinds of the table's entries besides open, read, write, close and flush.
inline constexpr Kind OtherFileKinds[] = {Kind::Create,     Kind::Rename,     Kind::Remove,
                                          Kind::Truncate,   Kind::Stat,       Kind::MakeFolder,
                                          Kind::ListFolder, Kind::OpenFolder, Kind::ChangeMode};

struct Action {
  enum Type { Pass, Fail, EndOfData, Limit } type = Pass;
  int error = 0;          // for Fail
  std::size_t limit = 0;  // for Limit: the most bytes one read or write moves
};

inline Action Passes() { return {}; }
// The call fails with `error` (open, read, write, flush: -1; close: the
// descriptor is still released, as close(2) does, then -1; take: nullptr). A failing flush
// flushes nothing.
inline Action Fails(int error = EIO) { return {Action::Fail, error, 0}; }
inline Action Interrupted() { return Fails(EINTR); }
// A read or write that moves nothing and reports 0.
inline Action EndsData() { return {Action::EndOfData, 0, 0}; }
// A read or write that moves at most `bytes` (a short count, not an error).
inline Action MovesAtMost(std::size_t bytes) { return {Action::Limit, 0, bytes}; }

// Decides the action for call number `call` (1, 2, ...) of one kind.
using Plan = std::function<Action(int call)>;

class EngineFaults {
 public:
  EngineFaults() : savedFiles_(Files()), savedMemory_(Memory()) {
    current() = this;
    Files() = FileMethods{OpenHook, ReadHook, WriteHook, CloseHook, FlushHook, OpenForReadingHook};
    // Undo's opens of a form and of its journal count as opens too.
    Files().openNoFollow = OpenNoFollowHook;
    Files().openJournal = OpenJournalHook;
    Files().create = CreateHook;
    Files().openFolder = OpenFolderHook;
    Files().rename = RenameHook;
    Files().remove = RemoveHook;
    Files().truncate = TruncateHook;
    Files().statDescriptor = StatDescriptorHook;
    Files().statName = StatNameHook;
    Files().statLink = StatLinkHook;
    Files().makeFolder = MakeFolderHook;
    Files().listFolder = ListFolderHook;
    Files().changeMode = ChangeModeHook;
    Files().changeModeOf = ChangeModeOfHook;
    // Told nothing of the system's waiting writes, a batch flushes each form on its own, the
    // calls these plans count; AllowOneSync lets a batch of many forms sync them at once.
    Files().pendingWrites = [] { return -1ll; };
    Files().syncFileSystem = SyncHook;
    Memory() = MemoryMethods{TakeHook, GiveHook};
  }
  ~EngineFaults() {
    Files() = savedFiles_;
    Memory() = savedMemory_;
    current() = nullptr;
  }
  EngineFaults(const EngineFaults&) = delete;
  EngineFaults& operator=(const EngineFaults&) = delete;

  void SetPlan(Kind kind, Plan plan) { plans_[Index(kind)] = std::move(plan); }
  // The system tells of no other writes waiting, so that a batch of many forms syncs them at
  // once. A sync fails (EIO) while a failing flush is planned for some form (FailFlushOf), as
  // the kernel's would on that form's write-back error, or when `failSyncs`.
  void AllowOneSync(bool failSyncs = false) {
    Files().pendingWrites = [] { return 0ll; };
    failSyncs_ = failSyncs;
  }
  int Syncs() const { return syncs_; }
  // Only the n-th call of `kind` gets `action`; every other call goes through.
  void AtCall(Kind kind, int n, Action action) {
    SetPlan(kind, [n, action](int call) { return call == n ? action : Passes(); });
  }
  void FailNth(Kind kind, int n, int error = EIO) { AtCall(kind, n, Fails(error)); }
  // The n-th call of `kind` on the file with this name (the last part of its path) gets
  // `action`, however the calls on other files interleave with it: for a batch with several
  // forms in flight. Opens count by the name opened.
  void AtCallOn(const std::string& name, Kind kind, int n, Action action) {
    filePlans_.push_back({name, kind, n, action, 0});
  }

  // The flush of the file with this name (the last part of its path; "*.journal" for any that
  // ends so) fails with `error`.
  void FailFlushOf(const std::string& name, int error = EIO) {
    failFlushOf_.insert(name);
    flushError_ = error;
  }

  int Calls(Kind kind) const { return calls_[Index(kind)]; }
  int Injected() const { return injected_; }  // faults actually delivered (not Pass)
  int OpenFiles() const { return static_cast<int>(openFds_.size()); }
  int BlocksHeld() const { return static_cast<int>(blocks_.size()); }
  // The names (last part of the path) of the files flushed, in the order the flushes came,
  // failed ones included: the forms, and the undo journal.
  const std::vector<std::string>& FlushedFiles() const { return flushedFiles_; }

 private:
  static EngineFaults*& current() {
    static EngineFaults* instance = nullptr;
    return instance;
  }
  static std::size_t Index(Kind kind) { return static_cast<std::size_t>(kind); }

  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }

  static std::string LastPart(const std::string& path) { return path.substr(path.rfind('/') + 1); }

  // Counts the call (on the file named `file`, if known) and returns its action.
  static Action Next(Kind kind, const std::string& file = {}) {
    std::lock_guard<std::mutex> hold(Lock());
    return NextHeld(kind, file);
  }
  // Next with Lock() held by the caller.
  static Action NextHeld(Kind kind, const std::string& file = {}) {
    EngineFaults& self = *current();
    int call = ++self.calls_[Index(kind)];
    const Plan& plan = self.plans_[Index(kind)];
    Action action = plan ? plan(call) : Passes();
    for (FilePlan& p : self.filePlans_)
      if (p.kind == kind && p.name == file && ++p.seen == p.n && action.type == Action::Pass)
        action = p.action;
    if (action.type != Action::Pass) ++self.injected_;
    return action;
  }
  static Action NextOn(Kind kind, int fd) {
    std::string file;
    {
      std::lock_guard<std::mutex> hold(Lock());
      auto it = current()->names_.find(fd);
      if (it != current()->names_.end()) file = it->second;
    }
    return Next(kind, file);
  }

  // Both opens count as Open: a plan for the n-th open reaches a read-only one as well.
  static int OpenWith(int (*FileMethods::*entry)(const char*), const char* name) {
    Action a = Next(Kind::Open, LastPart(name));
    if (a.type == Action::Fail) {
      errno = a.error;
      return -1;
    }
    int fd = (current()->savedFiles_.*entry)(name);
    if (fd >= 0) {
      std::lock_guard<std::mutex> hold(Lock());
      current()->openFds_.insert(fd);
      current()->names_[fd] = LastPart(name);
    }
    return fd;
  }
  static int OpenHook(const char* name) { return OpenWith(&FileMethods::open, name); }
  static int OpenForReadingHook(const char* name) {
    return OpenWith(&FileMethods::openForReading, name);
  }
  static int OpenNoFollowHook(const char* name) {
    return OpenWith(&FileMethods::openNoFollow, name);
  }
  static int OpenJournalHook(const char* name) { return OpenWith(&FileMethods::openJournal, name); }
  // A call of the other entries: true when it is to fail (errno set).
  static bool Refused(Kind kind, const char* name) {
    const Action a = Next(kind, name != nullptr ? LastPart(name) : std::string());
    if (a.type != Action::Fail) return false;
    errno = a.error;
    return true;
  }
  static bool RefusedOn(Kind kind, int fd) {
    const Action a = NextOn(kind, fd);
    if (a.type != Action::Fail) return false;
    errno = a.error;
    return true;
  }
  // A descriptor made by an entry of its own kind (the journal's, a folder's): counted while
  // open, but named by no form, so that the calls on it stay apart from every form's.
  static int Track(int fd, const char*) {
    if (fd >= 0) {
      std::lock_guard<std::mutex> hold(Lock());
      current()->openFds_.insert(fd);
    }
    return fd;
  }
  static int CreateHook(const char* name) {
    return Refused(Kind::Create, name) ? -1 : Track(current()->savedFiles_.create(name), name);
  }
  static int OpenFolderHook(const char* name) {
    return Refused(Kind::OpenFolder, name) ? -1
                                           : Track(current()->savedFiles_.openFolder(name), name);
  }
  static int RenameHook(const char* from, const char* to) {
    return Refused(Kind::Rename, from) ? -1 : current()->savedFiles_.rename(from, to);
  }
  static int RemoveHook(const char* name) {
    return Refused(Kind::Remove, name) ? -1 : current()->savedFiles_.remove(name);
  }
  static int TruncateHook(int fd, off_t size) {
    return RefusedOn(Kind::Truncate, fd) ? -1 : current()->savedFiles_.truncate(fd, size);
  }
  static int StatDescriptorHook(int fd, struct stat* st) {
    return RefusedOn(Kind::Stat, fd) ? -1 : current()->savedFiles_.statDescriptor(fd, st);
  }
  static int StatNameHook(const char* name, struct stat* st) {
    return Refused(Kind::Stat, name) ? -1 : current()->savedFiles_.statName(name, st);
  }
  static int StatLinkHook(const char* name, struct stat* st) {
    return Refused(Kind::Stat, name) ? -1 : current()->savedFiles_.statLink(name, st);
  }
  static int MakeFolderHook(const char* name) {
    return Refused(Kind::MakeFolder, name) ? -1 : current()->savedFiles_.makeFolder(name);
  }
  static int ListFolderHook(const char* name, std::vector<std::string>& names) {
    return Refused(Kind::ListFolder, name) ? -1 : current()->savedFiles_.listFolder(name, names);
  }
  static int ChangeModeHook(const char* name, mode_t mode) {
    return Refused(Kind::ChangeMode, name) ? -1 : current()->savedFiles_.changeMode(name, mode);
  }
  static int ChangeModeOfHook(int fd, mode_t mode) {
    return RefusedOn(Kind::ChangeMode, fd) ? -1 : current()->savedFiles_.changeModeOf(fd, mode);
  }
  static ssize_t ReadHook(int fd, void* buffer, std::size_t count, off_t offset) {
    Action a = NextOn(Kind::Read, fd);
    if (a.type == Action::Fail) {
      errno = a.error;
      return -1;
    }
    if (a.type == Action::EndOfData) return 0;
    if (a.type == Action::Limit && count > a.limit) count = a.limit;
    return current()->savedFiles_.read(fd, buffer, count, offset);
  }
  static ssize_t WriteHook(int fd, const void* buffer, std::size_t count, off_t offset) {
    Action a = NextOn(Kind::Write, fd);
    if (a.type == Action::Fail) {
      errno = a.error;
      return -1;
    }
    if (a.type == Action::EndOfData) return 0;
    if (a.type == Action::Limit && count > a.limit) count = a.limit;
    return current()->savedFiles_.write(fd, buffer, count, offset);
  }
  static int CloseHook(int fd) {
    Action a = NextOn(Kind::Close, fd);
    {
      std::lock_guard<std::mutex> hold(Lock());
      current()->openFds_.erase(fd);
      current()->names_.erase(fd);
    }
    int result = current()->savedFiles_.close(fd);
    if (a.type == Action::Fail) {
      errno = a.error;
      return -1;
    }
    return result;
  }
  // The name of the file open on `fd`, from /proc.
  static std::string NameOf(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    const std::string path(target, static_cast<std::size_t>(n));
    return path.substr(path.rfind('/') + 1);
  }
  static int FlushHook(int fd) {
    const std::string name = NameOf(fd);
    Action a;
    {
      // The call's number and its place in FlushedFiles() under one hold, so that the n-th
      // flush is the n-th name even when flush threads race.
      std::lock_guard<std::mutex> hold(Lock());
      a = NextHeld(Kind::Flush);
      current()->flushedFiles_.push_back(name);
      bool failing = false;
      for (const std::string& pattern : current()->failFlushOf_)
        failing = failing || pattern == name ||
                  (pattern.starts_with("*") && name.ends_with(pattern.substr(1)));
      if (a.type != Action::Fail && failing) {
        a = Fails(current()->flushError_);
        ++current()->injected_;
      }
    }
    if (a.type == Action::Fail) {
      errno = a.error;
      return -1;
    }
    return current()->savedFiles_.flushDescriptor(fd);
  }
  static int SyncHook(int fd) {
    {
      std::lock_guard<std::mutex> hold(Lock());
      ++current()->syncs_;
      if (current()->failSyncs_ || !current()->failFlushOf_.empty()) {
        errno = EIO;
        return -1;
      }
    }
    return current()->savedFiles_.syncFileSystem(fd);
  }
  static void* TakeHook(std::size_t bytes) {
    Action a = Next(Kind::Take);
    if (a.type == Action::Fail) return nullptr;
    void* block = current()->savedMemory_.take(bytes);
    if (block != nullptr) {
      std::lock_guard<std::mutex> hold(Lock());
      current()->blocks_.insert(block);
    }
    return block;
  }
  static void GiveHook(void* block) {
    if (block == nullptr) return;
    {
      std::lock_guard<std::mutex> hold(Lock());
      current()->blocks_.erase(block);
    }
    current()->savedMemory_.give(block);
  }

  FileMethods savedFiles_;
  MemoryMethods savedMemory_;
  Plan plans_[KindCount];
  int calls_[KindCount] = {};
  int injected_ = 0;
  struct FilePlan {
    std::string name;
    Kind kind;
    int n;
    Action action;
    int seen;
  };
  std::vector<FilePlan> filePlans_;
  std::set<int> openFds_;
  std::map<int, std::string> names_;  // the file each open descriptor was opened by
  std::set<void*> blocks_;
  std::vector<std::string> flushedFiles_;
  std::set<std::string> failFlushOf_;
  int flushError_ = EIO;
  bool failSyncs_ = false;
  int syncs_ = 0;
};

// While it lives, a batch works on one form at a time on the caller's thread, so that its calls
// come in the same order on every run: for the tests that count calls across forms.
class OneFormAtATime {
 public:
  OneFormAtATime() : saved_(FormsInFlight()) { FormsInFlight() = 1; }
  ~OneFormAtATime() { FormsInFlight() = saved_; }
  OneFormAtATime(const OneFormAtATime&) = delete;
  OneFormAtATime& operator=(const OneFormAtATime&) = delete;

 private:
  int saved_;
};

}  // namespace emb::faults
