// The Paste command: the user picks form files and the clipboard picture goes into each.
#include "ui/paste_dialog.h"

#include <new>
#include <vector>

#include "engine/batch.h"
#include "engine/journal.h"
#include "settings/last_folder.h"
#include "ui/batch_progress.h"
#include "ui/clipboard_logo.h"
#include "ui/file_list.h"
#include "ui/globals.h"
#include "ui/report_pane.h"
#include "ui/resources/resources.h"

namespace app {
namespace {

void NotEnoughMemory(plat::Hwnd owner) {
  plat::MessageBox(owner, emb::NotEnoughMemoryText, plat::MbOk);
}

// Whether a line of the report says its form now has the logo: the lists open here next time.
bool ReportTellsALogo(std::string_view report) {
  for (std::size_t end; (end = report.find(emb::LineEnd)) != std::string_view::npos;
       report.remove_prefix(end + 2)) {
    const std::string_view line = report.substr(0, end);
    for (emb::OutcomeCode code = 0; code < emb::OutcomeCount; ++code)
      if (emb::OutcomeHasLogo(code) && line.ends_with(emb::OutcomeMessages[code])) return true;
  }
  return false;
}

// "Paste &All" (all) or "Paste &Selections".
bool PasteAction(plat::Hwnd dialog, bool all) {
  if (!TakeClipboardLogo(dialog)) return false;  // the dialog stays

  std::vector<emb::ListEntry> entries;
  if (!ReadListEntries(dialog, PasteListId, entries)) {
    NotEnoughMemory(dialog);
    return true;
  }
  Globals.PendingReport.emplace();
  Globals.BatchRunning = true;
  plat::BeginWaitCursor();
  int journal = emb::JournalOk, journalError = 0;
  ProgressShown progress;
  const emb::BatchResult result =
      emb::BatchPaste(entries, all, Globals.ClipboardLogo, *Globals.PendingReport, &journal,
                      {ShowBatchProgress, &progress}, {}, &journalError);
  EndBatchProgress(progress);
  plat::EndWaitCursor();
  Globals.BatchRunning = false;
  if (result != emb::NoReportRoom && ReportTellsALogo(Globals.PendingReport->Text()))
    emb::KeepLastPasteFolder();  // a convenience: when it cannot be kept, nothing is said

  if (result == emb::BatchLocked) {
    // Another paste or undo is running and no form was touched: the dialog stays for a retry.
    Globals.PendingReport.reset();
    plat::MessageBox(dialog, emb::JournalResultText(journal), plat::MbOk);
    return true;
  }
  // The lines tell each form's fate; the box tells why forms were left or may not be undone.
  if (result == emb::BatchNoJournal)
    plat::MessageBox(dialog, emb::JournalResultText(journal, journalError), plat::MbOk);

  if (result == emb::NoReportRoom) {
    Globals.PendingReport.reset();
    NotEnoughMemory(dialog);
    return true;
  }
  if (!Globals.PendingReport->Empty() || all) {
    plat::EndDialog(dialog, 0);  // the report waits for the command's FlushReport
    return true;
  }
  Globals.PendingReport.reset();
  plat::MessageBox(dialog, UiText(TextSelectFiles), plat::MbOk);
  return true;
}

void OnStart(plat::Hwnd dialog) {
  FillFileListAtStart(dialog, PasteListId, PastePathId);
  plat::SetFocus(plat::GetDlgItem(dialog, PasteAllId));
}

bool OnCommand(plat::Hwnd dialog, int id, plat::LParam notification) {
  if (Globals.BatchRunning) return true;
  switch (id) {
    case plat::IdCancel:
      plat::EndDialog(dialog, 0);
      return true;
    case PasteListId:
      if (notification == plat::NotifyDoubleClick) OpenSelectedEntry(dialog);
      return true;
    case plat::IdOk:
      OpenSelectedEntry(dialog);
      return true;
    case PasteSelectionsId:
      return PasteAction(dialog, false);
    case PasteAllId:
      return PasteAction(dialog, true);
    default:
      return false;
  }
}

}  // namespace

void PasteCommand() {
  EnsureReportPane();
  // No main window: the pane could not be made and took the window along.
  if (Globals.MainWindow == nullptr) return;
  if (Globals.ReportPane != nullptr) plat::SetWindowText(Globals.ReportPane, emb::LineEnd);
  const ClipboardLogoForCommand logo;  // each paste button takes the picture anew
  plat::DialogBox("QZPaste", Globals.MainWindow, PASTEDLG);
  FlushReport();
}

bool PASTEDLG(plat::Hwnd dialog, unsigned message, plat::WParam wParam, plat::LParam lParam) {
  switch (message) {
    case plat::MsgInitDialog:
      OnStart(dialog);
      return false;  // the focus is set
    case plat::MsgCommand:
      return OnCommand(dialog, static_cast<int>(wParam), lParam);
    default:
      return false;
  }
}

}  // namespace app
