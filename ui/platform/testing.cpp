// The fault hooks and the widget access for tests: linked into test programs, never into the
// program.
#include "ui/platform/testing.h"

#include <QItemSelectionModel>
#include <QListView>

#include "ui/platform/internal.h"

namespace plat::testing {
namespace {

// Each setter below goes through here, so the hooks are installed by the first one a test calls.
// The object is static because CreateWindow reads it later through InstalledHooks.
Hooks& TestHooks() {
  static Hooks hooks;
  InstalledHooks = &hooks;
  return hooks;
}

}  // namespace

int EntryCount(const QListView* list) { return list->model()->rowCount(); }

QString EntryShown(const QListView* list, int row) {
  return list->model()->index(row, 0).data().toString();
}

QRect EntryRect(const QListView* list, int row) {
  return list->visualRect(list->model()->index(row, 0));
}

int CurrentRow(const QListView* list) {
  return list->currentIndex().isValid() ? list->currentIndex().row() : -1;
}

// Neither selection command includes Clear, so the other selected entries stay as they are.
void SelectEntry(QListView* list, int row, bool on, bool current) {
  const QModelIndex entry = list->model()->index(row, 0);
  const auto how = on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect;
  // setCurrentIndex moves the current entry and applies the same command in one step; select
  // leaves the current entry where it was.
  if (current)
    list->selectionModel()->setCurrentIndex(entry, how);
  else
    list->selectionModel()->select(entry, how);
}

QWidget* WidgetOf(Hwnd window) {
  // LiveWindow turns a stale handle into nullptr, so the record is read only while its window
  // lives.
  Window* record = LiveWindow(window);
  return record != nullptr ? record->widget.data() : nullptr;
}

QWidget* ClientOf(Hwnd window) {
  Window* record = LiveWindow(window);
  if (record == nullptr) return nullptr;
  return record->client ? record->client.data() : record->widget.data();
}

Hwnd HwndOf(QWidget* widget) { return FindWindowOf(widget); }

bool DialogStarting(Hwnd dialog) {
  const Window* record = LiveWindow(dialog);
  return record != nullptr && record->starting;
}

QAction* MenuActionOf(Hmenu menu, int command) { return FindMenuAction(menu, command); }

void SetMessageBoxObserver(MessageBoxObserver observer) {
  TestHooks().messageBoxSeen = std::move(observer);
}

// CreateWindow clears the name once it matches, so one call fails one creation. Creating another
// class leaves it armed, and an empty name disarms it.
void FailNextCreate(std::string_view className) { TestHooks().failNextCreate = className; }

void SetClipboardBusy(bool busy) { TestHooks().clipboardBusy = busy; }
void SetClipboardWithheld(bool withheld) { TestHooks().clipboardWithheld = withheld; }

}  // namespace plat::testing
