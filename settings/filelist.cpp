// How the entries of the form file list move the listing through directories.
#include "settings/filelist.h"

#include "settings/dos_name.h"
#include "settings/posix_handles.h"
#include "settings/settings.h"

namespace emb {

std::string ListingPath(std::string_view directory) {
  // Nothing is put between the two, so the directory must bring its own ending: "FORMS\" or "c:"
  // works, while a bare "FORMS" would run into the pattern.
  return std::string(directory) + Settings.FormExtension;
}

std::string AbsoluteFolderText(std::string_view directory) {
  if (directory.empty() || IsPathSeparator(directory.front()) || StartsWithDrive(directory))
    return std::string(directory);
  const DriveMap& map = Settings.Drives;
  if (map.drive != 0) {
    // The drive's folder is found by letter, A at 0 and C at 2, so the drive must be a capital
    // letter here.
    DosFolder here{map.drive, map.current[map.drive - 'A'], ""};
    std::string text = DosForm(here);
    if (text.back() != '\\') text += '\\';
    return text + std::string(directory);
  }
  std::string text = CurrentDirectory();
  if (text.empty()) return std::string(directory);  // the current directory went away
  if (text.back() != '/') text += '/';
  for (char c : directory) text += IsPathSeparator(c) ? '/' : c;
  return text;
}

void EnterListEntry(std::string_view entryText) { SelectEntry(entryText, Settings.FormsDirectory); }

bool EnterFirstSelectedDirectory(std::span<const ListEntry> entries) {
  for (const ListEntry& entry : entries) {
    // Whatever is not a file passes, so drives count as well as directories.
    if (!entry.selected || ClassifyEntry(entry.text) == EntryKind::File) continue;
    EnterListEntry(entry.text);
    return true;
  }
  return false;
}

ViewChoice ViewSelectionRule(bool isDirectory, std::string_view selection) {
  // Just one field is filled, and the empty one tells the caller which action does not apply.
  if (isDirectory) return {ListingPath(selection), ""};
  return {"", std::string(selection)};
}

}  // namespace emb
