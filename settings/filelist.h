// The form file list shared by the paste and view dialogs, and its directory navigation.
#pragma once

#include <string>

namespace plat {
struct Window;
}

namespace emb {

// The name of the file chosen in a list (view dialog), or the entry being processed.
extern std::string ChosenName;

// What the list needs of the windowing layer. The program hands in the layer's services at
// start, which keeps this code below the user interface.
struct ListServices {
  int (*dirList)(plat::Window* dialog, const std::string& spec, int listId, int pathId,
                 unsigned flags);
  int (*dirSelect)(plat::Window* dialog, std::string& out, int listId);
  int (*count)(plat::Window* dialog, int listId);
  bool (*selected)(plat::Window* dialog, int listId, int index);
  std::string (*text)(plat::Window* dialog, int listId, int index);
  int (*messageBox)(plat::Window* owner, const std::string& text, unsigned style);
};
extern ListServices ListHost;

inline constexpr unsigned ListFlags = 0x4010;  // drives and directories besides the files

// Lists FormsDirectory + FormExtension into the list; on a bad path shows
// "<FormsDirectory> is not a valid path name". Empties FormsDirectory either way.
bool FillFileList(plat::Window* dialog, int listId, int pathId);

// Sets FormsDirectory from a directory ([NAME]) or drive ([-x-]) entry.
void EnterListEntry(const std::string& entryText);

// The paste dialog's open action (list 404, path text 403).
void OpenSelectedEntry(plat::Window* dialog);

// The view dialog's reaction to a change of selection (list 504, path text 503).
void ViewSelectionChanged(plat::Window* dialog);

}  // namespace emb
