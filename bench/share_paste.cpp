// The durable paste of 1,000 forms on a file server, simulated by passfs (tests/support), a FUSE
// passthrough that waits a fixed time in every request: 0, 1 and 5 ms, as a share on the same
// desk, in the same building and across town would. Against the floor measured in the same
// run: per form open, read of the slot pointer and the 8-byte logo record, write of the logo,
// fdatasync, close, with 16 forms in flight. The counter `ratio` is paste time / floor time
// (goal: at most 1.3); `requests_per_form` is what the paste sent the file system per form,
// `floor_requests_per_form` the same for the floor. Where FUSE cannot be used the benchmark says
// so and is skipped.
//
// Both passes start with the kernel's caches of names and attributes expired (they live one
// second), so that neither profits from what the other looked up. BM_ShareUndoVsPaste undoes
// that paste there, against the paste.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/forms.h"
#include "engine/batch.h"
#include "engine/open_files.h"
#include "engine/fit.h"
#include "engine/slot.h"
#include "engine/undo.h"
#include "tests/support/forms.h"
#include "tests/support/fuse_mount.h"

namespace {

constexpr int FormCount = 1000;
constexpr int InFlight = 16;
constexpr int PictureWidth = 180;
constexpr int PictureHeight = 52;

std::string Root, Backing, Point, Log;
bench::FormSet Forms;
emb::LogoBitmap Logo;
std::vector<emb::ListEntry> Entries;
std::vector<unsigned char> FittedImage;
std::string Broken;

using Clock = std::chrono::steady_clock;

// One form of the floor: the calls no durable paste of it can do without.
bool FloorForm(const std::string& name) {
  const int fd = bench::BarePaste(name, FittedImage);
  if (fd < 0) return false;
  const bool flushed = ::fdatasync(fd) == 0;
  return ::close(fd) == 0 && flushed;
}

// Every form through the floor, 16 at a time. The number of forms that failed.
int FloorPass() {
  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < InFlight; ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < Forms.names.size();)
        if (!FloorForm(Forms.names[i])) ++failed;
    });
  for (std::thread& thread : threads) thread.join();
  return failed;
}

// "Paste All" over every form, durable as the program runs it. The report's text.
std::string PastePass() {
  emb::Report report;
  if (emb::BatchPaste(Entries, true, Logo, report) != emb::BatchDone) return {};
  return std::string(report.Text());
}

// The lines in the log, once no request has come for a while (the kernel sends the release of a
// closed file after close returns), and then long enough for the kernel's cache of names and
// attributes to lapse. The log is emptied.
std::size_t SettledRequests(int delayMs) {
  std::size_t count = passfs::LogLines(Log).size();
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + 3 * delayMs));
    const std::size_t now = passfs::LogLines(Log).size();
    if (now == count) break;
    count = now;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  if (::truncate(Log.c_str(), 0) != 0) std::perror("truncate");
  return count;
}

// Why a paste's report and forms are not what a good paste leaves, or empty.
std::string CheckPaste(const std::string& text) {
  const std::string line = "now has logo.\r\n";
  const std::size_t lineLength = 15 + line.size();
  if (text.size() != lineLength * FormCount) return "the report has the wrong length";
  for (std::size_t at = 0; at < text.size(); at += lineLength)
    if (text.compare(at + 15, line.size(), line) != 0)
      return "not every form got its logo: " + text.substr(at, lineLength);
  for (std::size_t i : {std::size_t{0}, Forms.names.size() / 2, Forms.names.size() - 1}) {
    const std::vector<unsigned char> bytes = forms::ReadFile(Backing + "/" + Forms.names[i]);
    const std::size_t pointer = bytes.size() > 265 ? bytes[264] | (bytes[265] << 8) : 0;
    if (bytes.size() < pointer + 8 + FittedImage.size() ||
        std::memcmp(bytes.data() + pointer + 8, FittedImage.data(), FittedImage.size()) != 0)
      return "other bytes than the fitted picture in " + Forms.names[i];
  }
  return {};
}

// Mounts the share with `delayMs` a request and enters it (forms are opened by bare name, as
// the dialog lists them), with its requests settled; false, the benchmark skipped with why, when
// it cannot be had.
bool EnterShare(benchmark::State& state, const char* benchmark, int delayMs, passfs::Mount& mount) {
  if (!Broken.empty()) {
    state.SkipWithError(Broken.c_str());
    return false;
  }
  const std::string why =
      passfs::MountPassFs(EMBLAZER_PASSFS, Backing, Point,
                          {"--delay-us", std::to_string(delayMs * 1000), "--log", Log}, mount);
  if (!why.empty()) {
    const std::string message = "skipped: " + why;
    std::fprintf(stderr, "%s: %s\n", benchmark, message.c_str());
    state.SkipWithError(message.c_str());
    return false;
  }
  if (::chdir(Point.c_str()) != 0) {
    passfs::Unmount(mount);
    state.SkipWithError("cannot enter the mount");
    return false;
  }
  SettledRequests(delayMs);
  return true;
}

