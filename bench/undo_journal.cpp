// The durable batch paste with its undo journal, and Undo, over 10,000 forms on the disk,
// against floors measured in the same iteration, each after a settled disk.
//
// The forms come in two layouts (bench::Layout): varied, each form its own area size and its
// own old logo, so that the journal must keep every old area, as in a real folder (the main
// case, layout:1); and uniform, every area 200 x 60 and blank, whose old areas repeat and are
// kept once (layout:0, kept where earlier figures were taken on it).
//
// Floors, all raw POSIX:
//   bare floor       the calls of a paste (open, read the pointer, read W and H, write B x H
//                    bytes) and the cheaper way to make them durable: each written form
//                    fdatasync'ed and closed by one of 16 threads while the walk goes on, or
//                    one syncfs after a plain walk
//   journaled floor  what a sound undoable paste cannot do without: per window of 512 forms,
//                    open and read each form (pointer, W and H, the old area), append the old
//                    areas (one copy where one repeats the one before) to one new file and
//                    fdatasync it once (and its folder once, for the new file's name), then
//                    write the window's forms; flushed the cheaper of the two ways above
//   undo floor       the old bytes written back (open, write at the area) and flushed the
//                    cheaper of the two ways
//
//   BM_DurablePasteVsJournaledFloor/layout:1/load:0|1|2|3, /layout:0/load:0|1
//                       BatchPaste as the program runs it, journal included, against the
//                       journaled floor (goal: ratio <= 1.3, cpu_ratio <= 2).
//                       ratio_to_bare_floor is the paste against the bare floor (on layout:0
//                       the `ratio` of earlier runs). cpu_ratio is the CPU time (user +
//                       system, every thread) of the paste / that of the journaled floor that
//                       flushes each form as the paste does: one syncfs leaves its writeback
//                       to the kernel's threads, whose time no process is charged (shown as
//                       syncfs_floor_cpu_ms), and which way is cheaper in time changes from
//                       run to run. load:0 a quiet disk; load:1 with 2 GiB of other data left
//                       dirty on the same file system before each timed pass (load:3 with
//                       320 MiB, as a desktop that keeps dirty data for minutes holds on an
//                       ordinary day: the syncs write it too); load:2 with one
//                       spinning process per core from before the floors until after the paste
//   BM_JournalCost/layout:0|1
//                       the same batch against the engine's batch without its journal (each
//                       form pasted and flushed the same way)
//   BM_UndoVsFloor      UndoBatch of such a paste on varied forms against the undo floor
//                       (goal: ratio <= 1.3)
//
// The forms go to fresh folders under $EMBLAZER_JOURNAL_BENCH_DIR (default /var/tmp): a tmpfs
// measures nothing. The journals go to a state folder beside them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "engine/batch.h"
#include "engine/open_files.h"
#include "engine/fileio.h"
#include "engine/fit.h"
#include "engine/journal.h"
#include "engine/state_folder.h"
#include "engine/undo.h"
#include "engine/slot.h"
#include "forms.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int FormCount = 10000;
constexpr int FlushWidth = 16;
constexpr std::size_t DirtyBytes = std::size_t{2} << 30;
constexpr std::size_t SomeDirtyBytes = std::size_t{320} << 20;
// Forms the journaled floor reads before it appends their old areas and flushes them once.
constexpr std::size_t JournalWindow = 512;
// Written forms a floor's walk may keep open ahead of its flushes: within a desktop's limit of
// open files, and far more than 16 flushes at once can drain.
constexpr std::size_t FloorAhead = 512;

enum Load : int { Quiet = 0, DirtyDisk = 1, BusyCores = 2, SomeDirty = 3 };

// One folder of forms and what is pasted into it.
struct FormCase {
  std::string directory;
  bench::FormSet forms;
  emb::LogoBitmap logo;
  std::vector<emb::ListEntry> entries;
  // What the floors write: the picture fitted to the largest area, of which each form takes
  // its B x H bytes.
  std::vector<unsigned char> image;
};
FormCase Cases[2];  // by bench::Layout
std::string Base, StateHome, Ballast, FloorJournal;
std::string Broken;

FormCase& Use(bench::Layout layout) {
  FormCase& use = Cases[static_cast<int>(layout)];
  // Forms are opened by bare name from the current directory, as the paste dialog leaves it.
  if (::chdir(use.directory.c_str()) != 0) std::perror("chdir");
  return use;
}

