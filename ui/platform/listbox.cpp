// List box queries and filling, and the directory listing and selection built on them.
#include <QAbstractItemView>
#include <QApplication>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QListView>
#include <QPointer>
#include <QProgressDialog>
#include <QSignalBlocker>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>

#include "engine/list_entry.h"
#include "settings/drive_listing.h"
#include "settings/settings.h"
#include "ui/platform/entry_model.h"
#include "ui/platform/internal.h"

namespace plat {
namespace {

QListView* ListOf(Hwnd dialog, int listId) {
  Window* control = FindChild(LiveWindow(dialog), listId);
  if (control == nullptr || control->control != ControlType::ListBox) return nullptr;
  return static_cast<QListView*>(control->widget.data());
}

// The selected entry nearest the top, or -1.
int FirstSelectedRow(const QListView* list) {
  const QModelIndexList rows = list->selectionModel()->selectedRows();
  int first = -1;
  for (const QModelIndex& row : rows) {
    if (first < 0 || row.row() < first) first = row.row();
  }
  return first;
}

// ---- A listing off the window's thread ------------------------------------------------------
// How long a listing runs before its progress is shown and Escape can stop it, and how often
// the count then moves on.
constexpr auto ShowAfter = std::chrono::milliseconds(500);
constexpr int TellEveryMs = 100;
// How long a listing is waited for before the window's loop turns under it (and input is held
// back until it ends): short of the 50 ms within which the window answers the window system.
constexpr auto WaitInPlace = std::chrono::milliseconds(30);

// While a listing runs, the user's input reaches only its progress box, if any: no command
// of the dialog may start under a listing.
class InputOnlyTo : public QObject {
 public:
  explicit InputOnlyTo(QPointer<QWidget>& allowed) : allowed_(allowed) {}
  bool eventFilter(QObject* object, QEvent* event) override {
    const bool input = event->isInputEvent() || event->type() == QEvent::Shortcut ||
                       event->type() == QEvent::ShortcutOverride;
    if (!input) return false;
    auto* widget = qobject_cast<QWidget*>(object);
    const bool inBox =
        allowed_ && widget != nullptr && (widget == allowed_ || allowed_->isAncestorOf(widget));
    // The box takes its keys itself (Escape above all), before any shortcut of the program.
    if (inBox && event->type() == QEvent::ShortcutOverride) event->accept();
    return !inBox;
  }

 private:
  QPointer<QWidget>& allowed_;
};

enum class Listed { Done, Failed, Stopped };

// One listing on a thread of its own, shared by that thread and the window's: what it found,
// how it ended, and the loop (if any) the window's thread runs until it ends.
struct ListingRun {
  std::string listPath;
  unsigned flags = 0;
  emb::DirListing listing;
  emb::ListingWatch watch;
  bool listed = false;
  std::atomic<bool> finished{false};
  std::mutex endLock;
  std::condition_variable ended;
  QPointer<QEventLoop> loop;  // the window's thread's alone
  std::thread worker;
};

std::shared_ptr<ListingRun> StartListing(const std::string& listPath, unsigned flags) {
  auto run = std::make_shared<ListingRun>();
  run->listPath = listPath;
  run->flags = flags;
  run->worker = std::thread([run] {
    run->listed = emb::ListThroughDrives(emb::Settings.Drives, run->listPath, run->flags,
                                         run->listing, &run->watch);
    {
      std::lock_guard<std::mutex> hold(run->endLock);
      run->finished.store(true);
    }
    run->ended.notify_one();
    // Weakly: the run and what it read go as soon as its listing has been shown.
    QMetaObject::invokeMethod(
        qApp,
        [weak = std::weak_ptr<ListingRun>(run)] {
          if (const auto ended = weak.lock(); ended != nullptr && ended->loop) ended->loop->quit();
        },
        Qt::QueuedConnection);
  });
  return run;
}

// A listing started ahead of the dialog that shows it (ListAhead), until that dialog takes it.
std::shared_ptr<ListingRun> listingAhead;

void StopListing(ListingRun& run) {
  run.watch.stop.store(true);
  run.worker.join();  // a stopped listing ends at its next entry
}

// Waits for the listing while the window's loop turns, so that the windows repaint and answer
// the desktop however long the folder takes. After ShowAfter a box tells how many entries have
// been read; Escape or its button stops the listing.
Listed ListWithoutHolding(Window* dialog, ListingRun& run) {
  // Most folders are read well within a window system's patience: then the loop never turns,
  // and what the user typed or clicked meanwhile waits in the queue, as with any short call.
  {
    std::unique_lock<std::mutex> hold(run.endLock);
    if (run.ended.wait_for(hold, WaitInPlace, [&run] { return run.finished.load(); })) {
      hold.unlock();
      run.worker.join();
      return run.listed ? Listed::Done : Listed::Failed;
    }
  }

  QEventLoop loop;
  run.loop = &loop;
  QPointer<QWidget> progressBox;
  InputOnlyTo filter(progressBox);
  qApp->installEventFilter(&filter);
  const auto start = std::chrono::steady_clock::now();
  QTimer tell;
  QObject::connect(&tell, &QTimer::timeout, &loop, [&] {
    if (run.finished.load()) return loop.quit();
    if (!progressBox) {
      if (std::chrono::steady_clock::now() - start < ShowAfter) return;
      auto* box = new QProgressDialog(OwnerWidget(dialog));
      box->setAttribute(Qt::WA_DeleteOnClose, false);
      box->setWindowModality(Qt::ApplicationModal);
      box->setRange(0, 0);  // the folder's size is not known until it has been read
      box->setMinimumDuration(0);
      const auto stop = [&run, &loop] {
        run.watch.stop.store(true);
        loop.quit();
      };
      QObject::connect(box, &QProgressDialog::canceled, &loop, stop);  // its button
      QObject::connect(box, &QDialog::rejected, &loop, stop);          // Escape
      progressBox = box;
      tell.setInterval(TellEveryMs);
    }
    auto* box = static_cast<QProgressDialog*>(progressBox.data());
    box->setLabelText(QStringLiteral("Reading %1\n%2 entries so far (Esc stops)")
                          .arg(Decode(run.listPath))
                          .arg(run.watch.read.load()));
    if (!box->isVisible()) box->show();
  });
  tell.start(10);
  dialog->listing = true;
  if (!run.finished.load()) loop.exec();  // input goes through the filter above
  dialog->listing = false;
  tell.stop();
  run.worker.join();  // a stopped listing ends at its next entry
  qApp->removeEventFilter(&filter);
  delete progressBox.data();
  if (run.listed) return Listed::Done;
  return run.watch.stop.load() ? Listed::Stopped : Listed::Failed;
}

}  // namespace

EntryModel* EntriesOf(const QListView* list) { return static_cast<EntryModel*>(list->model()); }

int ListCount(Hwnd dialog, int listId) {
  const QListView* list = ListOf(dialog, listId);
  return list != nullptr ? EntriesOf(list)->Count() : 0;
}

bool ListSelected(Hwnd dialog, int listId, int index) {
  const QListView* list = ListOf(dialog, listId);
  if (list == nullptr || index < 0 || index >= EntriesOf(list)->Count()) return false;
  return list->selectionModel()->isSelected(list->model()->index(index, 0));
}

std::string ListText(Hwnd dialog, int listId, int index) {
  const QListView* list = ListOf(dialog, listId);
  return list != nullptr ? std::string(EntriesOf(list)->Text(index)) : std::string();
}

void ListReset(Hwnd dialog, int listId, std::span<const std::string> entries) {
  QListView* list = ListOf(dialog, listId);
  if (list == nullptr) return;
  Window* control = FindChild(LiveWindow(dialog), listId);

  // In the listing's own order, without regard to case; a listing comes sorted already.
  std::vector<std::size_t> order;
  const auto less = [](const std::string& a, const std::string& b) {
    return emb::ListOrderLess(a, b);
  };
  if ((control->style & StyleSorted) && !std::is_sorted(entries.begin(), entries.end(), less)) {
    order.resize(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return less(entries[a], entries[b]); });
  }

