// Many written forms made durable by one syncfs, group after group.
#include "engine/group_sync.h"

#include <cerrno>
#include <cstdio>
#include <new>
#include <sys/utsname.h>
#include <system_error>

#include "engine/inflight.h"

namespace emb {

bool SyncfsTellsErrors() {
  utsname name{};
  if (::uname(&name) != 0) return false;
  int major = 0, minor = 0;
  if (std::sscanf(name.release, "%d.%d", &major, &minor) != 2) return false;
  return major > 5 || (major == 5 && minor >= 8);
}

bool OneSyncSuits(const FileIdentity& folder, std::size_t forms) {
  // btrfs too has an unnamed device, and there a syncfs is no cheaper than the flushes.
  if (forms < FormsForOneSync || !OnLocalDisk(folder) || !SyncfsTellsErrors()) return false;
  const long long pending = Files().pendingWrites();
  return pending >= 0 && pending <= QuietDiskBytes;
}

bool GroupSync::Start(const char* folder) {
  folder_.reset(Files().openFolder(folder));
  if (!folder_) return false;
  const FileIdentity identity = IdentityOf(folder_.get());
  if (!identity.known) return false;
  try {
    // Room for every form in flight, in the list that fills and in the one being synced, so
    // that handing a form over takes no memory.
    waiting_.reserve(FormSlots);
    group_.reserve(FormSlots);
    thread_ = std::thread(&GroupSync::Work, this);
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  device_ = identity.device;
  started_ = true;
  return true;
}

bool GroupSync::Takes(const FileIdentity& file) const {
  return started_ && file.known && file.device == device_;
}

void GroupSync::Add(int fd, std::size_t tag) {
  std::unique_lock<std::mutex> hold(lock_);
  // Within the room kept (Start), so that this takes no memory: a batch has no more forms in
  // flight, an undo waits here while its forms are synced.
  room_.wait(hold, [this] { return waiting_.size() < waiting_.capacity(); });
  waiting_.push_back({fd, tag});
  work_.notify_one();
}

void GroupSync::Finish() {
  if (!started_) return;
  {
    std::lock_guard<std::mutex> hold(lock_);
    finishing_ = true;
    work_.notify_one();
  }
  thread_.join();
  started_ = false;
  folder_.reset(-1);
}

// Takes every form waiting, syncs once and ends them; the forms written meanwhile make the next
// group, so a group is as large as one sync is long.
void GroupSync::Work() {
  std::vector<Form>& group = group_;
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    work_.wait(hold, [this] { return !waiting_.empty() || finishing_; });
    if (waiting_.empty()) return;
    group.swap(waiting_);
    room_.notify_all();
    hold.unlock();
    // Once a sync has failed, its error may have been another group's: each form's own flush
    // tells from then on. The folder's descriptor is older than every form's write, so an
    // error of any of them is told by this sync or an earlier one.
    if (!failed_ && Files().syncFileSystem(folder_.get()) != 0) failed_ = true;
    for (const Form& form : group) {
      int error = 0;
      if (failed_ && Files().flushDescriptor(form.fd) != 0) error = errno != 0 ? errno : EIO;
      done_(context_, form.fd, form.tag, error);
    }
    group.clear();
    hold.lock();
  }
}

}  // namespace emb
