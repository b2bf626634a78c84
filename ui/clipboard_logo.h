// The clipboard's picture as a command uses it: a converted copy in ClipboardLogo, taken when
// the command needs it and released when the command ends (the clipboard keeps its own).
#pragma once

#include "ui/platform/platform.h"

namespace app {

// Opens the clipboard (owner `owner`), takes its picture into ClipboardLogo and closes it.
// False when the clipboard cannot be opened or holds no picture.
bool TakeClipboardLogo(plat::Hwnd owner);

// For a command that takes the picture before its dialog and uses it after: the clipboard's
// picture as it is now, so a change while the dialog was up counts; but while the desktop
// withholds the clipboard (Wayland, as a closing dialog fades) the one taken before, which
// `takenBefore` says was had. False when there is no picture to use.
bool TakeClipboardLogoAgain(plat::Hwnd owner, bool takenBefore);

// Releases ClipboardLogo when the command that holds it ends, on every way out.
struct ClipboardLogoForCommand {
  ClipboardLogoForCommand() = default;
  ClipboardLogoForCommand(const ClipboardLogoForCommand&) = delete;
  ClipboardLogoForCommand& operator=(const ClipboardLogoForCommand&) = delete;
  ~ClipboardLogoForCommand();
};

}  // namespace app
