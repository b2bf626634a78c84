// The Paste command: the user picks form files and the clipboard picture goes into each.
#include "ui/paste_dialog.h"

#include <atomic>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "engine/batch.h"
#include "engine/journal.h"
#include "engine/state_folder.h"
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

bool Room(std::vector<int>& errors, std::size_t size) {
  try {
    errors.resize(size);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The lines after the report's own: why forms were not pasted, and how many a stop left of
// all the forms chosen (each form done has its one line).
void AppendClosingLines(emb::Report& report, std::span<const int> errors, std::size_t stopped) {
  const std::string_view text = report.Text();
  std::size_t done = 0;
  for (std::size_t at = 0; (at = text.find(emb::LineEnd, at)) != std::string_view::npos; at += 2)
    ++done;
  const std::string reasons = emb::NotPastedLine(errors);
  if (!reasons.empty()) report.Append(reasons + emb::LineEnd);
  if (stopped == 0) return;
  report.Append(
      UiText(TextPasteStopped, {std::to_string(stopped), std::to_string(done + stopped)}) +
      emb::LineEnd);
}

// One batch over the list into a new pending report, its progress shown and its stop live.
emb::BatchResult RunBatch(plat::Hwnd dialog, std::span<const emb::ListEntry> entries, bool all,
                          std::span<int> errors, emb::BatchExtras& extras, int& journal,
                          int& journalError) {
  Globals.PendingReport.emplace();
  Globals.BatchRunning = true;
  plat::BeginWaitCursor();
  std::atomic<bool> stop{false};
  ProgressShown progress;
  progress.stop = &stop;
  progress.stopButton = plat::GetDlgItem(dialog, plat::IdCancel);
  const emb::BatchResult result =
      emb::BatchPaste(entries, all, Globals.ClipboardLogo, *Globals.PendingReport, &journal,
                      {ShowBatchProgress, &progress, &stop}, errors, &journalError, &extras);
  EndBatchProgress(progress);
  plat::EndWaitCursor();
  Globals.BatchRunning = false;
  return result;
}

// The journal failed before any form was touched: the user may paste without Undo. True
// for that; false when the user cancels.
bool PasteWithoutUndo(plat::Hwnd dialog, int journal, int journalError) {
  std::string folder = emb::StateFolder();
  if (folder.empty()) folder = "(no home folder)";
  const std::string why = journalError != 0 ? std::string(std::strerror(journalError)) + "."
                                            : std::string(emb::JournalResultText(journal));
  return plat::MessageBox(dialog, UiText(TextNoJournalAsk, {folder, why}),
                          plat::MbOkCancel | plat::MbIconQuestion | plat::MbDefButton2) ==
         plat::IdOk;
}

// "Paste &All" (all) or "Paste &Selections".
bool PasteAction(plat::Hwnd dialog, bool all) {
  if (!TakeClipboardLogoAgain(dialog, Globals.PictureAtPasteStart)) return false;  // it stays

  std::vector<emb::ListEntry> entries;
  std::vector<int> errors;  // each form's reason, for the closing line
  if (!ReadListEntries(dialog, PasteListId, entries) || !Room(errors, entries.size())) {
    NotEnoughMemory(dialog);
    return true;
  }
  int journal = emb::JournalOk, journalError = 0;
  emb::BatchExtras extras;
  emb::BatchResult result = RunBatch(dialog, entries, all, errors, extras, journal, journalError);
  if (result == emb::BatchNoJournal && extras.journalFailedFirst) {
    // No form was touched, so no line is shown: the user chooses between no Undo and nothing.
    Globals.PendingReport.reset();
    if (!PasteWithoutUndo(dialog, journal, journalError)) return true;  // the dialog stays
    extras = {};
    extras.withoutJournal = true;
    result = RunBatch(dialog, entries, all, errors, extras, journal, journalError);
  }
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
  AppendClosingLines(*Globals.PendingReport, errors, extras.stopped);
  if (!Globals.PendingReport->Empty() || all) {
    plat::EndDialog(dialog, 0);  // the report waits for the command's FlushReport
    return true;
  }
  Globals.PendingReport.reset();
  plat::MessageBox(dialog, UiText(TextSelectFiles), plat::MbOk);
  return true;
}

// Paste All has the focus before the window shows, and the window shows before its list is
// filled: the window system maps it while the forms folder is read, and its first paint, after
// the filling, shows the whole list. A listing long enough to show its progress shows it over
// the dialog, whose focus is on a button, not on the list still empty.
void OnStart(plat::Hwnd dialog) {
  plat::SetFocus(plat::GetDlgItem(dialog, PasteAllId));
  plat::ShowWindow(dialog, plat::ShowNormal);
  FillFileListAtStart(dialog, PasteListId, PastePathId);
}

bool OnCommand(plat::Hwnd dialog, int id, plat::LParam notification) {
  if (Globals.BatchRunning) {
    // Cancel stops a batch whose progress shows; all else waits for its end.
    if (id == plat::IdCancel && Globals.BatchStop != nullptr) Globals.BatchStop->store(true);
    return true;
  }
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
  ListFormsAhead();                    // the folder is read meanwhile
  const ClipboardLogoForCommand logo;  // each paste button takes the picture anew
  Globals.PictureAtPasteStart = TakeClipboardLogo(Globals.MainWindow);
  plat::DialogBox("QZPaste", Globals.MainWindow, PASTEDLG);
  plat::DropListingAhead();  // the dialog took it, unless it never came up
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
