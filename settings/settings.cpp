// The two settings of the profile's "Tabulon" section, read once at start.
#include "settings/settings.h"

#include <climits>

#include "settings/dos_name.h"
#include "settings/profile.h"
#include "settings/wine_prefix.h"

namespace emb {

SettingsState Settings;

void LoadSettings() {
  // A profile inside a Wine prefix brings the prefix's drives, each at its root.
  Settings.Drives = DriveMap{};
  Settings.Drives.prefix = PrefixOfProfile(ProfilePath());

  // An empty value counts as missing. Host paths run far longer than DOS paths, so the value is
  // kept whole up to the system's path limit: a cut one would name another folder. It ends in a
  // separator: one already there is kept; a host path gets "/", a DOS path "\".
  std::string value;
  if (GetProfileString("Tabulon", "forms", "Tabulon", value, PATH_MAX + 1) == 0) value = "Tabulon";
  const bool dosPath = !Settings.Drives.prefix.empty() || StartsWithDrive(value) ||
                       value.find('\\') != std::string::npos;
  if (value.back() != '\\' && value.back() != '/') value += dosPath ? '\\' : '/';
  Settings.FormsDirectory = value;

  // At most 5 characters: *.form reads as *.for.
  if (GetProfileString("Tabulon", "extension", "*.tbf", value, 6) == 0) value = "*.tbf";
  Settings.FormExtension = value;
}

}  // namespace emb
