// Batch paste: one picture into many form files, one report line each.
#include "engine/batch.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/slot.h"

namespace emb {

namespace {

bool IsFileEntry(const ListEntry& entry) { return entry.text.empty() || entry.text[0] != '['; }

std::size_t LongestOutcomeText() {
  std::size_t longest = 0;
  for (const char* text : OutcomeMessages) longest = std::max(longest, std::strlen(text));
  return longest;
}

// The longest line an entry can produce: the padded name, the longest text, the line end.
std::size_t LineBound(const ListEntry& entry) {
  return std::max<std::size_t>(entry.text.size(), 15) + LongestOutcomeText() +
         std::strlen(LineEnd);
}

// The line for an entry whose name could not even be copied: written straight from the entry.
void AppendOutOfMemoryLine(Report& report, const std::string& text) {
  static const char spaces[] = "               ";
  report.Append(text);
  if (text.size() < 15) report.Append(std::string_view(spaces, 15 - text.size()));
  report.Append(OutcomeMessages[OutOfMemory]);
  report.Append(LineEnd);
}

}  // namespace

int BatchPaste(std::span<const ListEntry> entries, bool all, const LogoBitmap& logo,
               Report& report) {
  // Room for every line the walk can produce, taken before any file is touched, so that
  // appending during the walk never needs memory.
  std::size_t room = report.Text().size();
  for (const ListEntry& entry : entries) {
    if ((all || entry.selected) && IsFileEntry(entry)) room += LineBound(entry);
  }
  if (!report.Reserve(room)) return NoReportRoom;

  std::string name;
  for (const ListEntry& entry : entries) {
    if (!all && !entry.selected) continue;
    if (!IsFileEntry(entry)) continue;  // a directory or a drive
    try {
      name.clear();
      name.append(entry.text);
    } catch (const std::bad_alloc&) {
      AppendOutOfMemoryLine(report, entry.text);
      continue;
    }
    OutcomeCode code = PasteOrView(logo, name, Paste, nullptr);
    AppendReportLine(report, name, code);
  }
  return BatchDone;
}

}  // namespace emb