void BM_SharePasteVsFloor(benchmark::State& state) {
  const int delayMs = static_cast<int>(state.range(0));
  passfs::Mount mount;
  if (!EnterShare(state, "BM_SharePasteVsFloor", delayMs, mount)) return;

  double floorTotal = 0, pasteTotal = 0;
  std::size_t floorRequests = 0, pasteRequests = 0;
  int floorFailures = 0;
  std::string wrong;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    floorFailures += FloorPass();
    floorTotal += std::chrono::duration<double>(Clock::now() - start).count();
    floorRequests += SettledRequests(delayMs);

    start = Clock::now();
    const std::string text = PastePass();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    pasteTotal += seconds;
    state.SetIterationTime(seconds);
    pasteRequests += SettledRequests(delayMs);
    if (wrong.empty()) wrong = CheckPaste(text);
  }
  if (::chdir(Root.c_str()) != 0) std::perror("chdir");
  passfs::Unmount(mount);
  if (floorFailures != 0) state.SkipWithError("the floor failed on some forms");
  if (!wrong.empty()) state.SkipWithError(("the paste is wrong: " + wrong).c_str());

  const double forms = static_cast<double>(state.iterations()) * FormCount;
  state.counters["paste_ms"] = pasteTotal / static_cast<double>(state.iterations()) * 1e3;
  state.counters["floor_ms"] = floorTotal / static_cast<double>(state.iterations()) * 1e3;
  state.counters["ratio"] = pasteTotal / floorTotal;
  state.counters["requests_per_form"] = static_cast<double>(pasteRequests) / forms;
  state.counters["floor_requests_per_form"] = static_cast<double>(floorRequests) / forms;
  state.SetLabel("goal: ratio <= 1.3");
}
BENCHMARK(BM_SharePasteVsFloor)
    ->ArgName("delay_ms")
    ->Arg(0)
    ->Arg(1)
    ->Arg(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Undo of that paste on the same share, against the paste of the same forms there: the counter
// `ratio` is undo time / paste time (goal: at most 1.3), `requests_per_form` what the undo sent
// per form, `paste_requests_per_form` the paste's.
void BM_ShareUndoVsPaste(benchmark::State& state) {
  const int delayMs = static_cast<int>(state.range(0));
  passfs::Mount mount;
  if (!EnterShare(state, "BM_ShareUndoVsPaste", delayMs, mount)) return;

  double pasteTotal = 0, undoTotal = 0;
  std::size_t pasteRequests = 0, undoRequests = 0;
  std::string wrong;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    const std::string pasted = PastePass();
    pasteTotal += std::chrono::duration<double>(Clock::now() - start).count();
    pasteRequests += SettledRequests(delayMs);
    if (wrong.empty()) wrong = CheckPaste(pasted);

    emb::Report report;
    start = Clock::now();
    const int result = emb::UndoBatch(report);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    undoTotal += seconds;
    state.SetIterationTime(seconds);
    undoRequests += SettledRequests(delayMs);
    const std::string line = "has its old logo back.\r\n";
    const std::string_view text = report.Text();
    if (wrong.empty() &&
        (result != emb::JournalOk || text.size() != (15 + line.size()) * FormCount))
      wrong = "the undo did not give every form its old logo back";
  }
  if (::chdir(Root.c_str()) != 0) std::perror("chdir");
  passfs::Unmount(mount);
  if (!wrong.empty()) state.SkipWithError(wrong.c_str());

  const double passes = static_cast<double>(state.iterations());
  state.counters["undo_ms"] = undoTotal / passes * 1e3;
  state.counters["paste_ms"] = pasteTotal / passes * 1e3;
  state.counters["ratio"] = undoTotal / pasteTotal;
  state.counters["requests_per_form"] = static_cast<double>(undoRequests) / (passes * FormCount);
  state.counters["paste_requests_per_form"] =
      static_cast<double>(pasteRequests) / (passes * FormCount);
  state.SetLabel("goal: ratio <= 1.3");
}
BENCHMARK(BM_ShareUndoVsPaste)
    ->ArgName("delay_ms")
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// The picture, the list and the image every form's area receives.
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
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  emb::RoomForFormsInFlight();  // as the programs do

  Root = bench::MakeTempDirectory("emblazer-bench-share");
  if (Root.empty()) return 1;
  Backing = Root + "/backing";
  Point = Root + "/mount";
  Log = Root + "/requests.log";
  char previous[4096];
  if (::getcwd(previous, sizeof previous) == nullptr) previous[0] = '\0';
  // A batch's journal stays on the local disk, out of the user's own state folder.
  ::setenv("XDG_STATE_HOME", (Root + "/state").c_str(), 1);
  if (::mkdir(Backing.c_str(), 0700) != 0 || ::mkdir(Point.c_str(), 0700) != 0 ||
      ::mkdir((Root + "/state").c_str(), 0700) != 0 || !bench::MakeForms(Backing, FormCount, Forms))
    Broken = "cannot make the forms in " + Backing;
  else
    Broken = Prepare();
  if (!Broken.empty()) std::fprintf(stderr, "BM_SharePasteVsFloor: %s\n", Broken.c_str());

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (previous[0] != '\0' && ::chdir(previous) != 0) std::perror("chdir");
  std::error_code ignored;
  std::filesystem::remove_all(Root, ignored);
  return 0;
}
