// The durable batch paste with its undo journal, and Undo, over 10,000 forms on the disk,
// against a floor measured in the same iteration: the bare system calls of a paste (open, read
// the pointer, read W and H, write B x H bytes, close) plus the cheaper of the two ways to make
// them durable, either each written form fdatasync'ed and closed by one of 16 threads while the
// walk goes on, or one syncfs after a plain walk. Both floors run in every iteration; `ratio`
// is the measured time / the cheaper floor's; the durable paste also shows both floors and its
// ratio to the fdatasync one.
//
//   BM_DurablePasteVsFloor/dirty:0|1/olds:0|1
//                                     BatchPaste as the program runs it, journal included;
//                                     dirty:1 with 2 GiB of other data left dirty on the same
//                                     file system before each timed pass (goal: ratio <= 1.3);
//                                     olds:0 the forms' areas all hold one logo (the last
//                                     pass's), as a folder's forms mostly do, and the journal
//                                     keeps it once; olds:1 each form's area its own before
//                                     each pass, so the journal keeps every one
//   BM_JournalCost                    the same batch against the engine's batch without its
//                                     journal (each form pasted and flushed the same way)
//   BM_UndoVsFloor                    UndoBatch of such a paste against the same floor
//
// The forms go to a fresh folder under $EMBLAZER_JOURNAL_BENCH_DIR (default /var/tmp): a tmpfs
// measures nothing. The journals go to a state folder beside them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

std::string Directory, StateHome, Ballast;
bench::FormSet Forms;
emb::LogoBitmap Logo;
std::vector<emb::ListEntry> Entries;
std::vector<unsigned char> FittedImage;
std::string Broken;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Written forms the floor's walk may keep open ahead of its flushes: within a desktop's
// limit of open files, and far more than 16 flushes at once can drain.
constexpr std::size_t FloorAhead = 512;

// Floor one: the walk makes the bare calls, and 16 threads fdatasync and close each written
// form as soon as it is handed over. The forms written and flushed.
int FloorFdatasync() {
  std::vector<int> fds(Forms.names.size(), -1);
  std::atomic<std::size_t> handed{0}, next{0}, closed{0};
  std::atomic<int> flushed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < FlushWidth; ++t)
    threads.emplace_back([&] {
      for (;;) {
        const std::size_t i = next.fetch_add(1);
        if (i >= fds.size()) return;
        while (handed.load(std::memory_order_acquire) <= i) std::this_thread::yield();
        if (fds[i] >= 0) {
          if (::fdatasync(fds[i]) == 0) ++flushed;
          ::close(fds[i]);
        }
        ++closed;
      }
    });
  for (std::size_t i = 0; i < fds.size(); ++i) {
    while (i >= closed.load() + FloorAhead) std::this_thread::yield();
    fds[i] = bench::BarePaste(Forms.names[i], FittedImage);
    handed.store(i + 1, std::memory_order_release);
  }
  for (std::thread& thread : threads) thread.join();
  return flushed;
}

// Floor two: a plain walk, then one syncfs of the file system.
int FloorSyncfs() {
  int written = 0;
  for (const std::string& name : Forms.names) {
    const int fd = bench::BarePaste(name, FittedImage);
    if (fd >= 0 && ::close(fd) == 0) ++written;
  }
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    if (::syncfs(fd) != 0) written = 0;
    ::close(fd);
  }
  return written;
}

