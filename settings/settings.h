// The two settings from the profile's "Tabulon" section.
#pragma once

#include <string>

namespace emb {

// The pending directory of the next listing; ends in "\" after LoadSettings, emptied by it.
extern std::string FormsDirectory;
// The file pattern of every listing, at most 5 characters ("*.tbf" by default).
extern std::string FormExtension;

// Prepares LineEnd, then reads "forms" and "extension" with their defaults, and takes up the
// drives of the Wine prefix the profile lies in, if any.
void LoadSettings();

}  // namespace emb
