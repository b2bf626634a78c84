// Menu bars built from menu templates; items enabled and grayed by command.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <deque>

#include "ui/platform/internal.h"

namespace plat {
namespace {

std::deque<Menu> menus;  // never shrinks, like the window records

}  // namespace

Menu* BuildMenu(Window* owner, QMainWindow* widget, const MenuTemplate& menuTemplate) {
  Menu& menu = menus.emplace_back();
  menu.owner = owner;
  menu.bar = widget->menuBar();
  for (const MenuPopupTemplate& popupTemplate : menuTemplate.popups) {
    QMenu* popup = menu.bar->addMenu(Decode(popupTemplate.text ? popupTemplate.text : ""));
    // The procedure looks at the clipboard and sets the items before the popup shows.
    QObject::connect(popup, &QMenu::aboutToShow, popup, [owner, bar = &menu] {
      if (owner->alive) SendToProc(owner, MsgInitMenu, reinterpret_cast<WParam>(bar), 0);
    });
    for (const MenuItemTemplate& item : popupTemplate.items) {
      if (item.flags & MenuSeparator) {
        popup->addSeparator();
        continue;
      }
      // QMenu shows the text after a tab as the shortcut column; no key is bound by it.
      QAction* action = popup->addAction(Decode(item.text ? item.text : ""));
      action->setEnabled(!(item.flags & MenuGrayed));
      const int command = item.command;
      QObject::connect(action, &QAction::triggered, action, [owner, command] {
        if (owner->alive)
          SendToProc(owner, MsgCommand, static_cast<WParam>(command), NotifyClicked);
      });
      menu.items.push_back({command, action});
      ExposeMenuItem(&menu, action, command);
    }
  }
  return &menu;
}

QAction* FindMenuAction(Menu* menu, int command) {
  if (menu == nullptr) return nullptr;
  for (const Menu::Item& item : menu->items) {
    if (item.command == command && item.action) return item.action;
  }
  return nullptr;
}

Hmenu GetMenu(Hwnd handle) {
  Window* window = LiveWindow(handle);
  return window != nullptr ? window->menu : nullptr;
}

void EnableMenuItem(Hmenu menu, int command, unsigned state) {
  if (menu == nullptr || menu->owner == nullptr || !menu->owner->alive) return;
  if (QAction* action = FindMenuAction(menu, command)) action->setEnabled(!(state & MenuGrayed));
}

bool IsMenuItemEnabled(Hmenu menu, int command) {
  if (menu == nullptr || menu->owner == nullptr || !menu->owner->alive) return false;
  QAction* action = FindMenuAction(menu, command);
  return action != nullptr && action->isEnabled();
}

}  // namespace plat
