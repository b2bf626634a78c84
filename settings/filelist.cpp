// The form file list of the paste and view dialogs, and how its entries move the listing
// through directories.
#include "settings/filelist.h"

#include "settings/dirlist.h"
#include "settings/settings.h"

namespace emb {

std::string ChosenName;
ListServices ListHost{};

namespace {
constexpr unsigned MessageOk = 0;  // OK button only
constexpr int PasteList = 404, PastePath = 403;
constexpr int ViewList = 504, ViewPath = 503;
}  // namespace

bool FillFileList(plat::Window* dialog, int listId, int pathId) {
  std::string spec = FormsDirectory + FormExtension;
  bool listed = ListHost.dirList(dialog, spec, listId, pathId, ListFlags) != 0;
  if (!listed) ListHost.messageBox(dialog, FormsDirectory + " is not a valid path name", MessageOk);
  FormsDirectory.clear();  // from now on the current directory is the listed one
  return listed;
}

void EnterListEntry(const std::string& entryText) {
  if (entryText.size() >= 2 && entryText[1] == '-') {  // a drive, [-c-]
    FormsDirectory.assign(entryText.substr(2, 1));
    FormsDirectory += ':';
    return;
  }
  FormsDirectory.assign(DirectoryEntryName(entryText));
  FormsDirectory += '\\';
}

void OpenSelectedEntry(plat::Window* dialog) {
  int count = ListHost.count(dialog, PasteList);
  for (int i = 0; i < count; ++i) {
    if (!ListHost.selected(dialog, PasteList, i)) continue;
    ChosenName = ListHost.text(dialog, PasteList, i);
    if (!ChosenName.empty() && ChosenName[0] == '[') {
      EnterListEntry(ChosenName);
      break;
    }
  }
  FillFileList(dialog, PasteList, PastePath);
}

void ViewSelectionChanged(plat::Window* dialog) {
  std::string spec;
  if (ListHost.dirSelect(dialog, spec, ViewList)) {
    spec += FormExtension;
    ListHost.dirList(dialog, spec, ViewList, ViewPath, ListFlags);  // a failure leaves the list
    ChosenName.clear();
  } else {
    ChosenName = spec;
  }
}

}  // namespace emb
