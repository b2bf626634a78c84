// The two settings of the profile's "Tabulon" section, read once at start.
#include "settings/settings.h"

#include <sys/stat.h>

#include <climits>

#include "settings/dos_name.h"
#include "settings/last_folder.h"
#include "settings/profile.h"
#include "settings/wine_prefix.h"

namespace emb {

SettingsState Settings;

namespace {

// Whether the first listing would find `folder`: through the prefix's drives when there is a
// prefix, else as a host path.
bool FolderThere(const std::string& folder) {
  if (!Settings.Drives.prefix.empty()) {
    DosFolder found;
    return ResolveDosPath(Settings.Drives, folder, found) == DosPathOk;
  }
  struct stat st {};
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The forms folder when the profile names none: Tabulon in the current directory; when that is
// not there, the folder last pasted into, if it still is; else Tabulon all the same, so that
// the first listing names what was looked for.
std::string DefaultFormsFolder() {
  if (FolderThere("Tabulon")) return "Tabulon";
  const std::string last = LastPasteFolder();
  if (!last.empty() && FolderThere(last)) return last.back() == '/' ? last : last + "/";
  return "Tabulon";
}

}  // namespace

void LoadSettings() {
  // A profile inside a Wine prefix brings the prefix's drives, each at its root.
  Settings.Drives = DriveMap{};
  Settings.Drives.prefix = PrefixOfProfile(ProfilePath());

  // An empty value counts as missing. Host paths run far longer than DOS paths, so the value is
  // kept whole up to the system's path limit: a cut one would name another folder. It ends in a
  // separator: one already there is kept; a host path gets "/", a DOS path "\".
  std::string value;
  if (GetProfileString("Tabulon", "forms", "", value, PATH_MAX + 1) == 0)
    value = DefaultFormsFolder();
  const bool dosPath = !Settings.Drives.prefix.empty() || StartsWithDrive(value) ||
                       value.find('\\') != std::string::npos;
  if (value.back() != '\\' && value.back() != '/') value += dosPath ? '\\' : '/';
  Settings.FormsDirectory = value;

  // At most 5 characters: *.form reads as *.for.
  if (GetProfileString("Tabulon", "extension", "*.tbf", value, 6) == 0) value = "*.tbf";
  Settings.FormExtension = value;
}

}  // namespace emb
