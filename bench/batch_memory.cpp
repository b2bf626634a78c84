// Peak memory of `emblazer-batch paste LOGO FORM...` on 2,000 and on 10,000 forms. What may grow
// with the number of forms is the report text and the command line itself; the counters give
// both peaks, the growth per form, and the excess: growth beyond report text plus arguments.
// Both batches are longer than the window of forms in flight (FormSlots), whose working memory
// a shorter one would not fill: that is the batch's size, not growth.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/forms.h"

namespace {

constexpr int SmallCount = 2000;
constexpr int LargeCount = 10000;
const char LogoName[] = "LOGO.PBM";

// main fills this with LargeCount forms. The small batch takes the first SmallCount names of the
// same set, so the two sizes share their files.
bench::FormSet Forms;
std::string Tool;
// Why the benchmark cannot run, empty when it can. main settles it before the benchmarks start.
std::string Broken;

// Outcome of one run. The figures count only while error is empty; exitCode stays -1 if the
// probe's line never arrives.
struct ToolRun {
  long peakKiB = 0;
  // The probe's own peak. A peakKiB equal to it may be the probe's memory rather than the tool's.
  long floorKiB = 0;
  int exitCode = -1;
  std::size_t reportBytes = 0;
  std::size_t reportLines = 0;
  double seconds = 0;
  std::string error;
};

// Runs the tool through rss_probe in the forms directory, counting its standard output.
ToolRun RunTool(int count) {
  ToolRun run;
  // args owns the characters argv points at, so it must not change once argv is filled. count may
  // not exceed Forms.names.size().
  std::vector<std::string> args = {EMBLAZER_RSS_PROBE, Tool, "paste", LogoName};
  args.insert(args.end(), Forms.names.begin(), Forms.names.begin() + count);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // output carries the tool's report, result the line the probe prints on descriptor 3. O_CLOEXEC
  // drops the original ends at exec, while the copies dup2 makes on 1 and 3 stay open.
  int output[2], result[2];
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(result, O_CLOEXEC) != 0) {
    run.error = "pipe failed";
    return run;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child == 0) {
    // Logo and forms are passed as bare names, so the child must stand in their directory before
    // exec.
    if (::chdir(Forms.directory.c_str()) != 0 || ::dup2(output[1], 1) < 0 ||
        ::dup2(result[1], 3) < 0)
      ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(output[1]);
  ::close(result[1]);
  if (child < 0) {
    ::close(output[0]);
    ::close(result[0]);
    run.error = "fork failed";
    return run;
  }
  char chunk[65536];
  // The report is drained before result is read: a full pipe would stall the tool, while the
  // probe's one short line fits in its pipe and can wait. read returns 0 only once every write end
  // is closed, which is why the parent closes its own first.
  for (ssize_t n; (n = ::read(output[0], chunk, sizeof chunk)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    run.reportBytes += static_cast<std::size_t>(n);
    run.reportLines += static_cast<std::size_t>(std::count(chunk, chunk + n, '\n'));
  }
  std::string line;
  for (ssize_t n; (n = ::read(result[0], chunk, sizeof chunk)) > 0;) line.append(chunk, n);
  ::close(output[0]);
  ::close(result[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Covers the fork and the probe as well as the tool's work.
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Without a complete line the probe failed; next comes the tool's status, then one report line
  // per form, so that a batch that stopped early cannot pass for a frugal one.
  if (std::sscanf(line.c_str(), "peak_kib=%ld floor_kib=%ld exit=%d", &run.peakKiB, &run.floorKiB,
                  &run.exitCode) != 3)
    run.error = "rss_probe did not run the tool";
  else if (run.exitCode != 0)
    run.error = "emblazer-batch paste exited with status " + std::to_string(run.exitCode);
  else if (run.reportLines != static_cast<std::size_t>(count))
    run.error = "emblazer-batch paste printed " + std::to_string(run.reportLines) +
                " report lines for " + std::to_string(count) + " forms";
  return run;
}

void BM_BatchToolPeakMemory(benchmark::State& state) {
  if (!Broken.empty()) {
    state.SkipWithError(Broken.c_str());
    return;
  }
  ToolRun small, large;  // the largest peak seen of each size
  double smallSeconds = 0, largeSeconds = 0;
  std::int64_t round = 0;
  for (auto _ : state) {
    for (int half = 0; half < 2; ++half) {
      // Swaps the order each round: small then large in round 0, large then small in round 1.
      const bool smallNow = (half == 0) == (round % 2 == 0);
      ToolRun run = RunTool(smallNow ? SmallCount : LargeCount);
      if (!run.error.empty()) {
        state.SkipWithError(run.error.c_str());
        return;
      }
      ToolRun& keep = smallNow ? small : large;
      (smallNow ? smallSeconds : largeSeconds) += run.seconds;
      // Keeps the whole run, so that reportBytes comes from the run that gave the peak.
      if (run.peakKiB >= keep.peakKiB) keep = run;
      // Only the large batch counts as the iteration's time; the small one appears in ms_2000.
      if (!smallNow) state.SetIterationTime(run.seconds);
    }
    ++round;
  }
  const double forms = LargeCount - SmallCount;
  // Peaks are in KiB: 1000 KiB more over the 8000 additional forms gives 1000 * 1024 / 8000 = 128
  // bytes per form.
  const double growth = static_cast<double>(large.peakKiB - small.peakKiB) * 1024 / forms;
  const double report = static_cast<double>(large.reportBytes - small.reportBytes) / forms;
  // Each form's name on the command line: its characters, the terminating zero, the pointer.
  const double args = static_cast<double>(Forms.names[0].size() + 1 + sizeof(char*));
  const double n = static_cast<double>(state.iterations());
  state.counters["peak_2000_KiB"] = static_cast<double>(small.peakKiB);
  state.counters["peak_10000_KiB"] = static_cast<double>(large.peakKiB);
  state.counters["probe_floor_KiB"] = static_cast<double>(std::max(small.floorKiB, large.floorKiB));
  state.counters["growth_B_per_form"] = growth;
  state.counters["report_B_per_form"] = report;
  state.counters["args_B_per_form"] = args;
  state.counters["growth_KiB"] = static_cast<double>(large.peakKiB - small.peakKiB);
  // With 12-character names and 8-byte pointers args is 12 + 1 + 8 = 21, so a growth of 128 leaves
  // 107 less the report's share.
  state.counters["excess_B_per_form"] = growth - report - args;
  state.counters["ms_2000"] = smallSeconds / n * 1e3;
  state.counters["ms_10000"] = largeSeconds / n * 1e3;
  state.SetLabel("goal: excess_B_per_form <= 0 (growth within report + arguments)");
}
BENCHMARK(BM_BatchToolPeakMemory)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Comes before anything is created, so a mistyped option leaves no directory behind.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const char* fromEnvironment = std::getenv("EMBLAZER_BATCH");
  Tool = fromEnvironment && *fromEnvironment ? fromEnvironment : EMBLAZER_BATCH_TOOL;
  // Stays empty when the tool cannot be run; RemoveDirectory then does nothing.
  std::string directory;
  if (Tool.empty() || ::access(Tool.c_str(), X_OK) != 0) {
    Broken = "cannot run emblazer-batch at " + Tool + " (EMBLAZER_BATCH names another one)";
  } else {
    directory = bench::MakeTempDirectory("emblazer-bench-memory");
    if (directory.empty() || !bench::MakeForms(directory, LargeCount, Forms) ||
        !bench::WritePbm(directory + "/" + LogoName, 180, 52))
      Broken = "cannot make the forms";
  }
  // The benchmark is still started after a failure and reports Broken as its own error.
  if (!Broken.empty()) std::fprintf(stderr, "BM_BatchToolPeakMemory: %s\n", Broken.c_str());

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::RemoveDirectory(directory);
  return 0;
}
