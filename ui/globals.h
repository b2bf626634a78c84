// The program-wide record of one running Emblazer: its windows, its accelerators, the picture
// last taken from the clipboard, the file chosen in a list and the report under construction.
// FormsDirectory and FormExtension live with the settings, LineEnd with the engine.
#pragma once

#include <optional>
#include <string>

#include "engine/fit.h"
#include "engine/outcome.h"
#include "ui/platform/platform.h"
#include "ui/resources/ids.h"

namespace app {

extern plat::Hwnd MainWindow;                   // the main window, or nullptr before it exists
extern const plat::AccelTemplate* Accelerators; // "QZPasteMenu", loaded when the window is made
extern plat::Hwnd ReportPane;                   // the report pane, nullptr while there is none
extern emb::LogoBitmap ClipboardLogo;           // the clipboard picture of the running command
extern std::string ChosenName;                  // the file chosen in the view dialog, or empty
extern std::optional<emb::Report> PendingReport;  // a paste or view report not yet shown

}  // namespace app
