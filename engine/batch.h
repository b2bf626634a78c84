// Pasting one picture into many form files, one report line per file.
#pragma once

#include <span>
#include <string>

#include "fit.h"
#include "outcome.h"

namespace emb {

// One entry of the file list as it stands: a bare file name, a directory as [NAME], or a drive
// as [-x-]; and whether the user selected it.
struct ListEntry {
  std::string text;
  bool selected = false;
};

enum BatchResult : int { BatchDone = 0, NoReportRoom = 1 };

// Walks the entries in list order; with `all` every entry, otherwise the selected ones; skips
// the entries whose text begins with "["; pastes into each remaining file. Then makes the
// pasted logos durable (MakeDurable: a form whose flush fails gets WriteError) and appends one
// line per file to `report`, in list order. NoReportRoom (and nothing pasted) when the room
// for the report and the codes could not be had.
int BatchPaste(std::span<const ListEntry> entries, bool all, const LogoBitmap& logo,
               Report& report);

}  // namespace emb
