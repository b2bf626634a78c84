// The Undo command.
#include "ui/undo_command.h"

#include "engine/state_folder.h"
#include "engine/undo.h"
#include "ui/globals.h"
#include "ui/report_pane.h"

namespace app {

void CheckUndo(plat::Hmenu menu) {
  plat::EnableMenuItem(menu, CmdUndo, emb::CanUndo() ? plat::MenuEnabled : plat::MenuGrayed);
}

void UndoCommand() {
  Globals.PendingReport.emplace();
  plat::BeginWaitCursor();
  const int result = emb::UndoBatch(*Globals.PendingReport);
  plat::EndWaitCursor();
  if (result != emb::JournalOk) {
    // No form was touched: one box says why, and the pane stays as it is.
    Globals.PendingReport.reset();
    plat::MessageBox(Globals.MainWindow, emb::JournalResultText(result), plat::MbOk);
    return;
  }
  FlushReport();  // one line per form, in the pane
}

}  // namespace app
