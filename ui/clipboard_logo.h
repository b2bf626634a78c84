// The clipboard's picture as a command uses it: a converted copy in ClipboardLogo, taken when
// the command needs it and released when the command ends (the clipboard keeps its own).
#pragma once

#include "ui/platform/platform.h"

namespace app {

// Opens the clipboard (owner `owner`), takes its picture into ClipboardLogo and closes it.
// False when the clipboard cannot be opened or holds no picture.
bool TakeClipboardLogo(plat::Hwnd owner);

// Releases ClipboardLogo when the command that holds it ends, on every way out.
struct ClipboardLogoForCommand {
  ClipboardLogoForCommand() = default;
  ClipboardLogoForCommand(const ClipboardLogoForCommand&) = delete;
  ClipboardLogoForCommand& operator=(const ClipboardLogoForCommand&) = delete;
  ~ClipboardLogoForCommand();
};

}  // namespace app
