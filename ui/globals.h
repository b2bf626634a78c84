// The program-wide record of one running Emblazer: its windows, its accelerators, the picture
// of the running command, the file chosen in a list, the report under construction and the two
// flags that outlive a call. FormsDirectory and FormExtension live in the settings' record
// (emb::Settings), which the layers below can reach; LineEnd is the engine's constant.
#pragma once

#include <atomic>
#include <optional>
#include <string>

#include "engine/fit.h"
#include "engine/outcome.h"
#include "ui/platform/platform.h"
#include "ui/resources/ids.h"

namespace app {

struct ProgramState {
  plat::Hwnd MainWindow = nullptr;                    // nullptr before it exists
  const plat::AccelTemplate* Accelerators = nullptr;  // "QZPasteMenu", loaded with the window
  plat::Hwnd ReportPane = nullptr;                    // nullptr while there is none
  emb::LogoBitmap ClipboardLogo;                      // the clipboard picture of the command
  std::string ChosenName;                             // the file chosen in the view dialog
  std::optional<emb::Report> PendingReport;           // a paste or view report not yet shown
  // The paste command found a picture on the clipboard when it was chosen: used while the
  // window system withholds the clipboard (a box's fade under Wayland).
  bool PictureAtPasteStart = false;
  // Set while a paste's batch runs. A message box shown by the batch (owned by the main
  // window) runs its own loop, and whatever reaches the paste dialog meanwhile (a button, a
  // close) is dropped, so no second batch starts inside the first and the dialog does not end
  // under it.
  bool BatchRunning = false;
  // While a batch's progress shows: the paste dialog's Cancel (Escape, a click, a screen
  // reader's press) sets it, and the batch starts no more forms.
  std::atomic<bool>* BatchStop = nullptr;
  bool ClassRegistered = false;  // a second start in the same process finds the class known
};

extern ProgramState Globals;

}  // namespace app
