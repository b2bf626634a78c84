// Directory listing and selection off DOS: the core of the list box's directory services.
//
// A listing path is an optional directory (separators "\" or "/") followed by a pattern with DOS
// wildcards. Entries: matching regular files by bare name, each subdirectory as [NAME] ([..]
// too, except at the root), hidden dot-files left out, sorted without regard to case. Each entry
// is written as engine/list_entry.h says, so that no name is taken for another kind. There are no
// drive letters here: no drive entries are listed, and a drive alone
// ("c:*.tbf") is not a valid path.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/list_entry.h"

namespace emb {

enum : unsigned { ListDirectories = 0x0010, ListDrives = 0x4000 };

struct DirListing {
  std::vector<std::string> entries;  // sorted, as the list shows them
  std::string path;                  // the directory now current, for the path text
  std::string gone;  // the current directory had been deleted: its path (`path` is above it)
};

// Lets another thread follow a listing as it reads and stop it: a stopped listing returns false
// at its next entry, with the current directory unchanged.
struct ListingWatch {
  std::atomic<std::size_t> read{0};  // directory entries read so far
  std::atomic<bool> stop{false};
};

// Lists `listPath` and makes its directory current. False, with the current directory unchanged
// and `out` untouched, when the directory is missing, not a directory or unreadable. A listing path
// relative to a current directory that has been deleted is taken relative to the nearest
// existing folder above it, and `out.gone` names the deleted one.
bool ListDirectory(std::string_view listPath, unsigned flags, DirListing& out,
                   ListingWatch* watch = nullptr);

// DOS wildcard match ("*" and "?"), without regard to case.
bool DosMatch(std::string_view pattern, std::string_view name);

// The order of a listing: texts compared without regard to case (ASCII letters folded to upper
// case, bytes otherwise compared as unsigned), ties broken bytewise. File names that begin with
// a letter or digit thus come before the directories, and [..] comes first among these.
bool ListOrderLess(std::string_view a, std::string_view b);

}  // namespace emb
