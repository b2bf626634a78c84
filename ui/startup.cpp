// Program entry: the main window class, the settings, the main window and the message loop.
#include "ui/startup.h"

#include "engine/batch_lock.h"
#include "engine/fit.h"
#include "settings/settings.h"
#include "ui/globals.h"
#include "ui/main_window.h"
#include "ui/platform/platform.h"
#include "ui/resources/resources.h"

namespace app {
namespace {

// The engine's black-and-white check always names the main window as the owner. The box
// needs the user's click, so a batch's wait cursor makes way for it while it is up.
void ShowMonochromeAlert(void*, const char* text) {
  const bool waiting = Globals.BatchRunning;
  if (waiting) plat::EndWaitCursor();
  plat::MessageBox(Globals.MainWindow, text, plat::MbOk);
  if (waiting) plat::BeginWaitCursor();
}

bool RegisterMainClass() {
  const plat::WindowClass windowClass{
      "QZPaste", 0, QZPASTEWNDPROC, "Tabulon", plat::ColorAppWorkspace, "QZPaste"};
  return plat::RegisterClass(windowClass);
}

void ConnectServices() {
  plat::SetResources(EmblazerResources());
  plat::SetDisplayName(UiText(TextDisplayName));  // dialogs and boxes, never the binary's name
  emb::SetMonochromeAlert(ShowMonochromeAlert);
  // A wait for another paste or undo would freeze the windows: a box says so instead.
  emb::SetLockRefuses();
}

}  // namespace

bool StartEmblazer() {
  ConnectServices();
  if (!Globals.ClassRegistered) {
    if (!RegisterMainClass()) return false;
    Globals.ClassRegistered = true;
  }
  emb::LoadSettings();
  Globals.MainWindow = plat::CreateWindow(
      "QZPaste", UiText(TextMainTitle), plat::StyleOverlappedWindow, plat::UseDefault,
      plat::UseDefault, plat::UseDefault, plat::UseDefault, nullptr, 0);
  if (Globals.MainWindow == nullptr) return false;
  plat::ShowWindow(Globals.MainWindow, plat::ShowNormal);
  plat::UpdateWindow(Globals.MainWindow);
  return true;
}

int RunEmblazer() { return plat::RunMessageLoop(Globals.MainWindow, Globals.Accelerators); }

int EmblazerMain(int& argc, char** argv) {
  if (!plat::Initialize(argc, argv)) return 0;
  if (!StartEmblazer()) return 0;
  return RunEmblazer();
}

}  // namespace app