// Leaves DirtyBytes of other data dirty on the forms' file system (not timed).
void DirtyTheDisk() {
  const int fd = ::open(Ballast.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::vector<unsigned char> chunk(1 << 20);
  static unsigned char round = 0;
  std::fill(chunk.begin(), chunk.end(), ++round);
  for (std::size_t done = 0; done < DirtyBytes; done += chunk.size())
    if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
  ::close(fd);
}

// Gives each form's area bytes of its own (not timed): its number in the first four.
bool ScatterAreas() {
  for (std::size_t i = 0; i < Forms.names.size(); ++i) {
    int fd = -1;
    emb::SlotGeometry slot;
    if (emb::OpenLogoSlot(Forms.names[i], fd, slot) != emb::SlotReady) return false;
    const unsigned char number[4] = {static_cast<unsigned char>(i), static_cast<unsigned char>(i >> 8),
                                     static_cast<unsigned char>(i >> 16), 0xA5};
    const bool done = ::pwrite(fd, number, 4, off_t{slot.slotPointer} + 8) == 4;
    emb::Files().close(fd);
    if (!done) return false;
  }
  return true;
}

// Cleans everything, then dirties the disk when asked: every timed pass starts alike.
void Settle(bool dirty) {
  ::sync();
  if (dirty) DirtyTheDisk();
}

// Both floors of one iteration, each after a settled disk.
struct Floors {
  double byFdatasync = 0, bySyncfs = 0;
  double Cheaper() const { return std::min(byFdatasync, bySyncfs); }
};

Floors Floor(bool dirty, bool& failed) {
  Floors floors;
  Settle(dirty);
  Clock::time_point start = Clock::now();
  failed |= FloorFdatasync() != FormCount;
  floors.byFdatasync = Since(start);
  Settle(dirty);
  start = Clock::now();
  failed |= FloorSyncfs() != FormCount;
  floors.bySyncfs = Since(start);
  return floors;
}

bool GoodReport(const emb::Report& report, const char* line) {
  const std::string_view text = report.Text();
  const std::size_t want = std::strlen(line);
  std::size_t lines = 0;
  for (std::size_t at = 0; at < text.size(); ++lines) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string_view::npos || end - at < want ||
        text.substr(end - want, want) != line)
      return false;
    at = end + 2;
  }
  return lines == FormCount;
}

double TimedPaste(bool& failed) {
  emb::Report report;
  const Clock::time_point start = Clock::now();
  failed |= emb::BatchPaste(Entries, true, Logo, report) != emb::BatchDone;
  const double seconds = Since(start);
  failed |= !GoodReport(report, "now has logo.");
  return seconds;
}

// The batch without its journal: each form pasted, flushed and closed by one of 16 threads, as
// the engine's workers do, with no journal and no order among the forms.
double TimedPasteWithoutJournal(bool& failed) {
  std::vector<emb::OutcomeCode> codes(Forms.names.size());
  std::atomic<std::size_t> next{0};
  const Clock::time_point start = Clock::now();
  {
    std::vector<std::thread> workers;
    for (int t = 0; t < FlushWidth; ++t)
      workers.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < Forms.names.size();) {
          int kept = -1;
          codes[i] = emb::PasteIntoForm(Logo, Forms.names[i], {}, kept);
          if (kept < 0) continue;
          if (emb::Files().flushDescriptor(kept) != 0) codes[i] = emb::WriteError;
          if (emb::Files().close(kept) != 0) codes[i] = emb::WriteError;
        }
      });
    for (std::thread& worker : workers) worker.join();
  }
  const double seconds = Since(start);
  failed |= std::any_of(codes.begin(), codes.end(), [](int c) { return c != emb::LogoPasted; });
  return seconds;
}

void Report(benchmark::State& state, double measured, double floor, bool failed,
            const char* goal) {
  if (failed) state.SkipWithError("a pass did not give every form its logo (or its old one)");
  const double passes = static_cast<double>(state.iterations());
  state.counters["ms"] = measured / passes * 1e3;
  state.counters["floor_ms"] = floor / passes * 1e3;
  state.counters["ratio"] = measured / floor;
  state.SetLabel(goal);
}

