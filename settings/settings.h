// The two settings from the profile's "Tabulon" section.
#pragma once

#include <string>

namespace emb {

// The pending directory of the next listing; ends in "\" after LoadSettings. Each listing of a
// dialog empties it: from then on the listed directory is current.
extern std::string FormsDirectory;
// The file pattern of every listing, at most 5 characters ("*.tbf" by default).
extern std::string FormExtension;

// Reads "forms" and "extension" with their defaults, and takes up the drives of the Wine prefix
// the profile lies in, if any.
void LoadSettings();

}  // namespace emb
