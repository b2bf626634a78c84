// Start-up: from starting the process until the Emblazer's main window is shown (exposed),
// against a minimal Qt program that shows an empty window. Each is this binary started anew in
// a child mode, in turn, so they load the same libraries the same number of times; the child
// writes one byte to a pipe when its window is exposed and quits at once.
//
// An empty window draws no text, so it never loads the font database, which any window with a
// menu bar must (about 10 ms here, most of the difference). A third child, a bare Qt main window
// with a two-menu bar and no program behind it, shows how much of the rest is the program's.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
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

int MenuWindowChild(int argc, char** argv) {
  QApplication application(argc, argv);
  QMainWindow window;
  QMenu* file = window.menuBar()->addMenu("&File");
  for (const char* item : {"&New", "&Open...", "&Save", "Save &As...", "&Print", "E&xit"})
    file->addAction(item);
  QMenu* edit = window.menuBar()->addMenu("&Edit");
  for (const char* item : {"&Undo\tALT+BKSP", "Cu&t\tShift+Del", "&Paste \tShift+Ins"})
    edit->addAction(item);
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

// The environment of the children: the platform the benchmark runs on, or an X server's.
std::vector<std::string> ChildEnvironment;
std::vector<char*> ChildEnvp;

void SetChildEnvironment(const std::string& display) {
  ChildEnvironment.clear();
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (!display.empty() &&
        (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
         entry.rfind("WAYLAND_DISPLAY=", 0) == 0)) {
      continue;
    }
    ChildEnvironment.push_back(entry);
  }
  if (!display.empty()) {
    ChildEnvironment.push_back("DISPLAY=" + display);
    ChildEnvironment.push_back("QT_QPA_PLATFORM=xcb");
  }
  ChildEnvp.clear();
  for (std::string& entry : ChildEnvironment) ChildEnvp.push_back(entry.data());
  ChildEnvp.push_back(nullptr);
}

// An X server of our own on a free display, for the figure a desktop would see. Its display
// name, or "" when Xvfb is not there or does not start.
pid_t XServer = -1;
std::string StartXServer() {
  int fds[2];
  if (pipe(fds) != 0) return "";
  const std::string fd = std::to_string(fds[1]);
  const char* args[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen", "0",
                        "1280x1024x24", "-nolisten",  "tcp",      nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int failed =
      posix_spawnp(&XServer, "Xvfb", &actions, nullptr, const_cast<char**>(args), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string display;
  if (failed == 0) {
    pollfd ready{fds[0], POLLIN, 0};
    char buffer[32];
    ssize_t n = 0;
    if (poll(&ready, 1, 5000) == 1) n = read(fds[0], buffer, sizeof buffer - 1);
    for (ssize_t i = 0; i < n && buffer[i] >= '0' && buffer[i] <= '9'; ++i) display += buffer[i];
    if (!display.empty()) display = ":" + display;
  } else {
    XServer = -1;
  }
  close(fds[0]);
  return display;
}

void StopXServer() {
  if (XServer <= 0) return;
  kill(XServer, SIGTERM);
  waitpid(XServer, nullptr, 0);
}

// Starts this binary in `mode`; the seconds until it reported its window exposed, or -1.
double TimeChild(const char* mode) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const std::string fd = std::to_string(fds[1]);
  const char* args[] = {Self.c_str(), "--child", mode, fd.c_str(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  if (posix_spawn(&pid, Self.c_str(), nullptr, nullptr, const_cast<char**>(args),
                  ChildEnvp.data()) != 0) {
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

void StartupUntilShown(benchmark::State& state, const std::string& display) {
  SetChildEnvironment(display);
  std::vector<double> emblazer, minimal, menu;
  for (auto _ : state) {
    const double floor = TimeChild("minimal");
    const double menuWindow = TimeChild("menu");
    const double ours = TimeChild("emblazer");
    if (floor < 0 || menuWindow < 0 || ours < 0) {
      state.SkipWithError("a child did not show its window");
      return;
    }
    minimal.push_back(floor);
    menu.push_back(menuWindow);
    emblazer.push_back(ours);
    state.SetIterationTime(ours);
  }
  const double m = Median(minimal), w = Median(menu), e = Median(emblazer);
  state.counters["emblazer_ms"] = e * 1e3;
  state.counters["minimal_qt_ms"] = m * 1e3;
  state.counters["menu_window_ms"] = w * 1e3;
  state.counters["ratio"] = m > 0 ? e / m : 0;  // goal: at most 1.3
  state.counters["ratio_to_menu_window"] = w > 0 ? e / w : 0;
}
void BM_StartupUntilShown(benchmark::State& state) { StartupUntilShown(state, ""); }
BENCHMARK(BM_StartupUntilShown)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
    ReadyFd = std::atoi(argv[3]);
    int childArgc = 1;
    if (std::strcmp(argv[2], "minimal") == 0) return MinimalChild(childArgc, argv);
    if (std::strcmp(argv[2], "menu") == 0) return MenuWindowChild(childArgc, argv);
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
  // The same under a real X server, as a desktop starts it, when one can be had.
  const std::string display = StartXServer();
  if (!display.empty()) {
    benchmark::RegisterBenchmark(
        "BM_StartupUntilShown_X11",
        [display](benchmark::State& state) { StartupUntilShown(state, display); })
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopXServer();
  return 0;
}
