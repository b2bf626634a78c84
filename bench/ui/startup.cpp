// Start-up: from starting the process until the Emblazer's main window is shown (exposed),
// against a minimal Qt program that shows an empty window. Both are this binary started anew
// in a child mode, alternately, so they load the same libraries the same number of times; the
// child writes one byte to a pipe when its window is exposed and quits at once.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ui/platform/platform.h"
#include "ui/startup.h"

extern char** environ;

namespace {

int ReadyFd = -1;
std::string Self;

void TellReady() {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(ReadyFd, &byte, 1);
  _exit(0);
}

// Tells the parent as soon as `window` is exposed.
class ExposeWatch : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Expose && static_cast<QWindow*>(object)->isExposed()) TellReady();
    return false;
  }
};

int WaitExposed(QWidget* widget) {
  if (widget == nullptr) return 2;
  QWindow* window = widget->windowHandle();
  if (window == nullptr) return 2;
  if (window->isExposed()) TellReady();
  ExposeWatch watch;
  window->installEventFilter(&watch);
  return QApplication::exec();
}

int MinimalChild(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(640, 480);
  window.show();
  return WaitExposed(&window);
}

int EmblazerChild(int argc, char** argv) {
  if (!plat::Initialize(argc, argv) || !app::StartEmblazer()) return 2;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowTitle().startsWith("Tabulon Emblazer")) {
      return WaitExposed(widget);
    }
  }
  return 2;
}

// Starts this binary in `mode`; the seconds until it reported its window exposed, or -1.
double TimeChild(const char* mode) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const std::string fd = std::to_string(fds[1]);
  const char* args[] = {Self.c_str(), "--child", mode, fd.c_str(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, Self.c_str(), nullptr, nullptr, const_cast<char**>(args), environ) != 0) {
    close(fds[0]);
    close(fds[1]);
    return -1;
  }
  close(fds[1]);
  char byte = 0;
  const ssize_t n = read(fds[0], &byte, 1);
  const auto ready = std::chrono::steady_clock::now();
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n != 1) return -1;
  return std::chrono::duration<double>(ready - start).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_StartupUntilShown(benchmark::State& state) {
  std::vector<double> emblazer, minimal;
  for (auto _ : state) {
    const double floor = TimeChild("minimal");
    const double ours = TimeChild("emblazer");
    if (floor < 0 || ours < 0) {
      state.SkipWithError("a child did not show its window");
      return;
    }
    minimal.push_back(floor);
    emblazer.push_back(ours);
    state.SetIterationTime(ours);
  }
  const double m = Median(minimal), e = Median(emblazer);
  state.counters["emblazer_ms"] = e * 1e3;
  state.counters["minimal_qt_ms"] = m * 1e3;
  state.counters["ratio"] = m > 0 ? e / m : 0;  // goal: at most 1.3
}
BENCHMARK(BM_StartupUntilShown)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
    ReadyFd = std::atoi(argv[3]);
    int childArgc = 1;
    if (std::strcmp(argv[2], "minimal") == 0) return MinimalChild(childArgc, argv);
    return EmblazerChild(childArgc, argv);
  }
  Self = "/proc/self/exe";
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n > 0) Self.assign(path, static_cast<std::size_t>(n));
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }
  // The Emblazer child reads no profile of the user's: the defaults apply.
  setenv("EMBLAZER_PROFILE", "/nonexistent/emblazer-bench/win.ini", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