// Wall-clock and CPU time (user + system of every thread of this process) of one part.
struct Spent {
  double seconds = 0, cpu = 0;
  Spent& operator+=(const Spent& other) {
    seconds += other.seconds;
    cpu += other.cpu;
    return *this;
  }
};

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <typename Part>
Spent Timed(Part&& part) {
  const double cpu = CpuSeconds();
  const Clock::time_point start = Clock::now();
  part();
  return {std::chrono::duration<double>(Clock::now() - start).count(), CpuSeconds() - cpu};
}

// 16 threads that fdatasync and close each descriptor handed to them, in the order handed;
// the walk hands descriptor i (or -1) once its form is written. Waits block rather than spin,
// so that the floor's CPU time is its work's.
struct Flushers {
  explicit Flushers(std::size_t count) : fds(count, -1) {
    for (int t = 0; t < FlushWidth; ++t)
      threads.emplace_back([this] {
        for (;;) {
          const int i = next.fetch_add(1);
          if (i >= static_cast<int>(fds.size())) return;
          for (int now; (now = handed.load(std::memory_order_acquire)) <= i;) handed.wait(now);
          if (fds[i] >= 0) {
            if (::fdatasync(fds[i]) == 0) ++flushed;
            ::close(fds[i]);
          }
          ++closed;
          closed.notify_one();
        }
      });
  }
  // Returns once fewer than `open` of the forms before form i are still open.
  void WaitForRoom(std::size_t i, std::size_t open) {
    for (int now; i >= static_cast<std::size_t>(now = closed.load()) + open;) closed.wait(now);
  }
  void Hand(std::size_t i, int fd) {
    fds[i] = fd;
    handed.store(static_cast<int>(i) + 1, std::memory_order_release);
    handed.notify_all();
  }
  // The forms flushed, once every form is handed.
  int Finish() {
    for (std::thread& thread : threads) thread.join();
    return flushed;
  }

  std::vector<int> fds;
  std::atomic<int> handed{0}, next{0}, closed{0}, flushed{0};
  std::vector<std::thread> threads;
};

// Makes everything written to the current directory's file system durable. False on failure.
bool SyncFileSystem() {
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::syncfs(fd) == 0;
  ::close(fd);
  return synced;
}

// How a floor makes its writes durable.
enum class Flush { Fdatasync, Syncfs };

// The bare floor: the forms written and flushed.
int BareFloor(const FormCase& use, Flush flush) {
  const std::size_t count = use.forms.names.size();
  int written = 0;
  if (flush == Flush::Fdatasync) {
    Flushers flushers(count);
    for (std::size_t i = 0; i < count; ++i) {
      flushers.WaitForRoom(i, FloorAhead);
      flushers.Hand(i, bench::BarePaste(use.forms.names[i], use.image));
    }
    return flushers.Finish();
  }
  for (const std::string& name : use.forms.names) {
    const int fd = bench::BarePaste(name, use.image);
    if (fd >= 0 && ::close(fd) == 0) ++written;
  }
  return SyncFileSystem() ? written : 0;
}

// One form of the journaled floor's window, open and read.
struct ReadForm {
  int fd = -1;
  off_t position = 0;              // of the area
  std::vector<unsigned char> old;  // the area's B x H bytes before the write
};

// Opens the form and reads its pointer, its W and H and its old area. Left closed (-1) when
// it has no area or one could not be read.
void ReadWithOldArea(const std::string& name, ReadForm& form) {
  form.fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (form.fd < 0) return;
  unsigned char word[2] = {0, 0}, record[8];
  if (::pread(form.fd, word, 2, emb::SlotPointerOffset) == 2) {
    const off_t pointer = word[0] | (word[1] << 8);
    if (pointer != 0 && ::pread(form.fd, record, 8, pointer) == 8) {
      const int W = static_cast<std::int16_t>(record[4] | (record[5] << 8));
      const int H = static_cast<std::int16_t>(record[6] | (record[7] << 8));
      form.position = pointer + 8;
      form.old.resize(static_cast<std::size_t>((W + 7) / 8) * H);
      if (::pread(form.fd, form.old.data(), form.old.size(), form.position) ==
          static_cast<ssize_t>(form.old.size()))
        return;
    }
  }
  ::close(form.fd);
  form.fd = -1;
}

