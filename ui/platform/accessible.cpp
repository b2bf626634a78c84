// What a screen reader learns of the layer's windows beyond what Qt tells it by itself: the
// names of dialogs and lists, the folder a list shows, the selection of a multi-select list,
// the keys of menu items, and the description of a drawing.
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QItemSelectionModel>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <unordered_map>
#include <vector>

#include "ui/platform/entry_model.h"
#include "ui/platform/internal.h"

namespace plat {
namespace {

// ---- Menu items -------------------------------------------------------------------------------
// Qt names a menu item by its whole text, so "&View\tCtrl+Ins" is read out with its tab, and it
// knows keys only from a QAction shortcut, which would take the key from the accelerator table.
// Our items are named by the text before the tab and report the table's keys for their command.
struct MenuItemInfo {
  Menu* menu;
  int command;
};
std::unordered_map<const QAction*, MenuItemInfo> menuItems;
std::unordered_map<const Menu*, const AccelTemplate*> menuKeys;

QString ItemName(const QString& text) {
  const QString shown = text.left(text.indexOf(QLatin1Char('\t')));  // all of it without a tab
  QString name;
  for (qsizetype i = 0; i < shown.size(); ++i) {
    if (shown[i] == QLatin1Char('&') && i + 1 < shown.size()) ++i;  // "&&" stands for "&"
    name += shown[i];
  }
  return name.trimmed();
}

class MenuItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  MenuItemAccessible(QAction* action, QMenu* menu) : action_(action), menu_(menu) {}

  bool isValid() const override { return action_ && menu_; }
  QObject* object() const override { return action_; }
  QWindow* window() const override { return menu_ ? menu_->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(menu_);
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessible::Role role() const override { return QAccessible::MenuItem; }
  void setText(QAccessible::Text, const QString&) override {}

  QString text(QAccessible::Text t) const override {
    if (!isValid()) return {};
    if (t == QAccessible::Name) return ItemName(action_->text());
    if (t != QAccessible::Accelerator) return {};
    const QStringList keys = Keys();
    if (!keys.isEmpty()) return keys.front();
    // Without a key of its own, what Qt says of any item: its mnemonic with Alt.
    const QString text = action_->text();
    return QKeySequence::mnemonic(text.left(text.indexOf(QLatin1Char('\t')))).toString();
  }

  QRect rect() const override {
    if (!isValid()) return {};
    const QRect at = menu_->actionGeometry(action_);
    return QRect(menu_->mapToGlobal(at.topLeft()), at.size());
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) return s;
    s.invisible = !menu_->isVisible() || !action_->isVisible();
    s.focused = menu_->activeAction() == action_;
    s.disabled = !action_->isEnabled();
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    if (name == pressAction() && isValid() && action_->isEnabled()) action_->trigger();
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    return name == pressAction() ? Keys() : QStringList();
  }

 private:
  // The keys of the table that send this item's command, in the table's order.
  QStringList Keys() const {
    QStringList keys;
    const auto item = menuItems.find(action_.data());
    if (item == menuItems.end()) return keys;
    const auto table = menuKeys.find(item->second.menu);
    if (table == menuKeys.end() || table->second == nullptr) return keys;
    for (const AccelEntry& entry : table->second->entries) {
      if (entry.command == item->second.command) keys << AccelSequence(entry).toString();
    }
    return keys;
  }

  QPointer<QAction> action_;
  QPointer<QMenu> menu_;
};

// ---- The multi-select list --------------------------------------------------------------------
// Qt 6.4 reports neither on the list that several entries may be selected, so a reader does
// not say "selected". This list and its entries are described here; a single-select list keeps
// Qt's own description.
class ListEntryAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  ListEntryAccessible(QListView* list, int row, unsigned generation)
      : list_(list), row_(row), generation_(generation) {}

