// The main window: menu commands, the clipboard check behind Paste and View, the pane's end.
#include "ui/main_window.h"

#include "ui/about.h"
#include "ui/globals.h"
#include "ui/paste_dialog.h"
#include "ui/report_pane.h"
#include "ui/resources/resources.h"
#include "ui/undo_command.h"
#include "ui/view_dialog.h"

namespace app {
namespace {

// The pane keeps its text across changes of size and follows the client area; a minimized
// window keeps it at the size it had.
void FollowClientArea(plat::WParam kind, plat::LParam size) {
  if (Globals.ReportPane == nullptr || kind == plat::SizeMinimized) return;
  plat::MoveWindow(Globals.ReportPane, 0, 0, plat::SizeWidth(size), plat::SizeHeight(size));
}

// Paste and View follow the clipboard: both enabled when it holds a picture, Paste alone
// grayed when it does not, so View stays enabled once a picture has been seen.
plat::LResult CheckClipboard(plat::Hwnd window) {
  if (!plat::OpenClipboard(window)) return 0;
  const bool hasBitmap = plat::ClipboardHasBitmap();
  plat::CloseClipboard();
  plat::Hmenu menu = plat::GetMenu(window);
  if (hasBitmap) {
    plat::EnableMenuItem(menu, CmdPaste, plat::MenuEnabled);
    plat::EnableMenuItem(menu, CmdView, plat::MenuEnabled);
  } else {
    plat::EnableMenuItem(menu, CmdPaste, plat::MenuGrayed);
  }
  return 1;
}

void NotImplemented() {
  plat::MessageBox(Globals.MainWindow, UiText(TextNotImplemented), plat::MbOk);
}

void ShowAbout(plat::Hwnd window) { plat::DialogBox("AboutBox", window, ABOUT); }

void OnCommand(plat::Hwnd window, int command) {
  switch (command) {
    case CmdNew:
    case CmdOpen:
    case CmdSave:
    case CmdSaveAs:
    case CmdPrint:
    case CmdCut:
    case CmdClear:
      NotImplemented();
      break;
    case CmdExit:
      plat::DestroyWindow(window);
      break;
    case CmdAbout:
      ShowAbout(window);
      break;
    case CmdHelp:
      ShowHelp();
      break;
    case CmdView:
      ViewCommand();
      break;
    case CmdPaste:
      PasteCommand();
      break;
    case CmdUndo:
      UndoCommand();
      break;
    default:
      break;  // the pane's notifications (ReportPaneId) among them
  }
}

}  // namespace

plat::LResult QZPASTEWNDPROC(plat::Hwnd window, unsigned message, plat::WParam wParam,
                             plat::LParam lParam) {
  switch (message) {
    case plat::MsgCreate:
      Globals.Accelerators = plat::FindAccelerators("QZPasteMenu");  // none: the keys do nothing
      return 0;
    case plat::MsgDestroy:
      Globals.ReportPane = nullptr;  // it goes with its parent
      if (window == Globals.MainWindow) Globals.MainWindow = nullptr;
      plat::PostQuitMessage(0);
      return 0;
    case plat::MsgSize:
      FollowClientArea(wParam, lParam);
      return 0;
    case plat::MsgInitMenu:
      if (wParam != 0 && reinterpret_cast<plat::Hmenu>(wParam) == plat::GetMenu(window)) {
        CheckUndo(plat::GetMenu(window));  // Undo follows the kept pastes, not the clipboard
        return CheckClipboard(window);
      }
      return 1;  // the system menu: nothing, and no default processing
    case plat::MsgCommand:
      OnCommand(window, static_cast<int>(wParam));  // the notification code is not looked at
      return 0;
    default:
      return plat::DefWindowProc(window, message, wParam, lParam);
  }
}

}  // namespace app
