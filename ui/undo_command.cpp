// The Undo command.
#include "ui/undo_command.h"

#include <atomic>
#include <cstddef>
#include <string>

#include "engine/state_folder.h"
#include "engine/undo.h"
#include "ui/batch_progress.h"
#include "ui/globals.h"
#include "ui/report_pane.h"
#include "ui/resources/resources.h"

namespace app {
namespace {

// The journal is the user's, not the folder's: the paste it would undo may have been made in
// another folder, days ago. Names it and asks; true on Yes. A journal that cannot be read is
// not asked about: the undo itself says why it is refused.
bool UserConfirms(const emb::JournalInfo& paste) {
  std::string date, time;
  emb::LocalStart(paste.start, date, time);
  const std::string forms = std::to_string(paste.forms) + (paste.forms == 1 ? " form" : " forms");
  const std::string question = UiText(TextUndoQuestion, {forms, paste.folder, date, time});
  return plat::MessageBox(Globals.MainWindow, question, plat::MbYesNo | plat::MbIconQuestion) ==
         plat::IdYes;
}

}  // namespace

void CheckUndo(plat::Hmenu menu) {
  plat::EnableMenuItem(menu, CmdUndo, emb::CanUndo() ? plat::MenuEnabled : plat::MenuGrayed);
}

void UndoCommand() {
  emb::JournalInfo paste;
  const int found = emb::PasteToUndo(paste);
  const bool named = found == emb::JournalOk || found == emb::JournalTailDamaged;
  if (named && !UserConfirms(paste)) return;
  Globals.PendingReport.emplace();
  Globals.BatchRunning = true;
  plat::BeginWaitCursor();
  emb::UndoForms forms;
  std::atomic<bool> stop{false};
  ProgressShown progress;
  progress.stop = &stop;  // Escape, once the progress shows
  // The paste named is the one undone, even when another has been made since the question.
  const int result = emb::UndoBatch(*Globals.PendingReport, forms, named ? paste.path : "",
                                    {ShowBatchProgress, &progress, &stop});
  EndBatchProgress(progress);
  plat::EndWaitCursor();
  Globals.BatchRunning = false;
  if (result != emb::JournalOk) {
    // No form was touched: one box says why, and the pane stays as it is.
    Globals.PendingReport.reset();
    plat::MessageBox(Globals.MainWindow, emb::JournalResultText(result), plat::MbOk);
    return;
  }
  if (forms.stopped != 0) {
    // The forms a stop left have no line; one closing line counts them.
    const std::size_t all = forms.names.size() + forms.stopped;
    Globals.PendingReport->Append(
        UiText(TextUndoStopped, {std::to_string(forms.stopped), std::to_string(all)}) +
        emb::LineEnd);
  }
  FlushReport();  // one line per form, in the pane
}

}  // namespace app
