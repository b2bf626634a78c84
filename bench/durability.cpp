// What making a batch's writes durable costs, through BatchPaste itself, against the floor of
// the same batch with no flush at all (both in every iteration, in alternating order): fsync or
// fdatasync before every close, one after the other, and the engine's own flush (an fdatasync of
// each form from its pool, 16 at a time, and of the undo journal). The counter `ratio` is the
// mode's time / the floor's.
// The forms must lie on the disk to be judged (a tmpfs measures nothing): they go to a fresh
// folder under $EMBLAZER_DURABILITY_DIR, by default /var/tmp. EMBLAZER_DURABILITY_FORMS sets
// their number (default 1000).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/forms.h"
#include "engine/batch.h"
#include "engine/open_files.h"
#include "engine/fileio.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Directory;
int FormCount = 1000;
bench::FormSet Forms;
emb::LogoBitmap Logo;
std::vector<emb::ListEntry> Entries;
std::string Broken;  // why the benchmark cannot run, if it cannot

int (*realClose)(int) = nullptr;
int FsyncThenClose(int fd) {
  int synced = ::fsync(fd);
  int closed = realClose(fd);
  return synced == 0 ? closed : -1;
}
int DatasyncThenClose(int fd) {
  int synced = ::fdatasync(fd);
  int closed = realClose(fd);
  return synced == 0 ? closed : -1;
}
int NoFlush(int) { return 0; }

struct Mode {
  const char* what;
  int (*close)(int);  // nullptr: the engine's
  int (*flush)(int);  // nullptr: the engine's
};
const Mode Modes[] = {
    {"fsync before every close", FsyncThenClose, NoFlush},
    {"fdatasync before every close", DatasyncThenClose, NoFlush},
    {"fdatasync of each form from the pool", nullptr, nullptr},
};
const Mode Floor = {"no flush", nullptr, NoFlush};

// Fresh forms with only the batch's own writes left to flush, then one timed BatchPaste.
// Negative when the batch did not give every form its logo.
double TimedBatch(const Mode& mode) {
  if (!bench::MakeForms(Directory, FormCount, Forms)) return -1;
  ::sync();
  emb::Files() = emb::DefaultFiles();
  realClose = emb::Files().close;
  if (mode.close) emb::Files().close = mode.close;
  if (mode.flush) emb::Files().flushDescriptor = mode.flush;
  emb::Report report;
  const Clock::time_point start = Clock::now();
  const int result = emb::BatchPaste(Entries, true, Logo, report);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  emb::Files() = emb::DefaultFiles();
  const std::string_view text = report.Text();
  if (result != emb::BatchDone || std::count(text.begin(), text.end(), '\n') != FormCount ||
      text.find("error") != text.npos)
    return -1;
  return seconds;
}

void BM_DurableBatchVsNoFlush(benchmark::State& state) {
  const Mode& mode = Modes[state.range(0)];
  state.SetLabel(mode.what);
  if (!Broken.empty()) {
    state.SkipWithError(Broken.c_str());
    return;
  }
  double floorTotal = 0, modeTotal = 0;
  std::int64_t round = 0;
  for (auto _ : state) {
    double floorTime = 0, modeTime = 0;
    for (int half = 0; half < 2; ++half) {
      const bool floorNow = (half == 0) == (round % 2 == 0);
      (floorNow ? floorTime : modeTime) = TimedBatch(floorNow ? Floor : mode);
    }
    ++round;
    if (floorTime < 0 || modeTime < 0) {
      state.SkipWithError("BatchPaste did not give every form its logo");
      return;
    }
    floorTotal += floorTime;
    modeTotal += modeTime;
    state.SetIterationTime(modeTime);
  }
  const double passes = static_cast<double>(state.iterations());
  state.counters["us_per_form"] = modeTotal / passes / FormCount * 1e6;
  state.counters["floor_us_per_form"] = floorTotal / passes / FormCount * 1e6;
  state.counters["ratio"] = modeTotal / floorTotal;
}
BENCHMARK(BM_DurableBatchVsNoFlush)
    ->ArgName("mode")
    ->DenseRange(0, static_cast<int>(std::size(Modes)) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3)
    ->DisplayAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  emb::RoomForFormsInFlight();  // as the programs do
  if (const char* count = std::getenv("EMBLAZER_DURABILITY_FORMS"); count && std::atoi(count) > 0)
    FormCount = std::atoi(count);
  const char* base = std::getenv("EMBLAZER_DURABILITY_DIR");
  std::string pattern =
      std::string(base && *base ? base : "/var/tmp") + "/emblazer-durability-XXXXXX";
  char previous[4096];
  if (::getcwd(previous, sizeof previous) == nullptr) previous[0] = '\0';
  if (::mkdtemp(pattern.data()) == nullptr) {
    Broken = "cannot make a directory from " + pattern;
  } else {
    Directory = pattern;
    // Forms are opened by bare name from the current directory, as the paste dialog leaves it.
    if (!bench::MakeForms(Directory, FormCount, Forms) || ::chdir(Directory.c_str()) != 0)
      Broken = "cannot make the forms in " + Directory;
  }
  Logo.width = bench::FormLogoWidth - 20;
  Logo.height = bench::FormLogoHeight - 8;
  Logo.bytesPerRow = (Logo.width + 15) / 16 * 2;
  Logo.planes = 1;
  Logo.bits = bench::PictureRows(Logo.width, Logo.height, Logo.bytesPerRow);
  for (const std::string& name : Forms.names) Entries.push_back({name, false});
  if (!Broken.empty()) std::fprintf(stderr, "BM_DurableBatchVsNoFlush: %s\n", Broken.c_str());

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (previous[0] != '\0' && ::chdir(previous) != 0) std::perror("chdir");
  bench::RemoveDirectory(Directory);
  return 0;
}
