// The Undo command: the forms of the last paste not yet undone get their old logos back.
#pragma once

#include "ui/platform/platform.h"

namespace app {

// Edit, Undo (Alt+Backspace): undoes the last paste not yet undone and shows one line per form
// in the pane; when there is none, or its journal cannot be used, a box says so.
void UndoCommand();

// Enables Undo while a paste is kept that has not been undone, grays it otherwise.
void CheckUndo(plat::Hmenu menu);

}  // namespace app
