// The settings from the profile's "Tabulon" section, and the drives of the prefix it lies in:
// the settings' part of the program's state, in one record.
#pragma once

#include <string>

#include "settings/wine_prefix.h"

namespace emb {

struct SettingsState {
  // The pending directory of the next listing; ends in "\" after LoadSettings. Each listing of
  // a dialog empties it: from then on the listed directory is current.
  std::string FormsDirectory;
  // The file pattern of every listing, at most 5 characters ("*.tbf" by default).
  std::string FormExtension;
  // The map the lists use for the life of the program (no prefix until start-up finds one).
  DriveMap Drives;
};

extern SettingsState Settings;

// Reads "forms" and "extension" with their defaults, and takes up the drives of the Wine prefix
// the profile lies in, if any.
void LoadSettings();

}  // namespace emb