// The journaled floor: the forms written and flushed.
int JournaledFloor(const FormCase& use, Flush flush) {
  const std::size_t count = use.forms.names.size();
  ::unlink(FloorJournal.c_str());
  const int journal = ::open(FloorJournal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (journal < 0) return 0;
  bool named = false, failed = false;
  int written = 0;
  std::vector<ReadForm> window(JournalWindow);
  std::vector<iovec> kept;
  const std::vector<unsigned char>* previous = nullptr;  // the last form read's old area
  std::optional<Flushers> flushers;
  if (flush == Flush::Fdatasync) flushers.emplace(count);
  for (std::size_t start = 0; start < count; start += JournalWindow) {
    const std::size_t forms = std::min(count - start, JournalWindow);
    kept.clear();
    std::size_t bytes = 0;
    for (std::size_t k = 0; k < forms; ++k) {
      // The window open, and the written forms not yet flushed.
      if (flushers) flushers->WaitForRoom(start + k, JournalWindow + FloorAhead);
      ReadForm& form = window[k];
      if (previous == &form.old) previous = nullptr;  // only after forms that failed
      ReadWithOldArea(use.forms.names[start + k], form);
      if (form.fd < 0) continue;
      if (!previous || *previous != form.old) {
        kept.push_back({form.old.data(), form.old.size()});
        bytes += form.old.size();
      }
      previous = &form.old;
    }
    failed |= ::writev(journal, kept.data(), static_cast<int>(kept.size())) !=
                  static_cast<ssize_t>(bytes) ||
              ::fdatasync(journal) != 0;
    if (!named) {  // the new file's name durable too
      const int folder = ::open(StateHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      failed |= folder < 0 || ::fsync(folder) != 0;
      if (folder >= 0) ::close(folder);
      named = true;
    }
    for (std::size_t k = 0; k < forms; ++k) {
      ReadForm& form = window[k];
      const std::size_t size = form.old.size();
      const bool wrote =
          form.fd >= 0 && !failed && size <= use.image.size() &&
          ::pwrite(form.fd, use.image.data(), size, form.position) == static_cast<ssize_t>(size);
      if (form.fd >= 0 && !wrote) {
        ::close(form.fd);
        form.fd = -1;
      }
      if (flushers) {
        flushers->Hand(start + k, form.fd);
      } else if (form.fd >= 0 && ::close(form.fd) == 0) {
        ++written;
      }
    }
  }
  ::close(journal);
  if (flushers) {
    const int flushed = flushers->Finish();
    return failed ? 0 : flushed;
  }
  return SyncFileSystem() && !failed ? written : 0;
}

// One form's area as it was before a paste.
struct OldArea {
  off_t position = 0;
  std::vector<unsigned char> bytes;
};

// The undo floor: the old areas written back and flushed; the forms restored.
int UndoFloor(const FormCase& use, const std::vector<OldArea>& olds, Flush flush) {
  const auto restore = [&](std::size_t i) {
    const int fd = ::open(use.forms.names[i].c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const std::vector<unsigned char>& bytes = olds[i].bytes;
    if (::pwrite(fd, bytes.data(), bytes.size(), olds[i].position) ==
        static_cast<ssize_t>(bytes.size()))
      return fd;
    ::close(fd);
    return -1;
  };
  if (flush == Flush::Fdatasync) {
    Flushers flushers(olds.size());
    for (std::size_t i = 0; i < olds.size(); ++i) {
      flushers.WaitForRoom(i, FloorAhead);
      flushers.Hand(i, restore(i));
    }
    return flushers.Finish();
  }
  int restored = 0;
  for (std::size_t i = 0; i < olds.size(); ++i) {
    const int fd = restore(i);
    if (fd >= 0 && ::close(fd) == 0) ++restored;
  }
  return SyncFileSystem() ? restored : 0;
}

// Leaves `bytes` of other data dirty on the forms' file system (not timed).
void DirtyTheDisk(std::size_t bytes) {
  const int fd = ::open(Ballast.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::vector<unsigned char> chunk(1 << 20);
  static unsigned char round = 0;
  std::fill(chunk.begin(), chunk.end(), ++round);
  for (std::size_t done = 0; done < bytes; done += chunk.size())
    if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
  ::close(fd);
}

// Cleans everything, then dirties the disk when asked: every timed pass starts alike.
void Settle(Load load) {
  ::sync();
  if (load == DirtyDisk) DirtyTheDisk(DirtyBytes);
  if (load == SomeDirty) DirtyTheDisk(SomeDirtyBytes);
}

// One process per core that spins until it is killed (started and stopped outside the timed
// parts): every core busy.
std::vector<pid_t> StartSpinners() {
  cpu_set_t cores;
  int count = static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0) count = CPU_COUNT(&cores);
  const pid_t parent = ::getpid();
  std::vector<pid_t> spinners;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the benchmark
      if (::getppid() != parent) ::_exit(0);
      volatile std::uint64_t spin = 0;
      for (;;) spin = spin + 1;
    }
    if (pid > 0) spinners.push_back(pid);
  }
  return spinners;
}

void StopSpinners(std::vector<pid_t>& spinners) {
  for (const pid_t pid : spinners) ::kill(pid, SIGKILL);
  for (const pid_t pid : spinners) ::waitpid(pid, nullptr, 0);
  spinners.clear();
}

// Gives each form's area bytes of its own (not timed): its number in the first four.
bool ScatterAreas(const FormCase& use) {
  for (std::size_t i = 0; i < use.forms.names.size(); ++i) {
    int fd = -1;
    emb::SlotGeometry slot;
    if (emb::OpenLogoSlot(use.forms.names[i], fd, slot) != emb::SlotReady) return false;
    const unsigned char number[4] = {static_cast<unsigned char>(i),
                                     static_cast<unsigned char>(i >> 8),
                                     static_cast<unsigned char>(i >> 16), 0xA5};
    const bool done = ::pwrite(fd, number, 4, off_t{slot.slotPointer} + 8) == 4;
    emb::Files().close(fd);
    if (!done) return false;
  }
  return true;
}

// Every form's area as it is now (not timed). False when one could not be read.
bool ReadOldAreas(const FormCase& use, std::vector<OldArea>& olds) {
  olds.assign(use.forms.names.size(), {});
  for (std::size_t i = 0; i < olds.size(); ++i) {
    int fd = -1;
    emb::SlotGeometry slot;
    if (emb::OpenLogoSlot(use.forms.names[i], fd, slot) != emb::SlotReady) return false;
    olds[i].position = off_t{slot.slotPointer} + 8;
    olds[i].bytes.resize(static_cast<std::size_t>(slot.rowBytes) * slot.rows);
    const std::size_t size = olds[i].bytes.size();
    const bool done =
        ::pread(fd, olds[i].bytes.data(), size, olds[i].position) == static_cast<ssize_t>(size);
    emb::Files().close(fd);
    if (!done) return false;
  }
  return true;
}

// The two ways of one floor, each timed after a settled disk.
struct Floors {
  Spent byFdatasync, bySyncfs;
  const Spent& Cheaper() const {
    return byFdatasync.seconds <= bySyncfs.seconds ? byFdatasync : bySyncfs;
  }
};

template <typename Floor>
Floors TimedFloors(Load load, bool& failed, Floor&& floor) {
  Floors floors;
  Settle(load);
  floors.byFdatasync = Timed([&] { failed |= floor(Flush::Fdatasync) != FormCount; });
  Settle(load);
  floors.bySyncfs = Timed([&] { failed |= floor(Flush::Syncfs) != FormCount; });
  return floors;
}

// Every line of the report contains `text`, and there is one per form.
bool GoodReport(const emb::Report& report, const char* text) {
  const std::string_view all = report.Text();
  std::size_t lines = 0;
  for (std::size_t at = 0; at < all.size(); ++lines) {
    const std::size_t end = all.find("\r\n", at);
    if (end == std::string_view::npos || all.substr(at, end - at).find(text) == all.npos)
      return false;
    at = end + 2;
  }
  return lines == FormCount;
}

Spent TimedPaste(const FormCase& use, bool& failed) {
  emb::Report report;
  const Spent spent = Timed(
      [&] { failed |= emb::BatchPaste(use.entries, true, use.logo, report) != emb::BatchDone; });
  failed |= !GoodReport(report, "now has logo");
  return spent;
}

// The batch without its journal: each form pasted, flushed and closed by one of 16 threads, as
// the engine's workers do, with no journal and no order among the forms.
double TimedPasteWithoutJournal(const FormCase& use, bool& failed) {
  const std::vector<std::string>& names = use.forms.names;
  std::vector<emb::OutcomeCode> codes(names.size());
  std::atomic<std::size_t> next{0};
  const Spent spent = Timed([&] {
    std::vector<std::thread> workers;
    for (int t = 0; t < FlushWidth; ++t)
      workers.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < names.size();) {
          int kept = -1;
          codes[i] = emb::PasteIntoForm(use.logo, names[i], {}, kept);
          if (kept < 0) continue;
          if (emb::Files().flushDescriptor(kept) != 0) codes[i] = emb::WriteError;
          if (emb::Files().close(kept) != 0) codes[i] = emb::WriteError;
        }
      });
    for (std::thread& worker : workers) worker.join();
  });
  failed |= !std::all_of(codes.begin(), codes.end(), emb::OutcomeHasLogo);
  return spent.seconds;
}

