// The report pane that covers the main window's client area, and the help text shown in it.
#pragma once

namespace app {

// Creates the pane at the client area's current size when there is none. If it cannot be
// made, the main window is destroyed, which ends the program.
void EnsureReportPane();

// Destroys the pane when there is one; ReportPane is then nullptr.
void DiscardReportPane();

// Shows a non-empty pending report in the pane, made first when there is none; releases the
// report in every case. The pane, if there is one, then has the focus.
void FlushReport();

// Gives the report pane, if there is one, the keyboard focus.
void FocusReportPane();

// The Help command: the help text in the pane, built anew each time.
void ShowHelp();

}  // namespace app