  // Stale once the list has been refilled or no longer has its row.
  QModelIndex Index() const {
    if (!list_ || EntriesOf(list_)->Generation() != generation_) return {};
    return row_ < EntriesOf(list_)->Count() ? list_->model()->index(row_, 0) : QModelIndex();
  }
  unsigned Generation() const { return generation_; }
  int Row() const { return row_; }
  QListView* List() const { return list_; }

  bool isValid() const override { return Index().isValid(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return list_ ? list_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(list_);
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessible::Role role() const override { return QAccessible::ListItem; }
  void setText(QAccessible::Text, const QString&) override {}

  QString text(QAccessible::Text t) const override {
    const QModelIndex entry = Index();
    return entry.isValid() && t == QAccessible::Name ? entry.data().toString() : QString();
  }

  QRect rect() const override {
    const QModelIndex entry = Index();
    if (!entry.isValid()) return {};
    const QRect at = list_->visualRect(entry);
    return QRect(list_->viewport()->mapToGlobal(at.topLeft()), at.size());
  }

  QAccessible::State state() const override {
    QAccessible::State s;
    const QModelIndex entry = Index();
    if (!entry.isValid()) {
      s.invalid = true;
      return s;
    }
    s.selectable = true;
    s.focusable = true;
    s.multiSelectable = true;
    s.extSelectable = list_->selectionMode() == QAbstractItemView::ExtendedSelection;
    s.selected = list_->selectionModel()->isSelected(entry);
    s.focused = list_->hasFocus() && list_->currentIndex() == entry;
    s.invisible =
        !list_->isVisible() || !list_->viewport()->rect().intersects(list_->visualRect(entry));
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }
  QStringList actionNames() const override { return {toggleAction(), setFocusAction()}; }
  void doAction(const QString& name) override {
    const QModelIndex entry = Index();
    if (!entry.isValid()) return;
    if (name == toggleAction()) {
      list_->selectionModel()->select(entry, QItemSelectionModel::Toggle);  // as a Ctrl+click would
    } else if (name == setFocusAction()) {
      list_->setFocus(Qt::OtherFocusReason);
      list_->selectionModel()->setCurrentIndex(entry, QItemSelectionModel::NoUpdate);
    }
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QListView> list_;
  int row_;
  unsigned generation_;  // of the list's entries when this was made
};

class MultiListAccessible : public QAccessibleWidget {
 public:
  explicit MultiListAccessible(QListView* list) : QAccessibleWidget(list, QAccessible::List) {}
  ~MultiListAccessible() override { Forget(); }

  QListView* List() const { return static_cast<QListView*>(widget()); }

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.multiSelectable = true;
    s.extSelectable = List()->selectionMode() == QAbstractItemView::ExtendedSelection;
    return s;
  }

  int childCount() const override { return EntriesOf(List())->Count(); }

  // Entries are described only as a reader asks for them, and kept by row until a refill.
  QAccessibleInterface* child(int row) const override {
    const EntryModel* entries = EntriesOf(List());
    if (row < 0 || row >= entries->Count()) return nullptr;
    if (generation_ != entries->Generation()) {
      Forget();
      generation_ = entries->Generation();
    }
    QAccessible::Id& id = entries_[row];
    if (id != 0) {
      auto* known = static_cast<ListEntryAccessible*>(QAccessible::accessibleInterface(id));
      if (known != nullptr && known->Generation() == generation_) return known;
      QAccessible::deleteAccessibleInterface(id);
    }
    auto* entry = new ListEntryAccessible(List(), row, generation_);
    id = QAccessible::registerAccessibleInterface(entry);
    return entry;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    const auto* entry = dynamic_cast<const ListEntryAccessible*>(child);
    return entry != nullptr && entry->List() == List() && entry->isValid() ? entry->Row() : -1;
  }

  QAccessibleInterface* childAt(int x, int y) const override {
    QListView* list = List();
    const QModelIndex entry = list->indexAt(list->viewport()->mapFromGlobal(QPoint(x, y)));
    return entry.isValid() ? child(entry.row()) : nullptr;
  }

  QAccessibleInterface* focusChild() const override {
    QListView* list = List();
    return list->hasFocus() && list->currentIndex().isValid() ? child(list->currentIndex().row())
                                                              : nullptr;
  }

 private:
  void Forget() const {
    for (const auto& [row, id] : entries_) QAccessible::deleteAccessibleInterface(id);
    entries_.clear();
  }

  mutable std::unordered_map<int, QAccessible::Id> entries_;  // the rows asked for
  mutable unsigned generation_ = 0;
};

// ---- A described drawing ----------------------------------------------------------------------
// A drawing is only pixels of the client area; a child widget over it, invisible to the eye and
// to the mouse, is what a reader finds and names.
const QString DrawingSpotName = QStringLiteral("plat-drawing");

QWidget* DrawingSpot(QWidget* client) {
  return client->findChild<QWidget*>(DrawingSpotName, Qt::FindDirectChildrenOnly);
}

void DropSpot(QWidget* spot) {
  spot->setObjectName(QString());
  spot->hide();
  spot->deleteLater();
}

// The description goes with the drawing: when the client area changes size or a child (the
// report pane) comes over it.
class SpotWatcher : public QObject {
 public:
  SpotWatcher(QWidget* client, QWidget* spot) : QObject(spot), client_(client), spot_(spot) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    const bool covered = watched == client_ && type == QEvent::ChildAdded &&
                         static_cast<QChildEvent*>(event)->child() != spot_ &&
                         static_cast<QChildEvent*>(event)->child()->isWidgetType();
    if (covered || (watched == client_ && type == QEvent::Resize)) {
      if (spot_ && spot_->objectName() == DrawingSpotName) DropSpot(spot_);
    }
    return false;
  }

 private:
  QPointer<QWidget> client_;
  QPointer<QWidget> spot_;
};

// ---- The progress bar ---------------------------------------------------------------------------
// Qt tells a reader of every change of a widget's accessible name, and a reader with the focus
// on the bar would say each one. This bar's name is its text as it is when asked, never told;
// its value is told, and a reader says it at the pace it chooses.
class ProgressAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit ProgressAccessible(QProgressBar* bar)
      : QAccessibleWidget(bar, QAccessible::ProgressBar) {}
  QProgressBar* Bar() const { return static_cast<QProgressBar*>(widget()); }

  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? Bar()->text() : QAccessibleWidget::text(t);
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QVariant currentValue() const override { return Bar()->value(); }
  void setCurrentValue(const QVariant&) override {}
  QVariant maximumValue() const override { return Bar()->maximum(); }
  QVariant minimumValue() const override { return Bar()->minimum(); }
  QVariant minimumStepSize() const override { return 0; }
};

