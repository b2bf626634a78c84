// The syncer of many forms: while one sync runs, the forms handed over wait for the next
// within the room it keeps, a hand-over past that room waits for the sync, and every form
// comes back once.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/group_sync.h"
#include "engine/inflight.h"

namespace emb {
namespace {

struct Held {
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::condition_variable& Let() {
    static std::condition_variable let;
    return let;
  }
  static bool& Open() {
    static bool open = false;
    return open;
  }
  static std::atomic<int>& Syncs() {
    static std::atomic<int> syncs{0};
    return syncs;
  }
  // A sync that waits until the test lets it go.
  static int Sync(int) {
    ++Syncs();
    std::unique_lock<std::mutex> hold(Lock());
    Let().wait(hold, [] { return Open(); });
    return 0;
  }
};

struct Done {
  std::mutex lock;
  std::vector<int> times;  // per form, how often it came back
  static void Back(void* context, int fd, std::size_t tag, int error) {
    auto& done = *static_cast<Done*>(context);
    std::lock_guard<std::mutex> hold(done.lock);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(fd, static_cast<int>(1000000 + tag));
    ++done.times.at(tag);
  }
};

TEST(GroupSyncTest, AHandOverPastTheRoomWaitsForTheSyncAndEveryFormComesBackOnce) {
  const FileMethods saved = Files();
  Files().syncFileSystem = Held::Sync;
  Held::Open() = false;
  constexpr std::size_t Count = 2 * FormSlots + 3;
  Done done;
  done.times.assign(Count, 0);
  std::atomic<std::size_t> handed{0};
  {
    GroupSync sync(Done::Back, &done);
    ASSERT_TRUE(sync.Start("."));
    // The descriptors are only numbers here: the sync never looks at them, the test's `done`
    // closes none.
    std::thread feeder([&] {
      for (std::size_t i = 0; i < Count; ++i) {
        sync.Add(static_cast<int>(1000000 + i), i);
        ++handed;
      }
    });
    // The first group is in its sync (FormSlots forms at most); FormSlots more fill the next;
    // the rest wait.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (handed < FormSlots + 1 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GT(handed.load(), FormSlots);
    EXPECT_LE(handed.load(), 2 * FormSlots) << "handed over past the room";
    {
      std::lock_guard<std::mutex> hold(Held::Lock());
      Held::Open() = true;
    }
    Held::Let().notify_all();
    feeder.join();
    sync.Finish();
  }
  Files() = saved;
  EXPECT_EQ(handed.load(), Count);
  EXPECT_EQ(done.times, std::vector<int>(Count, 1));
  EXPECT_GE(Held::Syncs().load(), 2);
}

}  // namespace
}  // namespace emb