void Report(benchmark::State& state, double measured, double floor, bool failed, const char* goal) {
  if (failed) state.SkipWithError("a pass did not give every form its logo (or its old one)");
  const double passes = static_cast<double>(state.iterations());
  state.counters["ms"] = measured / passes * 1e3;
  state.counters["floor_ms"] = floor / passes * 1e3;
  state.counters["ratio"] = measured / floor;
  state.SetLabel(goal);
}

void BM_DurablePasteVsJournaledFloor(benchmark::State& state) {
  if (!Broken.empty()) return state.SkipWithError(Broken.c_str());
  const auto layout = static_cast<bench::Layout>(state.range(0));
  const auto load = static_cast<Load>(state.range(1));
  FormCase& use = Use(layout);
  Spent measured, journalFdatasync, journalSyncfs;
  double floor = 0, bare = 0;
  bool failed = false;
  for (auto _ : state) {
    std::vector<pid_t> spinners;
    if (load == BusyCores) spinners = StartSpinners();
    bare += TimedFloors(load, failed, [&](Flush f) { return BareFloor(use, f); }).Cheaper().seconds;
    const Floors journaled =
        TimedFloors(load, failed, [&](Flush f) { return JournaledFloor(use, f); });
    floor += journaled.Cheaper().seconds;
    journalFdatasync += journaled.byFdatasync;
    journalSyncfs += journaled.bySyncfs;
    // Varied forms hold old areas of their own before every pass; uniform ones hold the last
    // pass's logo, as a folder of one letterhead does.
    if (layout == bench::Layout::Varied) failed |= !ScatterAreas(use);
    Settle(load);
    const Spent spent = TimedPaste(use, failed);
    StopSpinners(spinners);
    measured += spent;
    state.SetIterationTime(spent.seconds);
  }
  ::unlink(Ballast.c_str());
  ::unlink(FloorJournal.c_str());
  Report(state, measured.seconds, floor, failed, "goal: ratio <= 1.3, cpu_ratio <= 2");
  const double passes = static_cast<double>(state.iterations());
  state.counters["journal_fdatasync_floor_ms"] = journalFdatasync.seconds / passes * 1e3;
  state.counters["journal_syncfs_floor_ms"] = journalSyncfs.seconds / passes * 1e3;
  state.counters["bare_floor_ms"] = bare / passes * 1e3;
  state.counters["ratio_to_bare_floor"] = measured.seconds / bare;
  state.counters["cpu_ms"] = measured.cpu / passes * 1e3;
  state.counters["floor_cpu_ms"] = journalFdatasync.cpu / passes * 1e3;
  state.counters["syncfs_floor_cpu_ms"] = journalSyncfs.cpu / passes * 1e3;
  state.counters["cpu_ratio"] = measured.cpu / journalFdatasync.cpu;
}
BENCHMARK(BM_DurablePasteVsJournaledFloor)
    ->ArgNames({"layout", "load"})
    ->Args({1, Quiet})
    ->Args({1, DirtyDisk})
    ->Args({1, BusyCores})
    ->Args({1, SomeDirty})
    ->Args({0, Quiet})
    ->Args({0, DirtyDisk})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->DisplayAggregatesOnly(true);

