// Wine prefixes: where Tabulon keeps its WIN.INI when it runs under Wine, and the prefix's drive
// map (dosdevices/), through which DOS paths such as C:\TABULON\FORMS reach the same host
// folders that Tabulon reaches.
//
// A DOS path resolves as on DOS: a drive letter (either case) and a colon, "\" or "/" between
// components, "." and ".." taken lexically with ".." stopping at the drive's root. "C:" alone or
// "C:NAME" starts at that drive's current folder, "\NAME" at the current drive's root, a path
// without either at the current folder. Each component is looked up without regard to case
// (of the Latin, Greek and Cyrillic letters of UTF-8 names): the name as written when it
// exists, else the first entry in the order in which the folder lists them; a name that is no
// UTF-8 and not there as written is then looked for as Wine names it, in Windows-1252. A trailing
// dot or space of a component is dropped.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace emb {

// The prefix Wine uses: $WINEPREFIX when it is an absolute path, else ~/.wine; empty without a
// home folder.
std::string DefaultWinePrefix();

// The prefix's drive_c/windows/win.ini, "windows" and "win.ini" looked up as DOS components
// are; empty when there is none.
std::string PrefixProfile(const std::string& prefix);

// The nearest folder above `profilePath` that holds a dosdevices/ folder; empty when the
// profile lies in no prefix.
std::string PrefixOfProfile(const std::string& profilePath);

// Results of resolving a DOS path.
enum DosPathResult : int {
  DosPathOk = 0,
  DosPathBadName,     // not a path DOS allows: a forbidden character, a device name, "\\server"
  DosPathNoDrive,     // the letter is not mapped, or its link dangles, loops or is no folder
  DosPathMissing,     // a folder of the path does not exist
  DosPathNotFolder,   // a component names a file, not a folder
  DosPathLoop,        // symbolic links that loop
  DosPathUnreadable,  // a folder on the way could not be searched or read
};

// A folder reached by a DOS path.
struct DosFolder {
  char drive = 0;                  // 'A'..'Z'; 0 for a host folder, not reached through a drive
  std::vector<std::string> names;  // the folders below the root, as named on disk
  std::string host;                // the host path
};

// A prefix's drives and the state DOS keeps for them.
struct DriveMap {
  std::string prefix;                                  // empty: no prefix, hence no drives
  std::array<std::vector<std::string>, 26> current{};  // each drive's current folder (root first)
  char drive = 0;  // the drive of the current folder; 0 while that is a host folder
};

// The host path of a drive's root: <prefix>/dosdevices/<letter>:.
std::string DriveRoot(const DriveMap& map, char letter);

// The letters (lower case, in order) whose dosdevices link leads to a folder.
std::vector<char> MappedDrives(const DriveMap& map);

// Resolves a DOS path (a folder) against the map's current drive and folders and, for a host
// folder, the process's current directory. Changes nothing; DosPathOk and `out` filled, or a
// failure code with `out` untouched.
int ResolveDosPath(const DriveMap& map, std::string_view path, DosFolder& out);

// Makes a resolved folder the current one: its drive becomes current and keeps it as its
// current folder. A host folder leaves every drive's folder as it is.
void EnterDosFolder(DriveMap& map, const DosFolder& folder);

// How the folder reads to the user: C:\TABULON\FORMS (letter in capitals, folders as named on
// disk) when it was reached through a drive, else its host path.
std::string DosForm(const DosFolder& folder);

// Whether a DOS path can name `name` as it stands: no control character and none of
// " * / : < > ? \ |, no trailing dot or space, no device name such as CON or LPT1 ("." and ".."
// are allowed).
bool DosNameAllowed(std::string_view name);

}  // namespace emb
