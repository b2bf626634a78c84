// The program-wide record of one running Emblazer: its windows, its accelerators, the picture
// last taken from the clipboard and the report under construction. FormsDirectory,
// FormExtension and ChosenName live with the settings, LineEnd with the engine.
#pragma once

#include <optional>

#include "engine/fit.h"
#include "engine/outcome.h"
#include "ui/platform/platform.h"
#include "ui/resources/ids.h"

namespace app {

extern plat::Hwnd MainWindow;                   // the main window, or nullptr before it exists
extern const plat::AccelTemplate* Accelerators; // "QZPasteMenu", loaded when the window is made
extern plat::Hwnd ReportPane;                   // the report pane, nullptr while there is none
extern emb::LogoBitmap ClipboardLogo;           // the picture last taken from the clipboard
extern std::optional<emb::Report> PendingReport;  // a paste or view report not yet shown

}  // namespace app
