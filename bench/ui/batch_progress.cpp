// The durable paste of 10,000 forms as the paste dialog runs it, its progress shown in the main
// window and the windows painted meanwhile, against the same paste without the progress. Both
// run in every iteration, in alternating order; the counter `ratio` is with / without (goal: at
// most 1.02).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/forms.h"
#include "engine/batch.h"
#include "engine/open_files.h"
#include "ui/batch_progress.h"
#include "ui/platform/platform.h"
#include "ui/startup.h"

namespace {

constexpr int FormCount = 10000;
constexpr int PictureWidth = 180;
constexpr int PictureHeight = 52;

bench::FormSet Forms;
emb::LogoBitmap Logo;
std::vector<emb::ListEntry> Entries;
std::size_t ProgressCalls = 0;
double ProgressSeconds = 0;  // spent in the routine, the windows' painting included

using Clock = std::chrono::steady_clock;

void CountedProgress(void* context, std::size_t done, std::size_t total) {
  ++ProgressCalls;
  const auto start = std::chrono::steady_clock::now();
  app::ShowBatchProgress(context, done, total);
  ProgressSeconds +=
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One Paste All over every form; the report's length, 0 when the batch failed.
std::size_t PastePass(bool progress) {
  emb::Report report;
  app::ProgressShown shown;
  const emb::BatchProgress told =
      progress ? emb::BatchProgress{CountedProgress, &shown} : emb::BatchProgress{};
  const emb::BatchResult result = emb::BatchPaste(Entries, true, Logo, report, nullptr, told);
  app::EndBatchProgress(shown);
  return result == emb::BatchDone ? report.Text().size() : 0;
}

void BM_DurablePasteWithProgress(benchmark::State& state) {
  double withTotal = 0, withoutTotal = 0;
  std::size_t failures = 0;
  std::int64_t round = 0;
  ProgressCalls = 0;
  ProgressSeconds = 0;
  for (auto _ : state) {
    double with = 0, without = 0;
    for (int half = 0; half < 2; ++half) {
      const bool progress = (half == 0) == (round % 2 == 0);
      const Clock::time_point start = Clock::now();
      if (PastePass(progress) == 0) ++failures;
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      (progress ? with : without) = seconds;
    }
    ++round;
    withTotal += with;
    withoutTotal += without;
    state.SetIterationTime(with);
  }
  if (failures != 0) state.SkipWithError("a batch failed");
  const double passes = static_cast<double>(state.iterations());
  state.counters["with_ms"] = withTotal / passes * 1e3;
  state.counters["without_ms"] = withoutTotal / passes * 1e3;
  state.counters["progress_calls"] = static_cast<double>(ProgressCalls) / passes;
  state.counters["progress_ms"] = ProgressSeconds / passes * 1e3;
  state.counters["ratio"] = withTotal / withoutTotal;
  state.SetLabel("goal: ratio <= 1.02");
}
BENCHMARK(BM_DurablePasteWithProgress)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

// A profile naming the forms' folder, so that the program starts on it and on no real profile.
bool WriteProfile(const std::string& directory) {
  const std::string path = directory + "/win.ini";
  FILE* profile = std::fopen(path.c_str(), "w");
  if (profile == nullptr) return false;
  std::fprintf(profile, "[Tabulon]\nforms=%s\n", directory.c_str());
  std::fclose(profile);
  setenv("EMBLAZER_PROFILE", path.c_str(), 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  emb::RoomForFormsInFlight();  // as the programs do
  const std::string directory = bench::MakeTempDirectory("emblazer-bench-progress");
  if (directory.empty()) return 1;
  // Forms are opened by bare name from the current directory, as the paste dialog leaves it.
  bool ready = bench::MakeForms(directory, FormCount, Forms) && WriteProfile(directory) &&
               ::chdir(directory.c_str()) == 0;
  if (ready) ready = plat::Initialize(argc, argv) && app::StartEmblazer();
  if (!ready) {
    std::fprintf(stderr, "BM_DurablePasteWithProgress: the forms or the program did not start\n");
    bench::RemoveDirectory(directory);
    return 1;
  }
  Logo.width = PictureWidth;
  Logo.height = PictureHeight;
  Logo.bytesPerRow = ((PictureWidth + 15) / 16) * 2;
  Logo.planes = 1;
  Logo.bits = bench::PictureRows(PictureWidth, PictureHeight, Logo.bytesPerRow);
  for (const std::string& name : Forms.names) Entries.push_back({name, false});
  PastePass(false);  // warms the page cache

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::RemoveDirectory(directory);
  return 0;
}
