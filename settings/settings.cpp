// The two settings of the profile's "Tabulon" section, read once at start.
#include "settings/settings.h"

#include "settings/profile.h"
#include "settings/wine_prefix.h"

namespace emb {

SettingsState Settings;

void LoadSettings() {
  // An empty value counts as missing. The read keeps at most 127 characters, so the directory
  // holds at most 128 with its backslash.
  std::string value;
  if (GetProfileString("Tabulon", "forms", "Tabulon", value, 128) == 0) value = "Tabulon";
  if (value.back() != '\\') value += '\\';
  Settings.FormsDirectory = value;

  // At most 5 characters: *.form reads as *.for.
  if (GetProfileString("Tabulon", "extension", "*.tbf", value, 6) == 0) value = "*.tbf";
  Settings.FormExtension = value;

  // A profile inside a Wine prefix brings the prefix's drives, each at its root.
  Settings.Drives = DriveMap{};
  Settings.Drives.prefix = PrefixOfProfile(ProfilePath());
}

}  // namespace emb
