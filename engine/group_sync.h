// One flush for many written forms.
//
// On a local disk each fdatasync ends in a flush of the disk's cache, and a batch of 10,000
// small forms spends most of its time in those, however many run at once. One syncfs makes
// every form written since the last one durable for about the price of one. It also writes
// whatever else is waiting on that file system, so it is used only where little else is
// waiting (at the batch's start); and it says only that some write-back failed, not which: so
// after a failed syncfs each form of the group, and of every group after it, is flushed on its
// own, its descriptor telling its own error as before. A file system the kernel cannot name a
// disk for (a share, FUSE, tmpfs) keeps the flush per form, which there is one request each.
//
// The forms handed over stay open until their group's sync, each closed by its `done`.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/fileio.h"
#include "engine/unique_fd.h"

namespace emb {

// A form's flush has ended: `error` 0 when it is durable, else the errno of the failed flush.
// Called on the syncer's thread with the descriptor still open; it closes it.
using SyncDone = void (*)(void* context, int fd, std::size_t tag, int error);

// Other data waiting to be written, at most, for a batch to flush by syncfs (which writes that
// too: with a few hundred MB waiting one sync still costs less than a flush per form, with a
// couple of GB the flushes win), and the fewest forms it does so for.
inline constexpr long long QuietDiskBytes = 1ll << 30;
inline constexpr std::size_t FormsForOneSync = 64;

class GroupSync {
 public:
  GroupSync(SyncDone done, void* context) : done_(done), context_(context) {}
  ~GroupSync() { Finish(); }
  GroupSync(const GroupSync&) = delete;
  GroupSync& operator=(const GroupSync&) = delete;

  // Starts the syncer for the forms of `folder` (where OneSyncSuits). False when it cannot be
  // had (the folder cannot be opened, no thread): every form keeps its own flush.
  bool Start(const char* folder);
  // Whether a form of this file goes to the syncer: it is on the synced file system.
  bool Takes(const FileIdentity& file) const;
  // Hands a written form over, to be made durable with the next group; while FormSlots forms
  // wait for the next group, first waits for the syncer to take them.
  void Add(int fd, std::size_t tag);
  // Returns once every form handed over is done.
  void Finish();

 private:
  struct Form {
    int fd = -1;
    std::size_t tag = 0;
  };
  void Work();

  SyncDone done_;
  void* context_;
  UniqueFd folder_;  // opened before any form is written: its syncfs tells every error since
  dev_t device_ = 0;
  bool started_ = false;
  bool failed_ = false;  // a sync failed: every later form is flushed on its own
  std::mutex lock_;
  std::condition_variable work_, room_;
  std::vector<Form> waiting_, group_;  // filling, and being synced
  bool finishing_ = false;
  std::thread thread_;
};

// Whether one sync suits `forms` forms of a folder: enough of them for a sync to be cheaper
// than their flushes side by side, a disk of its own (OnLocalDisk), a kernel that tells
// syncfs's errors, little else waiting to be written.
bool OneSyncSuits(const FileIdentity& folder, std::size_t forms);

// True when this kernel's syncfs reports the write-back errors of its file system (5.8 on).
bool SyncfsTellsErrors();

}  // namespace emb
