// The clipboard's picture for one command.
#include "ui/clipboard_logo.h"

#include "ui/globals.h"

namespace app {

bool TakeClipboardLogo(plat::Hwnd owner) {
  if (!plat::OpenClipboard(owner)) return false;
  const bool hasLogo = plat::ClipboardTakeLogo(Globals.ClipboardLogo);
  plat::CloseClipboard();
  return hasLogo;
}

bool TakeClipboardLogoAgain(plat::Hwnd owner, bool takenBefore) {
  // A failed open gives false even when `takenBefore` is true.
  if (!plat::OpenClipboard(owner)) return false;
  // While withheld, nothing is read, so Globals.ClipboardLogo must still hold the first take's
  // copy.
  const bool hasLogo =
      plat::ClipboardWithheld() ? takenBefore : plat::ClipboardTakeLogo(Globals.ClipboardLogo);
  plat::CloseClipboard();
  return hasLogo;
}

// The picture is global: a second instance ending inside a command would empty that command's
// picture too.
ClipboardLogoForCommand::~ClipboardLogoForCommand() { Globals.ClipboardLogo = emb::LogoBitmap{}; }

}  // namespace app