void BM_JournalCost(benchmark::State& state) {
  if (!Broken.empty()) return state.SkipWithError(Broken.c_str());
  const auto layout = static_cast<bench::Layout>(state.range(0));
  FormCase& use = Use(layout);
  double measured = 0, without = 0;
  bool failed = false;
  for (auto _ : state) {
    if (layout == bench::Layout::Varied) failed |= !ScatterAreas(use);
    Settle(Quiet);
    without += TimedPasteWithoutJournal(use, failed);
    if (layout == bench::Layout::Varied) failed |= !ScatterAreas(use);
    Settle(Quiet);
    const double seconds = TimedPaste(use, failed).seconds;
    measured += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, measured, without, failed, "ratio: with the journal / without it");
}
BENCHMARK(BM_JournalCost)
    ->ArgName("layout")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->DisplayAggregatesOnly(true);

void BM_UndoVsFloor(benchmark::State& state) {
  if (!Broken.empty()) return state.SkipWithError(Broken.c_str());
  FormCase& use = Use(bench::Layout::Varied);
  double measured = 0, floor = 0, byFdatasync = 0, bySyncfs = 0;
  std::vector<OldArea> olds;
  bool failed = false;
  for (auto _ : state) {
    failed |= !ScatterAreas(use) || !ReadOldAreas(use, olds);
    // Writes the old bytes over themselves: the same writes and flushes as putting them back.
    const Floors floors =
        TimedFloors(Quiet, failed, [&](Flush f) { return UndoFloor(use, olds, f); });
    floor += floors.Cheaper().seconds;
    byFdatasync += floors.byFdatasync.seconds;
    bySyncfs += floors.bySyncfs.seconds;
    emb::Report pasted;
    failed |= emb::BatchPaste(use.entries, true, use.logo, pasted) != emb::BatchDone;
    Settle(Quiet);
    emb::Report report;
    const double seconds =
        Timed([&] { failed |= emb::UndoBatch(report) != emb::JournalOk; }).seconds;
    failed |= !GoodReport(report, "has its old logo back.");
    measured += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, measured, floor, failed, "goal: ratio <= 1.3");
  const double passes = static_cast<double>(state.iterations());
  state.counters["fdatasync_floor_ms"] = byFdatasync / passes * 1e3;
  state.counters["syncfs_floor_ms"] = bySyncfs / passes * 1e3;
}
BENCHMARK(BM_UndoVsFloor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->DisplayAggregatesOnly(true);

// The forms of one layout in a fresh folder, and the picture pasted into them: on the uniform
// forms one that fits every area, on the varied ones one that some areas clip and others pad.
std::string PrepareCase(bench::Layout layout, int width, int height) {
  FormCase& use = Cases[static_cast<int>(layout)];
  use.directory = Base + (layout == bench::Layout::Varied ? "/varied" : "/uniform");
  if (::mkdir(use.directory.c_str(), 0700) != 0 ||
      !bench::MakeForms(use.directory, FormCount, use.forms, layout))
    return "cannot make the forms in " + use.directory;
  use.logo.width = width;
  use.logo.height = height;
  use.logo.bytesPerRow = (width + 15) / 16 * 2;
  use.logo.planes = 1;
  use.logo.bits = bench::PictureRows(width, height, use.logo.bytesPerRow);
  const bool varied = layout == bench::Layout::Varied;
  const int B = varied ? bench::VariedMaxRowBytes : (bench::FormLogoWidth + 7) / 8;
  const int H = varied ? bench::VariedMaxRows : bench::FormLogoHeight;
  emb::SlotImage image;
  if (!emb::OutcomeHasLogo(emb::FitLogo(B, H, use.logo, image)))
    return "the picture does not fit the forms' logo area";
  use.image.assign(image.bytes.data(), image.bytes.data() + image.bytes.size());
  for (const std::string& name : use.forms.names) use.entries.push_back({name, false});
  return {};
}

std::string Prepare() {
  const char* base = std::getenv("EMBLAZER_JOURNAL_BENCH_DIR");
  std::string pattern = std::string(base && *base ? base : "/var/tmp") + "/emblazer-journal-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return "cannot make a folder from " + pattern;
  Base = pattern;
  StateHome = Base + "-state";
  Ballast = Base + "-ballast";
  FloorJournal = StateHome + "/floor.journal";
  ::setenv("XDG_STATE_HOME", StateHome.c_str(), 1);
  if (::mkdir(StateHome.c_str(), 0700) != 0) return "cannot make " + StateHome;
  std::string broken =
      PrepareCase(bench::Layout::Uniform, bench::FormLogoWidth - 20, bench::FormLogoHeight - 8);
  if (broken.empty()) broken = PrepareCase(bench::Layout::Varied, 160, 64);
  return broken;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  emb::RoomForFormsInFlight();  // as the programs do
  char previous[4096];
  if (::getcwd(previous, sizeof previous) == nullptr) previous[0] = '\0';
  Broken = Prepare();
  if (!Broken.empty()) std::fprintf(stderr, "bench_undo_journal: %s\n", Broken.c_str());

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (previous[0] != '\0' && ::chdir(previous) != 0) std::perror("chdir");
  std::error_code ignored;
  if (!Base.empty()) std::filesystem::remove_all(Base, ignored);
  ::unlink(Ballast.c_str());
  if (!StateHome.empty()) std::filesystem::remove_all(StateHome, ignored);
  return 0;
}
