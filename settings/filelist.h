// The navigation rules of the form file list shared by the paste and view dialogs: which
// directory the next listing shows, and what choosing entries does to it. The dialogs' own
// glue (filling the controls, the bad-path box) is in ui/file_list.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "engine/list_entry.h"
#include "settings/dirlist.h"

namespace emb {

// Every listing shows the drives and the directories besides the matching files.
inline constexpr unsigned ListFlags = ListDirectories | ListDrives;

// The listing path that lists `directory` (empty: the current one) with FormExtension.
std::string ListingPath(std::string_view directory);

// A pending directory as a box names it before the first listing: a relative one after the
// folder it is taken in (the current drive's folder in DOS form, else the host's current
// directory, with "/" between names); an empty, rooted or drive path as it stands.
std::string AbsoluteFolderText(std::string_view directory);

// Sets FormsDirectory from a directory ([NAME]) or drive ([-x-]) entry: NAME and "\", or x and
// ":".
void EnterListEntry(std::string_view entryText);

// The paste dialog's open action: the first selected directory or drive entry, in list order,
// becomes the pending directory; selected files are passed over. False when there is none.
bool EnterFirstSelectedDirectory(std::span<const ListEntry> entries);

// The view dialog's rule for a new selection. `selection` is what choosing the entry gave (see
// SelectEntry) and `isDirectory` whether it names a directory or drive: that is listed at once,
// bypassing FormsDirectory, and nothing stays chosen; a file becomes the chosen name.
struct ViewChoice {
  std::string listPath;    // the listing path to list now, or empty
  std::string chosenName;  // the file chosen, or empty
};
ViewChoice ViewSelectionRule(bool isDirectory, std::string_view selection);

}  // namespace emb
