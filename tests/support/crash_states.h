// The disk states a power loss may leave, for the tests of what survives one.
//
// A CallRecorder takes the files and folders under a root as durable, then, while it lives,
// records each call the engine makes through its file seam that changes the disk under that
// root, with its data: a folder made, a file created, written at an offset, cut to a size,
// renamed or removed, and the flush of a file, of a folder or of the whole file system (syncfs).
// Its flushes do not reach the disk (what they promise is what the replay models).
//
// ForEachCrashState replays the calls and, for a power loss before each one (and after the
// last), builds every disk state that loss may leave, within bounds:
//  - a file holds what it held at its last flush, plus any subset of its writes and cuts since
//    (every subset of up to four, else each prefix and each with one left out), or those up to
//    one write and part of that write in whole 512-byte sectors (its first or its last ones),
//    or those up to some point with the file's size already the size it got later, the bytes
//    not yet written reading as zeros;
//  - a name made, created, renamed or removed in a folder since that folder's last flush may be
//    lost: the changes in each folder hold up to some point, in the order they were made;
//  - the files' states are combined in full where that gives few states, else one file at a
//    time with every other one either as flushed or with all its writes.
// Each distinct state is given once. Materialize puts one on the disk: a file that is there is
// rewritten in place (it keeps its inode, as the file a journal names must), the rest made.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "engine/fileio.h"

namespace emb::test {

using DiskBytes = std::vector<unsigned char>;

// One recorded call that changes the disk.
struct DiskCall {
  enum Type {
    MakeFolder,
    Create,
    Write,
    Truncate,
    Rename,
    Remove,
    FlushFile,
    FlushFolder,
    FlushAll
  };
  Type type = Write;
  int file = -1;         // Create, Write, Truncate, FlushFile: the file, as the recorder numbers
  std::string path, to;  // absolute; `to` for Rename
  off_t at = 0;          // Write: the offset; Truncate: the size
  DiskBytes data;        // Write: the bytes written
};

// The files and folders under the root: before the calls, or as a power loss leaves them.
struct DiskTree {
  std::map<std::string, int> files;  // absolute path -> file number
  std::map<int, DiskBytes> contents;
  std::set<std::string> folders;  // absolute paths, the root's included
};

struct Recording {
  std::string root;
  DiskTree before;
  std::vector<DiskCall> calls;
};

// While it lives, the engine's file calls are recorded into `recording` (one at a time). Each
// flush takes `flushTime` before it is recorded and returns, as a real one takes a while: the
// calls of other threads come meanwhile, as they would.
class CallRecorder {
 public:
  // `oneSync`: the system tells of no other data waiting to be written, so a batch of many
  // forms may make them durable by one sync of the file system; else it tells nothing, and
  // each form is flushed on its own.
  CallRecorder(const std::string& root, Recording& recording,
               std::chrono::microseconds flushTime = std::chrono::microseconds{0},
               bool oneSync = false);
  ~CallRecorder();
  CallRecorder(const CallRecorder&) = delete;
  CallRecorder& operator=(const CallRecorder&) = delete;

 private:
  FileMethods saved_;
};

// One state a power loss may leave: the calls made before it, what it holds, and how it came
// about (for a message).
struct CrashState {
  std::size_t calls = 0;
  std::map<std::string, DiskBytes> files;  // absolute path -> bytes
  std::set<std::string> folders;
  std::string how;
};

// Gives `visit` each distinct state; returns how many there were.
std::size_t ForEachCrashState(const Recording& recording,
                              const std::function<void(const CrashState&)>& visit);

// Makes the disk under `root` hold `state` exactly.
void Materialize(const std::string& root, const CrashState& state);

// Runs `operation` with the engine's flushes answered at once and nothing else changed: for
// the runs on a state built by Materialize, which are checked by their results alone.
void WithoutFlushes(const std::function<void()>& operation);

}  // namespace emb::test
