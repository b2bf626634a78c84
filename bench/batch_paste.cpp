// BatchPaste over 10,000 forms against the floor: the system calls no paste can avoid (open,
// read the pointer, read W and H, write B x H bytes, close) made with raw POSIX on the same
// files, writing the same bytes. Both run in every iteration, in alternating order, on a warm
// page cache; the counter `ratio` is BatchPaste time / floor time (goal: at most 1.15).
// Argument 0 measures the paste itself: the batch's closing flush is left out, and so is the
// floor's. Argument 1 measures the durable batch as the program runs it, against a floor that
// ends with the one syncfs a durable batch cannot do without.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/forms.h"
#include "engine/batch.h"
#include "engine/open_files.h"
#include "engine/fileio.h"
#include "engine/fit.h"
#include "engine/slot.h"
#include "tests/support/forms.h"

namespace {

constexpr int FormCount = 10000;
constexpr int PictureWidth = 180;  // smaller than the 200 x 60 area: padded, last byte masked
constexpr int PictureHeight = 52;

bench::FormSet Forms;
emb::LogoBitmap Logo;
std::vector<emb::ListEntry> Entries;
std::vector<unsigned char> FittedImage;  // what every form's logo area receives
std::string Broken;                      // why the benchmark cannot run, if it cannot

using Clock = std::chrono::steady_clock;

int NoFlush(int) { return 0; }

// The one flush a durable batch needs: every form is on the current directory's file system.
void SyncCurrentFileSystem() {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::syncfs(fd);
  ::close(fd);
}

// One pass of the floor over every form. Returns the number of forms written.
int FloorPass(bool durable) {
  int written = 0;
  for (const std::string& name : Forms.names) {
    const int fd = bench::BarePaste(name, FittedImage);
    if (fd < 0) continue;
    ++written;
    ::close(fd);
  }
  if (durable) SyncCurrentFileSystem();
  return written;
}

// One BatchPaste of every form, "Paste All", with or without its closing flush. Returns the
// report's length.
std::size_t PastePass(bool durable) {
  emb::FileMethods& files = emb::Files();
  const emb::FileMethods saved = files;
  if (!durable) files.flushDescriptor = files.syncFileSystem = NoFlush;
  emb::Report report;
  const int result = emb::BatchPaste(Entries, true, Logo, report);
  files = saved;
  return result == emb::BatchDone ? report.Text().size() : 0;
}

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

void BM_BatchPasteVsFloor(benchmark::State& state) {
  const bool durable = state.range(0) != 0;
  if (!Broken.empty()) {
    state.SkipWithError(Broken.c_str());
    return;
  }
  double floorTotal = 0, pasteTotal = 0;
  std::size_t failures = 0;
  std::int64_t round = 0;
  for (auto _ : state) {
    double floorTime = 0, pasteTime = 0;
    for (int half = 0; half < 2; ++half) {
      const bool floorNow = (half == 0) == (round % 2 == 0);
      const Clock::time_point start = Clock::now();
      if (floorNow)
        failures += FormCount - FloorPass(durable);
      else
        benchmark::DoNotOptimize(PastePass(durable));
      const double seconds = Seconds(start, Clock::now());
      (floorNow ? floorTime : pasteTime) = seconds;
    }
    ++round;
    floorTotal += floorTime;
    pasteTotal += pasteTime;
    state.SetIterationTime(pasteTime);
  }
  if (failures != 0) state.SkipWithError("the floor loop failed on some forms");
  const double passes = static_cast<double>(state.iterations());
  state.counters["paste_ms"] = pasteTotal / passes * 1e3;
  state.counters["floor_ms"] = floorTotal / passes * 1e3;
  state.counters["paste_us_per_form"] = pasteTotal / passes / FormCount * 1e6;
  state.counters["floor_us_per_form"] = floorTotal / passes / FormCount * 1e6;
  state.counters["ratio"] = pasteTotal / floorTotal;
  state.SetLabel("goal: ratio <= 1.15");
}
BENCHMARK(BM_BatchPasteVsFloor)
    ->ArgName("durable")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->DisplayAggregatesOnly(true);

// Makes the picture, the list and the expected image; pastes once and checks that every form
// got its logo, so that a broken paste cannot pass for a fast one. Also warms the page cache.
std::string Prepare() {
  Logo.width = PictureWidth;
  Logo.height = PictureHeight;
  Logo.bytesPerRow = ((PictureWidth + 15) / 16) * 2;
  Logo.planes = 1;
  Logo.bits = bench::PictureRows(PictureWidth, PictureHeight, Logo.bytesPerRow);

  emb::SlotImage image;
  const int B = (bench::FormLogoWidth + 7) / 8;
  if (emb::FitLogo(B, bench::FormLogoHeight, Logo, image) != emb::LogoPasted || !image.bytes.ok())
    return "FitLogo did not fit the picture to the forms' logo area";
  FittedImage.assign(image.bytes.data(), image.bytes.data() + image.bytes.size());

  for (const std::string& name : Forms.names) Entries.push_back({name, false});
  emb::Report report;
  if (emb::BatchPaste(Entries, true, Logo, report) != emb::BatchDone)
    return "BatchPaste found no room for its report";
  const std::string line = "now has logo.\r\n";
  const std::size_t lineLength = 15 + line.size();  // 12-character names pad to 15 columns
  const std::string_view text = report.Text();
  if (text.size() != lineLength * FormCount) return "BatchPaste's report has the wrong length";
  for (std::size_t at = 0; at < text.size(); at += lineLength)
    if (text.substr(at + 15, line.size()) != line)
      return "BatchPaste did not give every form its logo: " + std::string(text.substr(at, 60));
  for (std::size_t i : {std::size_t{0}, Forms.names.size() / 2, Forms.names.size() - 1}) {
    const std::vector<unsigned char> bytes = forms::ReadFile(Forms.names[i]);
    const std::size_t pointer = bytes[264] | (bytes[265] << 8);
    if (bytes.size() < pointer + 8 + FittedImage.size() ||
        std::memcmp(bytes.data() + pointer + 8, FittedImage.data(), FittedImage.size()) != 0)
      return "BatchPaste wrote other bytes than FitLogo's image into " + Forms.names[i];
  }
  if (FloorPass(false) != FormCount) return "the floor loop could not write every form";
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  emb::RoomForFormsInFlight();  // as the programs do

  const std::string directory = bench::MakeTempDirectory("emblazer-bench-paste");
  if (directory.empty()) return 1;
  char previous[4096];
  if (::getcwd(previous, sizeof previous) == nullptr) previous[0] = '\0';
  // Forms are opened by bare name from the current directory, as the paste dialog leaves it.
  if (!bench::MakeForms(directory, FormCount, Forms) || ::chdir(directory.c_str()) != 0)
    Broken = "cannot make the forms in " + directory;
  else
    Broken = Prepare();
  if (!Broken.empty()) std::fprintf(stderr, "BM_BatchPasteVsFloor: %s\n", Broken.c_str());

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (previous[0] != '\0' && ::chdir(previous) != 0) std::perror("chdir");
  bench::RemoveDirectory(directory);
  return 0;
}
