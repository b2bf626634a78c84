// The View command: the clipboard picture, fitted to one form's logo area, drawn into the
// main window; the form is left unchanged.
#include "ui/view_dialog.h"

#include <string>

#include "engine/batch.h"
#include "engine/slot.h"
#include "ui/clipboard_logo.h"
#include "ui/file_list.h"
#include "ui/globals.h"
#include "ui/report_pane.h"
#include "ui/resources/resources.h"

namespace app {
namespace {

constexpr std::size_t ViewReportRoom = 280;

// Where DrawPreview drew, handed to it as the context of PasteOrView.
struct PreviewShown {
  bool drawn = false;
  plat::Rect area;
  int areaWidth = 0;  // the logo area's width in pixels, B * 8
};

bool NothingChosen() { return Globals.ChosenName.empty(); }

// The one line a view reports: the chosen form has no logo area.
void ReportNoLogoSpace() {
  Globals.PendingReport.emplace();
  if (!Globals.PendingReport->Reserve(ViewReportRoom)) {
    Globals.PendingReport.reset();
    plat::MessageBox(Globals.MainWindow, emb::NotEnoughMemoryText, plat::MbOk);
    return;
  }
  EnsureReportPane();
  std::string name = Globals.ChosenName;  // padded in place by the line; the choice stays
  emb::AppendReportLine(*Globals.PendingReport, name, emb::NoLogoSpace);
  FlushReport();
}

// A screen reader learns what the picture shows: the form, the logo area's size and how the
// logo fits it, in the words of the report.
void DescribePreview(const std::string& name, emb::OutcomeCode code, const PreviewShown& shown) {
  const std::string description =
      UiText(TextPreviewArea, {std::to_string(shown.areaWidth), std::to_string(shown.area.height()),
                               emb::OutcomeMessages[code]});
  plat::DescribeDrawing(Globals.MainWindow, shown.area, UiText(TextPreviewName, {name}),
                        description);
}

void ViewSelection(plat::Hwnd dialog) {
  if (NothingChosen()) {
    plat::MessageBox(dialog, UiText(TextNoFilename), plat::MbIconQuestion);
  } else {
    plat::EndDialog(dialog, 0);
  }
}

bool OnCommand(plat::Hwnd dialog, int id, plat::LParam notification) {
  switch (id) {
    case plat::IdCancel:
      plat::EndDialog(dialog, 0);  // a file chosen before Cancel is still previewed
      return true;
    case ViewListId:
      if (notification == plat::NotifySelChange)
        ViewSelectionChanged(dialog);
      else if (notification == plat::NotifyDoubleClick)
        ViewSelection(dialog);
      return true;
    case ViewSelectionId:
      ViewSelection(dialog);
      return true;
    default:
      return false;
  }
}

}  // namespace

void ViewCommand() {
  DiscardReportPane();  // it would cover the preview
  if (Globals.MainWindow == nullptr) return;
  // What is on screen after a view is its own preview or nothing, never an earlier one.
  plat::EraseDrawing(Globals.MainWindow);
  ListFormsAhead();  // the folder is read meanwhile
  // The picture is taken while the window has the clipboard: under Wayland the dialog's closing
  // can take it away for longer than the command waits.
  const ClipboardLogoForCommand logo;
  const bool takenBefore = TakeClipboardLogo(Globals.MainWindow);
  plat::DialogBox("QZView", Globals.MainWindow, VIEWDLG);
  plat::DropListingAhead();  // the dialog took it, unless it never came up
  if (NothingChosen()) return;
  if (!TakeClipboardLogoAgain(Globals.MainWindow, takenBefore)) return;
  PreviewShown shown;
  const emb::OutcomeCode code =
      emb::PasteOrView(Globals.ClipboardLogo, Globals.ChosenName, emb::View, DrawPreview, &shown);
  if (code == emb::NoLogoSpace) ReportNoLogoSpace();
  // The outcomes of OutcomeHasLogo drew the preview; NotMonochrome showed its box; ReadError
  // and OutOfMemory show nothing.
  if (shown.drawn && emb::OutcomeHasLogo(code)) DescribePreview(Globals.ChosenName, code, shown);
}

bool VIEWDLG(plat::Hwnd dialog, unsigned message, plat::WParam wParam, plat::LParam lParam) {
  switch (message) {
    case plat::MsgInitDialog:
      FillFileListAtStart(dialog, ViewListId, ViewPathId);
      Globals.ChosenName.clear();
      // The focus starts in the list, so a screen reader says where the user is and the
      // arrow keys choose at once.
      plat::SetFocus(plat::GetDlgItem(dialog, ViewListId));
      return false;  // the focus is set
    case plat::MsgCommand:
      return OnCommand(dialog, static_cast<int>(wParam), lParam);
    default:
      return false;
  }
}

void DrawPreview(void* context, std::span<const unsigned char> image, int B, int H) {
  if (Globals.MainWindow == nullptr || B <= 0 || H <= 0) return;
  if (image.size() < static_cast<std::size_t>(B) * H) return;
  // An odd B: each row is the first B - 1 bytes of its slot row (the layer reads rows B bytes
  // apart), so the picture keeps its shape and loses only its last byte.
  const int width = emb::PreviewWidth(B);
  if (width == 0) return;
  if (!plat::DrawMonoImage(Globals.MainWindow, PreviewX, PreviewY, image, width, H, B)) return;
  if (context != nullptr) {
    auto* shown = static_cast<PreviewShown*>(context);
    shown->drawn = true;
    shown->area = {PreviewX, PreviewY, PreviewX + width, PreviewY + H};
    shown->areaWidth = B * 8;
  }
}

}  // namespace app
