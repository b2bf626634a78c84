// Opening the paste dialog on a directory of 10,000 forms, until the dialog is up with its
// list filled, against a floor that only reads the directory and sorts the names.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "ui/paste_dialog.h"
#include "ui/platform/platform.h"
#include "ui/startup.h"
#include "tests/support/forms.h"

namespace {

constexpr int FormCount = 10000;
std::string Root;

// A temporary forms directory of FormCount small forms and a profile naming it.
bool MakeForms() {
  char pattern[] = "/tmp/emblazer-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  Root = pattern;
  const std::string folder = Root + "/forms";
  mkdir(folder.c_str(), 0755);
  const forms::Bytes body = forms::Form(1024, 256, 32, 16);  // a 32 x 16 logo area at 256
  for (int i = 0; i < FormCount; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/F%05d.TBF", folder.c_str(), (i * 7919) % FormCount);
    if (!forms::WriteFile(name, body)) return false;
  }
  FILE* profile = std::fopen((Root + "/win.ini").c_str(), "w");
  if (profile == nullptr) return false;
  std::fprintf(profile, "[Tabulon]\nforms=%s\n", folder.c_str());
  std::fclose(profile);
  setenv("EMBLAZER_PROFILE", (Root + "/win.ini").c_str(), 1);
  return true;
}

void RemoveForms() {
  if (Root.empty()) return;
  const int removed = std::system(("rm -rf '" + Root + "'").c_str());
  (void)removed;  // a scratch folder left behind is harmless
}

// The floor: the names of the directory, files told from directories, sorted without case.
std::size_t ReadAndSort(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return 0;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    names.emplace_back(entry->d_name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
  return names.size();
}

// Runs the Paste command; returns the seconds until its dialog was up, then cancels it.
double TimePasteDialog() {
  auto start = std::chrono::steady_clock::now();
  double ready = -1;
  std::function<void()> probe = [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) {
      QTimer::singleShot(0, probe);
      return;
    }
    ready = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    dialog->close();  // Cancel
  };
  QTimer::singleShot(0, probe);
  start = std::chrono::steady_clock::now();
  app::PasteCommand();
  return ready;
}

void BM_PasteDialogOpen10k(benchmark::State& state) {
  std::vector<double> floors, dialogs;
  const std::string folder = Root + "/forms";
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::size_t n = ReadAndSort(folder);
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(n);
    const double ours = TimePasteDialog();
    if (ours < 0 || n != FormCount) {
      state.SkipWithError("the paste dialog did not come up");
      return;
    }
    floors.push_back(std::chrono::duration<double>(t1 - t0).count());
    dialogs.push_back(ours);
    state.SetIterationTime(ours);
  }
  std::sort(floors.begin(), floors.end());
  std::sort(dialogs.begin(), dialogs.end());
  const double f = floors[floors.size() / 2], d = dialogs[dialogs.size() / 2];
  state.counters["dialog_ms"] = d * 1e3;
  state.counters["floor_ms"] = f * 1e3;
  state.counters["ratio"] = f > 0 ? d / f : 0;
}
BENCHMARK(BM_PasteDialogOpen10k)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  if (!MakeForms()) {
    std::fprintf(stderr, "could not make the forms directory\n");
    RemoveForms();
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (!plat::Initialize(argc, argv) || !app::StartEmblazer()) {
    std::fprintf(stderr, "the Emblazer did not start\n");
    RemoveForms();
    return 1;
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveForms();
  return 0;
}
