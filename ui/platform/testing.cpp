// The fault hooks and the widget access for tests: linked into test programs, never into the
// program.
#include "ui/platform/testing.h"

#include "ui/platform/internal.h"

namespace plat::testing {
namespace {

Hooks& TestHooks() {
  static Hooks hooks;
  InstalledHooks = &hooks;
  return hooks;
}

}  // namespace

QWidget* WidgetOf(Hwnd window) {
  Window* record = LiveWindow(window);
  return record != nullptr ? record->widget.data() : nullptr;
}

QWidget* ClientOf(Hwnd window) {
  Window* record = LiveWindow(window);
  if (record == nullptr) return nullptr;
  return record->client ? record->client.data() : record->widget.data();
}

Hwnd HwndOf(QWidget* widget) { return FindWindowOf(widget); }

QAction* MenuActionOf(Hmenu menu, int command) { return FindMenuAction(menu, command); }

void SetMessageBoxObserver(MessageBoxObserver observer) {
  TestHooks().messageBoxSeen = std::move(observer);
}

void FailNextCreate(std::string_view className) { TestHooks().failNextCreate = className; }

void SetClipboardBusy(bool busy) { TestHooks().clipboardBusy = busy; }
void SetClipboardWithheld(bool withheld) { TestHooks().clipboardWithheld = withheld; }

}  // namespace plat::testing
