// Pasting one picture into many form files, one report line per file.
#pragma once

#include <span>
#include <string>

#include "durable.h"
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

// The code PasteForms keeps for an entry that names no form.
inline constexpr OutcomeCode NotPasted = -1;

// The walk of every batch, the program's and the tool's: pastes into the form nameOf(context, i)
// names, for each i in order, one form opened, written and closed before the next, keeping its
// outcome in codes[i] (NotPasted where nameOf gives nullptr); then makes the pasted logos
// durable (MakeDurable), so that a code that says "logo" means the logo is on the disk.
void PasteForms(const LogoBitmap& logo, std::span<OutcomeCode> codes, FormName nameOf,
                void* context);

// What the user is told when a batch's room (or the list it walks) cannot be had.
inline constexpr char NotEnoughMemoryText[] = "Not enough memory. Try selecting fewer files";

// Walks the entries in list order; with `all` every entry, otherwise the selected ones; skips
// the entries whose text begins with "["; pastes into each remaining file. Then makes the
// pasted logos durable (MakeDurable: a form whose flush fails gets WriteError) and appends one
// line per file to `report`, in list order. NoReportRoom (and nothing pasted) when the room
// for the report and the codes could not be had.
BatchResult BatchPaste(std::span<const ListEntry> entries, bool all, const LogoBitmap& logo,
                       Report& report);

}  // namespace emb