  // Filling is not a change of selection by the user.
  const QSignalBlocker quiet(list);
  const QSignalBlocker quietSelection(list->selectionModel());
  EntriesOf(list)->Reset(entries, order);
}

int DlgDirList(Hwnd dialog, const std::string& listPath, int listId, int pathId, unsigned flags) {
  Window* window = LiveWindow(dialog);
  if (window == nullptr) return 0;
  // The listing started ahead for this very folder, or a fresh one (one for another is stopped).
  if (listingAhead != nullptr &&
      (listingAhead->listPath != listPath || listingAhead->flags != flags))
    DropListingAhead();
  std::shared_ptr<ListingRun> run = std::move(listingAhead);
  if (run == nullptr) run = StartListing(listPath, flags);
  const emb::DirListing& listing = run->listing;
  switch (ListWithoutHolding(window, *run)) {
    case Listed::Failed:
      return 0;
    case Listed::Stopped:
      return DirListStopped;
    case Listed::Done:
      break;
  }
  if (LiveWindow(dialog) == nullptr) return 0;  // gone while it listed
  if (listId != 0) ListReset(dialog, listId, listing.entries);
  if (pathId != 0) SetPathText(dialog, pathId, listing.path, listing.gone);
  if (listId != 0) DescribeList(dialog, listId, listing.path);
  return 1;
}

void ListAhead(const std::string& listPath, unsigned flags) {
  DropListingAhead();
  listingAhead = StartListing(listPath, flags);
}

void DropListingAhead() {
  if (listingAhead == nullptr) return;
  StopListing(*listingAhead);
  listingAhead = nullptr;
}

bool FocusOnDirectoryEntry(Window* dialog) {
  Window* control = FindWindowOf(QApplication::focusWidget());
  if (control == nullptr || control->parent != dialog || control->control != ControlType::ListBox) {
    return false;
  }
  const auto* list = static_cast<QListView*>(control->widget.data());
  const QModelIndex current = list->currentIndex();
  if (!current.isValid() || !list->selectionModel()->isSelected(current)) return false;
  return emb::ClassifyEntry(EntriesOf(list)->Text(current.row())) != emb::EntryKind::File;
}

int DlgDirSelect(Hwnd dialog, std::string& out, int listId) {
  QListView* list = ListOf(dialog, listId);
  if (list == nullptr) return 0;
  const QModelIndex current = list->currentIndex();
  const int row = current.isValid() && list->selectionModel()->isSelected(current)
                      ? current.row()
                      : FirstSelectedRow(list);  // else the selected entry nearest the top
  if (row < 0) {
    out.clear();
    return 0;
  }
  return emb::SelectEntry(EntriesOf(list)->Text(row), out) ? 1 : 0;
}

}  // namespace plat
