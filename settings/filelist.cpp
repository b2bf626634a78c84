// How the entries of the form file list move the listing through directories.
#include "settings/filelist.h"

#include "settings/settings.h"

namespace emb {

std::string ListingPath(std::string_view directory) {
  return std::string(directory) + Settings.FormExtension;
}

void EnterListEntry(std::string_view entryText) { SelectEntry(entryText, Settings.FormsDirectory); }

bool EnterFirstSelectedDirectory(std::span<const ListEntry> entries) {
  for (const ListEntry& entry : entries) {
    if (!entry.selected || ClassifyEntry(entry.text) == EntryKind::File) continue;
    EnterListEntry(entry.text);
    return true;
  }
  return false;
}

ViewChoice ViewSelectionRule(bool isDirectory, std::string_view selection) {
  if (isDirectory) return {ListingPath(selection), ""};
  return {"", std::string(selection)};
}

}  // namespace emb
