// The report pane and the help text.
#include "ui/report_pane.h"

#include "engine/outcome.h"
#include "ui/globals.h"

namespace app {
namespace {

constexpr unsigned ReportPaneStyle = plat::StyleChild | plat::StyleVisible | plat::StyleVScroll |
                                     plat::StyleHScroll | plat::EditMultiLine |
                                     plat::EditAutoVScroll | plat::EditAutoHScroll;
static_assert(ReportPaneStyle == 0x503000C4);

struct HelpLine {
  int tabs;
  const char* text;
  int trailingSpaces;
};

constexpr HelpLine HelpLines[] = {
    {2, "Pasting Logos to forms:", 0},
    {1, "First use a Windows paint program such as Microsoft Paint", 0},
    {1, "to copy a logo to the clipboard. This will enable the paste", 0},
    {1, "and view menus on the Emblazer", 0},
    {1, "", 61},
    {1, "To see a Logo as it will appear on a particular form, choose", 0},
    {1, "the view menu and select a form. If the logo is larger than the", 0},
    {1, "space for it on the form, the bottom and or right sides will be", 1},
    {1, "clipped.", 55},
    {0, "", 63},
    {1, "To paste a logo, choose the paste menu and select the form or", 1},
    {1, "forms to paste the logo to.  To select several forms at once,", 0},
    {1, "hold down the shift key and the mouse button down together.", 0},
    {0, "", 58},
    {1, "To look at the actual forms after pasting the logo, exit the", 0},
    {1, "Emblazer and run Tabulon.", 27},
    {0, "", 58},
};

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
  if (!BuildHelp(help)) return;       // no room: the pane keeps its text, silently
  plat::SetWindowText(Globals.ReportPane, help.Text());
  FocusReportPane();
}

}  // namespace app
