// The report pane and the help text.
#include "ui/report_pane.h"

#include "engine/outcome.h"
#include "ui/globals.h"
#include "ui/resources/resources.h"

namespace app {
namespace {

constexpr unsigned ReportPaneStyle = plat::StyleChild | plat::StyleVisible | plat::StyleVScroll |
                                     plat::StyleHScroll | plat::EditMultiLine |
                                     plat::EditAutoVScroll | plat::EditAutoHScroll;
static_assert(ReportPaneStyle == 0x503000C4);

constexpr std::size_t HelpRoom = 2000;

// The help text into `text`; false when its room could not be had.
bool BuildHelp(emb::Report& text) {
  if (!text.Reserve(HelpRoom)) return false;
  bool first = true;
  for (const HelpLine& line : HelpLines) {
    const std::string tabs(line.tabs, '\t');
    const std::string spaces(line.trailingSpaces, ' ');
    if (!text.Append(tabs) || !text.Append(line.text) || !text.Append(spaces)) return false;
    for (int ends = first ? 3 : 1; ends > 0; --ends) {
      if (!text.Append(emb::LineEnd)) return false;
    }
    first = false;
  }
  return true;
}

}  // namespace

void EnsureReportPane() {
  if (Globals.ReportPane != nullptr || Globals.MainWindow == nullptr) return;
  const plat::Rect client = plat::GetClientRect(Globals.MainWindow);
  Globals.ReportPane = plat::CreateWindow("Edit", "", ReportPaneStyle, 0, 0, client.width(),
                                          client.height(), Globals.MainWindow, ReportPaneId);
  if (Globals.ReportPane == nullptr) plat::DestroyWindow(Globals.MainWindow);
}

void DiscardReportPane() {
  if (Globals.ReportPane == nullptr) return;
  plat::DestroyWindow(Globals.ReportPane);
  Globals.ReportPane = nullptr;
}

void FlushReport() {
  if (Globals.PendingReport) {
    // A report always reaches the user: without a pane (the main window's procedure may have
    // run meanwhile) one is made for it.
    if (!Globals.PendingReport->Empty()) {
      EnsureReportPane();
      if (Globals.ReportPane != nullptr) {
        plat::SetWindowText(Globals.ReportPane, Globals.PendingReport->Text());
      }
    }
    Globals.PendingReport.reset();
  }
  FocusReportPane();
}

// The pane takes the focus after a command has filled it, so that a screen reader reads its
// first line (the caret stands there) instead of the bare window.
void FocusReportPane() {
  if (Globals.ReportPane != nullptr) plat::SetFocus(Globals.ReportPane);
}

void ShowHelp() {
  EnsureReportPane();
  if (Globals.ReportPane == nullptr) return;  // the main window is gone with it
  emb::Report help;
  if (!BuildHelp(help)) return;  // no room: the pane keeps its text, silently
  plat::SetWindowText(Globals.ReportPane, help.Text());
  FocusReportPane();
}

}  // namespace app
