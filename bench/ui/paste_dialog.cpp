// Opening the paste dialog on a directory of many forms (10,000 unless --forms=N), from the
// key until the list is painted and the loop answers again, against a floor that only reads
// the directory and sorts the names. Also: how long the window's event loop went without a
// turn while the dialog opened (a 5 ms timer on the window's thread records its longest gap),
// and the memory each listed entry costs beyond its name: the growth of the resident size with
// the dialog up on the first opening measured, per entry. An opening on a folder of 100 forms
// comes first, unmeasured, so that what the program allocates once (fonts, the style's caches)
// is not counted as the list's; the window's own buffers still are, a fixed part that weighs
// per entry only in small folders.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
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

using Clock = std::chrono::steady_clock;

int FormCount = 10000;
constexpr int FewForms = 100;
std::string Root;
double MeanNameLength = 0;

// `count` small forms in `folder`; the mean length of their names.
bool MakeFolder(const std::string& folder, int count, double& meanNameLength) {
  mkdir(folder.c_str(), 0755);
  const forms::Bytes body = forms::Form(1024, 256, 32, 16);  // a 32 x 16 logo area at 256
  std::size_t lengths = 0;
  for (int i = 0; i < count; ++i) {
    char name[64];
    const int shown = std::snprintf(name, sizeof name, "F%06d.TBF", (i * 7919) % count);
    lengths += static_cast<std::size_t>(shown);
    if (!forms::WriteFile(folder + "/" + name, body)) return false;
  }
  meanNameLength = static_cast<double>(lengths) / count;
  return true;
}

// A temporary directory: the forms folder of FormCount forms, the few folder of FewForms, and
// a profile naming the few folder (the first opening's; later ones list the current directory,
// which the benchmark sets).
bool MakeForms() {
  char pattern[] = "/tmp/emblazer-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return false;
  Root = pattern;
  double fewNameLength = 0;
  if (!MakeFolder(Root + "/forms", FormCount, MeanNameLength) ||
      !MakeFolder(Root + "/few", FewForms, fewNameLength))
    return false;
  FILE* profile = std::fopen((Root + "/win.ini").c_str(), "w");
  if (profile == nullptr) return false;
  std::fprintf(profile, "[Tabulon]\nforms=%s\n", (Root + "/few").c_str());
  std::fclose(profile);
  setenv("EMBLAZER_PROFILE", (Root + "/win.ini").c_str(), 1);
  return true;
}

void RemoveForms() {
  if (Root.empty()) return;
  const int removed = std::system(("rm -rf '" + Root + "'").c_str());
  (void)removed;  // a scratch folder left behind is harmless
}

// The floor, in C: the names of the directory, sorted without regard to case.
int CompareNoCase(const void* a, const void* b) {
  return strcasecmp(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}
std::size_t ReadAndSort(const std::string& directory) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return 0;
  std::size_t count = 0, room = 1024;
  char** names = static_cast<char**>(std::malloc(room * sizeof(char*)));
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    if (count == room)
      names = static_cast<char**>(std::realloc(names, (room *= 2) * sizeof(char*)));
    names[count++] = strdup(entry->d_name);
  }
  closedir(dir);
  std::qsort(names, count, sizeof(char*), CompareNoCase);
  for (std::size_t i = 0; i < count; ++i) std::free(names[i]);
  std::free(names);
  return count;
}

long ResidentBytes() {
  long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(statm);
  return resident * sysconf(_SC_PAGESIZE);
}

// Counts the paints of a widget.
class PaintSeen : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return false;
  }
  bool painted = false;
};

struct Opening {
  double seconds = -1;      // from the key to a painted list that answers
  double longestPause = 0;  // the longest gap between turns of the loop, seconds
  long residentUp = 0;      // resident bytes with the dialog up
};

// Runs the Paste command; measures its dialog until its list is painted and the loop turns
// again after that paint, then cancels it.
Opening OpenPasteDialog() {
  Opening o;
  Clock::time_point start, lastTick;
  QTimer ticker;
  ticker.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const auto now = Clock::now();
    o.longestPause =
        std::max(o.longestPause, std::chrono::duration<double>(now - lastTick).count());
    lastTick = now;
  });
  PaintSeen seen;
  QWidget* watched = nullptr;
  std::function<void()> probe = [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    QAbstractItemView* list = dialog != nullptr ? dialog->findChild<QAbstractItemView*>() : nullptr;
    if (list != nullptr && watched == nullptr && list->model() != nullptr &&
        list->model()->rowCount() > 0) {
      watched = list->viewport();
      watched->installEventFilter(&seen);
      list->viewport()->update();
    }
    if (watched == nullptr || !seen.painted) {
      QTimer::singleShot(1, probe);
      return;
    }
    // The paint is done and the loop has come round again: a click would be answered now.
    o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    o.residentUp = ResidentBytes();
    watched->removeEventFilter(&seen);
    dialog->close();  // Cancel
  };
  QTimer::singleShot(0, probe);
  start = lastTick = Clock::now();
  ticker.start(5);
  app::PasteCommand();
  ticker.stop();
  return o;
}

void BM_PasteDialogOpen(benchmark::State& state) {
  std::vector<double> floors, dialogs;
  double longestPause = 0;
  double perEntry = 0;
  const std::string folder = Root + "/forms";
  // The first opening, on the few folder; then the forms folder is made current for the
  // openings measured.
  if (OpenPasteDialog().seconds < 0 || chdir(folder.c_str()) != 0) {
    state.SkipWithError("the paste dialog did not come up");
    return;
  }
  bool first = true;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const std::size_t n = ReadAndSort(folder);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(n);
    malloc_trim(0);
    const long idle = ResidentBytes();
    const Opening ours = OpenPasteDialog();
    if (ours.seconds < 0 || n != static_cast<std::size_t>(FormCount)) {
      state.SkipWithError("the paste dialog did not come up");
      return;
    }
    if (first) {  // later openings find the allocator's pages already taken
      perEntry = static_cast<double>(ours.residentUp - idle) / FormCount - MeanNameLength;
      first = false;
    }
    floors.push_back(std::chrono::duration<double>(t1 - t0).count());
    dialogs.push_back(ours.seconds);
    longestPause = std::max(longestPause, ours.longestPause);
    state.SetIterationTime(ours.seconds);
  }
  std::sort(floors.begin(), floors.end());
  std::sort(dialogs.begin(), dialogs.end());
  const double f = floors[floors.size() / 2], d = dialogs[dialogs.size() / 2];
  state.counters["forms"] = FormCount;
  state.counters["dialog_ms"] = d * 1e3;
  state.counters["floor_ms"] = f * 1e3;
  state.counters["ratio"] = f > 0 ? d / f : 0;
  state.counters["longest_pause_ms"] = longestPause * 1e3;
  state.counters["bytes_per_entry"] = perEntry;
}
BENCHMARK(BM_PasteDialogOpen)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // --forms=N: the folder's size; the rest goes to the benchmark library.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--forms=", 8) == 0)
      FormCount = std::max(1, std::atoi(argv[i] + 8));
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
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
