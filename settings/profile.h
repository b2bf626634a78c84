// The user's WIN.INI-style profile: [section] lines and key=value lines.
#pragma once

#include <string>
#include <string_view>

#include "engine/home.h"

namespace emb {

// Where the profile lives: $EMBLAZER_PROFILE when set; else $XDG_CONFIG_HOME/win.ini (by
// default ~/.config/win.ini) when it exists; else the Wine prefix's drive_c/windows/win.ini
// when there is one; else the first of these, which is then missing.
std::string ProfilePath();

// A profile's bytes as the reader takes them: UTF-16 with its byte-order mark (either order)
// turned into UTF-8, a UTF-8 mark dropped, anything else as it stands.
std::string ProfileText(std::string_view raw);

// An 8-bit text of the Windows character set (Windows-1252) in UTF-8, as Wine turns the paths
// of a profile saved in that set into host names.
std::string AnsiToUtf8(std::string_view text);

// Reads `key` of `section` from the profile, or `fallback` when the key (or the profile) is
// missing. Copies at most size - 1 characters into `out` and returns their count (0 for an
// empty value). Section and key names are compared without regard to case.
int GetProfileString(std::string_view section, std::string_view key, std::string_view fallback,
                     std::string& out, int size);

// The same on a profile's text, for the reader's own tests and the fuzzer.
int ProfileStringFromText(std::string_view text, std::string_view section, std::string_view key,
                          std::string_view fallback, std::string& out, int size);

}  // namespace emb
