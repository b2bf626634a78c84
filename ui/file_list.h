// The form file list of the paste and view dialogs: filling the list and its path text through
// the layer, and the two ways of entering a directory from it.
#pragma once

#include <vector>

#include "engine/list_entry.h"
#include "ui/platform/platform.h"

namespace app {

// Lists FormsDirectory + FormExtension into the list; on a bad path shows
// "<FormsDirectory> is not a valid path name". Empties FormsDirectory either way. A listing the
// user stopped leaves the list as it was and counts as done.
bool FillFileList(plat::Hwnd dialog, int listId, int pathId);

// Starts the first listing of the dialog about to open (plat::ListAhead), so that the forms
// folder is read while the command takes the clipboard's picture and builds the dialog.
void ListFormsAhead();

// A dialog's first listing: a bad forms directory fails once with its box, which names it as an
// absolute path, and the second try lists the current directory. When the user stops it, the
// dialog ends as Cancel would.
void FillFileListAtStart(plat::Hwnd dialog, int listId, int pathId);

// The list's entries as they stand, each with its text and whether it is selected; false when
// there was no memory for them.
bool ReadListEntries(plat::Hwnd dialog, int listId, std::vector<emb::ListEntry>& entries);

// The paste dialog's open action: enters the first selected directory or drive, then lists
// again (which also clears the selection).
void OpenSelectedEntry(plat::Hwnd dialog);

// The view dialog's answer to a change of selection: a directory or drive is entered at once
// (a failed listing leaves the list as it is), a file becomes ChosenName.
void ViewSelectionChanged(plat::Hwnd dialog);

}  // namespace app
