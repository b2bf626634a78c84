// List box queries and filling, and the directory listing and selection built on them.
#include <QApplication>
#include <QListWidget>
#include <QSignalBlocker>
#include <algorithm>

#include "settings/drive_listing.h"
#include "settings/settings.h"
#include "engine/list_entry.h"
#include "ui/platform/internal.h"

namespace plat {
namespace {

// Gives nullptr unless the dialog is alive and its child with that id is a list box. The type
// check is what makes the static_cast valid, and the result is also null once Qt has deleted the
// widget, so callers test it before use.
QListWidget* ListOf(Hwnd dialog, int listId) {
  Window* control = FindChild(LiveWindow(dialog), listId);
  if (control == nullptr || control->control != ControlType::ListBox) return nullptr;
  return static_cast<QListWidget*>(control->widget.data());
}

constexpr int RawText = Qt::UserRole;  // the entry's bytes, handed back unchanged

}  // namespace

int ListCount(Hwnd dialog, int listId) {
  const QListWidget* list = ListOf(dialog, listId);
  return list != nullptr ? list->count() : 0;
}

bool ListSelected(Hwnd dialog, int listId, int index) {
  const QListWidget* list = ListOf(dialog, listId);
  // item() gives nullptr for an index out of range, negative ones included, so such an index
  // counts as not selected.
  const QListWidgetItem* item = list != nullptr ? list->item(index) : nullptr;
  return item != nullptr && item->isSelected();
}

std::string ListText(Hwnd dialog, int listId, int index) {
  const QListWidget* list = ListOf(dialog, listId);
  const QListWidgetItem* item = list != nullptr ? list->item(index) : nullptr;
  // An empty string stands for a missing list or a bad index, so compare the index with ListCount
  // first if that matters.
  if (item == nullptr) return {};
  const QByteArray raw = item->data(RawText).toByteArray();
  return std::string(raw.constData(), static_cast<size_t>(raw.size()));
}

void ListReset(Hwnd dialog, int listId, std::span<const std::string> entries) {
  QListWidget* list = ListOf(dialog, listId);
  if (list == nullptr) return;
  Window* control = FindChild(LiveWindow(dialog), listId);

  // Sorts pointers, so the caller's entries are neither copied nor moved.
  std::vector<const std::string*> order;
  order.reserve(entries.size());
  for (const std::string& entry : entries) order.push_back(&entry);
  if (control->style & StyleSorted) {  // in the listing's own order, without regard to case
    // Stable, so entries that compare equal keep the order they came in.
    std::stable_sort(order.begin(), order.end(), [](const std::string* a, const std::string* b) {
      return emb::ListOrderLess(*a, *b);
    });
  }

  const QSignalBlocker quiet(list);  // filling is not a change of selection by the user
  list->setUpdatesEnabled(false);
  list->clear();
  for (const std::string* entry : order) {
    auto* item = new QListWidgetItem(Decode(*entry));
    // Decoding can lose bytes that are invalid in the locale's encoding, so the readers below use
    // this copy and never the shown text.
    item->setData(RawText, QByteArray(entry->data(), static_cast<qsizetype>(entry->size())));
    list->addItem(item);
  }
  list->setUpdatesEnabled(true);
}

// The listing goes into a local first, so a failure returns before either control is touched. An
// id of 0 skips that control.
int DlgDirList(Hwnd dialog, const std::string& listPath, int listId, int pathId, unsigned flags) {
  if (LiveWindow(dialog) == nullptr) return 0;
  emb::DirListing listing;
  if (!emb::ListThroughDrives(emb::Settings.Drives, listPath, flags, listing)) return 0;
  if (listId != 0) ListReset(dialog, listId, listing.entries);
  if (pathId != 0) SetPathText(dialog, pathId, listing.path, listing.gone);
  if (listId != 0) DescribeList(dialog, listId, listing.path);
  return 1;
}

bool FocusOnDirectoryEntry(Window* dialog) {
  Window* control = FindWindowOf(QApplication::focusWidget());
  if (control == nullptr || control->parent != dialog || control->control != ControlType::ListBox) {
    return false;
  }
  const auto* list = static_cast<QListWidget*>(control->widget.data());
  const QListWidgetItem* item = list->currentItem();
  // The current item only marks the keyboard position; it can be current without being selected.
  if (item == nullptr || !item->isSelected()) return false;
  const QByteArray raw = item->data(RawText).toByteArray();
  return emb::ClassifyEntry(std::string_view(raw.constData(), static_cast<size_t>(raw.size()))) !=
         emb::EntryKind::File;
}

// Returns 0 for a missing list, leaving `out` alone, and for no selection, clearing `out`.
int DlgDirSelect(Hwnd dialog, std::string& out, int listId) {
  QListWidget* list = ListOf(dialog, listId);
  if (list == nullptr) return 0;
  QListWidgetItem* item = list->currentItem();
  if (item == nullptr || !item->isSelected()) {  // else the selected entry nearest the top
    item = nullptr;
    // With several selections allowed, the current entry may be unselected: if row 2 is current
    // but rows 1 and 3 are selected, this picks row 1.
    for (int i = 0; i < list->count() && item == nullptr; ++i) {
      if (list->item(i)->isSelected()) item = list->item(i);
    }
  }
  if (item == nullptr) {
    out.clear();
    return 0;
  }
  const QByteArray raw = item->data(RawText).toByteArray();
  return emb::SelectEntry(std::string_view(raw.constData(), static_cast<size_t>(raw.size())), out) ? 1 : 0;
}

}  // namespace plat
