// The folder the user last pasted into, kept in the program's own state folder (never in the
// profile, which Tabulon shares), so that a start without a forms folder opens there.
//
// The file is <state folder>/last-folder: the folder's absolute host path and a line feed.
#pragma once

#include <string>

namespace emb {

// The remembered folder, or "" when none is kept (no file, unreadable, not an absolute path).
// Whether it still exists is for the caller to see.
std::string LastPasteFolder();

// Remembers the process's current directory as the folder last pasted into. Replaces the file
// whole (a new file renamed over it); false when the state folder or the file cannot be had.
bool KeepLastPasteFolder();

}  // namespace emb