// ---- The factory ------------------------------------------------------------------------------
bool IsMultiList(QObject* object) {
  auto* list = qobject_cast<QListView*>(object);
  const Window* control = list != nullptr ? FindWindowOf(list) : nullptr;
  return control != nullptr && control->widget == list && (control->style & StyleMultiSelect);
}

QAccessibleInterface* Factory(const QString& className, QObject* object) {
  if (className == QLatin1String("QListView")) {
    if (IsMultiList(object)) return new MultiListAccessible(static_cast<QListView*>(object));
  } else if (className == QLatin1String("QAction")) {
    auto* action = qobject_cast<QAction*>(object);
    const auto item = menuItems.find(action);
    if (item != menuItems.end()) {
      for (QObject* owner : action->associatedObjects()) {
        if (auto* menu = qobject_cast<QMenu*>(owner)) return new MenuItemAccessible(action, menu);
      }
    }
  } else if (className == QLatin1String("QProgressBar") && object->objectName() == ProgressName) {
    return new ProgressAccessible(static_cast<QProgressBar*>(object));
  } else if (className == QLatin1String("QWidget") && object->objectName() == DrawingSpotName) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Graphic);
  }
  return nullptr;
}

void InstallFactory() {
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}

// Qt describes an object the first time anything asks, and keeps that description; one made
// before the object was ours to describe (while it was being built) is dropped for ours.
template <typename Ours>
void Reclaim(QObject* object, Ours ours) {
  QAccessibleInterface* known = QAccessible::queryAccessibleInterface(object);
  if (known != nullptr && !ours(known)) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(known));
  }
}

}  // namespace