void BM_DurablePasteVsFloor(benchmark::State& state) {
  if (!Broken.empty()) return state.SkipWithError(Broken.c_str());
  const bool dirty = state.range(0) != 0, eachOwnOld = state.range(1) != 0;
  double measured = 0, floor = 0, byFdatasync = 0, bySyncfs = 0;
  bool failed = false;
  for (auto _ : state) {
    const Floors floors = Floor(dirty, failed);
    floor += floors.Cheaper();
    byFdatasync += floors.byFdatasync;
    bySyncfs += floors.bySyncfs;
    if (eachOwnOld) failed |= !ScatterAreas();
    Settle(dirty);
    const double seconds = TimedPaste(failed);
    measured += seconds;
    state.SetIterationTime(seconds);
  }
  ::unlink(Ballast.c_str());
  Report(state, measured, floor, failed,
         eachOwnOld ? "every old area kept: twice the bytes written" : "goal: ratio <= 1.3");
  // Which floor was the cheaper, and how the paste compares with the one that flushes each
  // form as the paste does.
  const double passes = static_cast<double>(state.iterations());
  state.counters["fdatasync_floor_ms"] = byFdatasync / passes * 1e3;
  state.counters["syncfs_floor_ms"] = bySyncfs / passes * 1e3;
  state.counters["ratio_to_fdatasync_floor"] = measured / byFdatasync;
}
BENCHMARK(BM_DurablePasteVsFloor)
    ->ArgNames({"dirty", "olds"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->DisplayAggregatesOnly(true);

void BM_JournalCost(benchmark::State& state) {
  if (!Broken.empty()) return state.SkipWithError(Broken.c_str());
  double measured = 0, without = 0;
  bool failed = false;
  for (auto _ : state) {
    Settle(false);
    without += TimedPasteWithoutJournal(failed);
    Settle(false);
    const double seconds = TimedPaste(failed);
    measured += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, measured, without, failed, "ratio: with the journal / without it");
}
BENCHMARK(BM_JournalCost)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->DisplayAggregatesOnly(true);

void BM_UndoVsFloor(benchmark::State& state) {
  if (!Broken.empty()) return state.SkipWithError(Broken.c_str());
  double measured = 0, floor = 0;
  bool failed = false;
  for (auto _ : state) {
    floor += Floor(false, failed).Cheaper();
    emb::Report pasted;
    failed |= emb::BatchPaste(Entries, true, Logo, pasted) != emb::BatchDone;
    Settle(false);
    emb::Report report;
    const Clock::time_point start = Clock::now();
    failed |= emb::UndoBatch(report) != emb::JournalOk;
    const double seconds = Since(start);
    failed |= !GoodReport(report, "has its old logo back.");
    measured += seconds;
    state.SetIterationTime(seconds);
  }
  Report(state, measured, floor, failed, "the floor of a durable paste");
}
BENCHMARK(BM_UndoVsFloor)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(3)
    ->DisplayAggregatesOnly(true);

std::string Prepare() {
  const char* base = std::getenv("EMBLAZER_JOURNAL_BENCH_DIR");
  std::string pattern = std::string(base && *base ? base : "/var/tmp") + "/emblazer-journal-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return "cannot make a folder from " + pattern;
  Directory = pattern;
  StateHome = Directory + "-state";
  Ballast = Directory + "-ballast";
  ::setenv("XDG_STATE_HOME", StateHome.c_str(), 1);
  // Forms are opened by bare name from the current directory, as the paste dialog leaves it.
  if (!bench::MakeForms(Directory, FormCount, Forms) || ::chdir(Directory.c_str()) != 0)
    return "cannot make the forms in " + Directory;
  Logo.width = bench::FormLogoWidth - 20;
  Logo.height = bench::FormLogoHeight - 8;
  Logo.bytesPerRow = (Logo.width + 15) / 16 * 2;
  Logo.planes = 1;
  Logo.bits = bench::PictureRows(Logo.width, Logo.height, Logo.bytesPerRow);
  emb::SlotImage image;
  if (emb::FitLogo((bench::FormLogoWidth + 7) / 8, bench::FormLogoHeight, Logo, image) !=
      emb::LogoPasted)
    return "the picture does not fit the forms' logo area";
  FittedImage.assign(image.bytes.data(), image.bytes.data() + image.bytes.size());
  for (const std::string& name : Forms.names) Entries.push_back({name, false});
  return {};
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
  if (!Directory.empty()) bench::RemoveDirectory(Directory);
  ::unlink(Ballast.c_str());
  std::error_code ignored;
  if (!StateHome.empty()) std::filesystem::remove_all(StateHome, ignored);
  return 0;
}
