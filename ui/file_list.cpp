// The form file list of the paste and view dialogs, on the layer's list box services.
#include "ui/file_list.h"

#include <new>

#include "settings/filelist.h"
#include "settings/settings.h"
#include "ui/globals.h"
#include "ui/resources/resources.h"

namespace app {
namespace {

std::string FormsListingPath() { return emb::ListingPath(emb::Settings.FormsDirectory); }

// One listing of FormsDirectory: 1, 0 after the bad-path box, or plat::DirListStopped. The box
// names the folder in full when `inFull` (it came from no list the user sees); the name is
// taken after the listing, which on a bad path changed neither the folder nor the drives.
int ListFormsDirectory(plat::Hwnd dialog, int listId, int pathId, bool inFull) {
  const int listed = plat::DlgDirList(dialog, FormsListingPath(), listId, pathId, emb::ListFlags);
  if (listed == 0) {
    const std::string& folder = emb::Settings.FormsDirectory;
    const std::string named = inFull ? emb::AbsoluteFolderText(folder) : folder;
    plat::MessageBox(dialog, UiText(TextNotValidPath, {named}), plat::MbOk);
  }
  emb::Settings.FormsDirectory.clear();  // from now on the current directory is the listed one
  return listed;
}

}  // namespace

bool FillFileList(plat::Hwnd dialog, int listId, int pathId) {
  return ListFormsDirectory(dialog, listId, pathId, false) != 0;
}

void ListFormsAhead() { plat::ListAhead(FormsListingPath(), emb::ListFlags); }

// The forms folder the profile gave (or its default) comes from no list the user sees, so its
// box names it in full.
void FillFileListAtStart(plat::Hwnd dialog, int listId, int pathId) {
  int listed = ListFormsDirectory(dialog, listId, pathId, true);
  if (listed == 0) listed = ListFormsDirectory(dialog, listId, pathId, false);
  // Stopping the first listing is declining the dialog: there is nothing in it to choose from.
  if (listed == plat::DirListStopped) plat::EndDialog(dialog, 0);
}

bool ReadListEntries(plat::Hwnd dialog, int listId, std::vector<emb::ListEntry>& entries) {
  try {
    const int count = plat::ListCount(dialog, listId);
    entries.reserve(count > 0 ? count : 0);
    for (int i = 0; i < count; ++i) {
      entries.push_back({plat::ListText(dialog, listId, i), plat::ListSelected(dialog, listId, i)});
    }
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void OpenSelectedEntry(plat::Hwnd dialog) {
  std::vector<emb::ListEntry> entries;
  if (ReadListEntries(dialog, PasteListId, entries)) emb::EnterFirstSelectedDirectory(entries);
  FillFileList(dialog, PasteListId, PastePathId);  // once: no second try here
}

void ViewSelectionChanged(plat::Hwnd dialog) {
  std::string selection;
  const bool isDirectory = plat::DlgDirSelect(dialog, selection, ViewListId) != 0;
  emb::ViewChoice choice = emb::ViewSelectionRule(isDirectory, selection);
  if (!choice.listPath.empty()) {
    // The result is not looked at: a failed listing leaves the list as the layer left it.
    plat::DlgDirList(dialog, choice.listPath, ViewListId, ViewPathId, emb::ListFlags);
  }
  Globals.ChosenName = std::move(choice.chosenName);
}

}  // namespace app