void ExposeDialog(Window* dialog) {
  InstallFactory();
  const DialogTemplate* t = dialog->dialogTemplate;
  if (t != nullptr && t->accessibleName != nullptr) {
    dialog->widget->setAccessibleName(Decode(t->accessibleName));
  }
  // A list is named by the static text that stands before it in the template.
  QLabel* caption = nullptr;
  for (Window* control : dialog->children) {
    if (control->control == ControlType::Static) {
      if (!control->text.empty()) caption = static_cast<QLabel*>(control->widget.data());
    } else if (control->control == ControlType::ListBox && caption != nullptr) {
      QWidget* list = control->widget;
      list->setAccessibleName(caption->text());
      // The tie from the caption to the list; a caption with "&" would grab a key by it.
      if (!caption->text().contains(QLatin1Char('&'))) caption->setBuddy(list);
      caption = nullptr;
    }
    if (control->control == ControlType::ListBox && (control->style & StyleMultiSelect)) {
      Reclaim(control->widget, [](QAccessibleInterface* known) {
        return dynamic_cast<MultiListAccessible*>(known) != nullptr;
      });
    }
  }
}

void DescribeList(Window* dialog, int listId, std::string_view path) {
  Window* list = FindChild(dialog, listId);
  if (list == nullptr || list->control != ControlType::ListBox) return;
  list->widget->setAccessibleDescription(Decode(path));  // tells a reader of the change itself
}

void ExposeMenuItem(Menu* menu, QAction* action, int command) {
  InstallFactory();
  menuItems[action] = {menu, command};
  QObject::connect(action, &QObject::destroyed, qApp, [action] { menuItems.erase(action); });
  Reclaim(action, [](QAccessibleInterface* known) {
    return dynamic_cast<MenuItemAccessible*>(known) != nullptr;
  });
}

void ExposeProgress(QProgressBar* bar) {
  InstallFactory();
  Reclaim(bar, [](QAccessibleInterface* known) {
    return dynamic_cast<ProgressAccessible*>(known) != nullptr;
  });
}

void ExposeAccelerators(Menu* menu, const AccelTemplate* table) {
  if (menu != nullptr) menuKeys[menu] = table;
}

void DescribeDrawing(Hwnd handle, Rect area, std::string_view name, std::string_view description) {
  Window* window = LiveWindow(handle);
  if (window == nullptr || !window->client) return;
  InstallFactory();
  QWidget* client = window->client;
  QWidget* spot = DrawingSpot(client);
  if (name.empty() && description.empty()) {
    if (spot != nullptr) DropSpot(spot);
    return;
  }
  if (spot == nullptr) {
    spot = new QWidget(client);
    spot->setObjectName(DrawingSpotName);
    spot->setAttribute(Qt::WA_TransparentForMouseEvents);
    spot->setFocusPolicy(Qt::TabFocus);
    auto* watcher = new SpotWatcher(client, spot);
    client->installEventFilter(watcher);
    Reclaim(spot,
            [](QAccessibleInterface* known) { return known->role() == QAccessible::Graphic; });
  }
  spot->setGeometry(area.left, area.top, area.width(), area.height());
  spot->setAccessibleName(Decode(name));
  spot->setAccessibleDescription(Decode(description));
  spot->show();
  // The focus is how a reader comes to read it at once.
  if (window->widget->isActiveWindow()) spot->setFocus(Qt::OtherFocusReason);
}

}  // namespace plat
