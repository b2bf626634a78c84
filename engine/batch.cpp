// Batch paste: one picture into many form files, one report line each.
#include "engine/batch.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/durable.h"
#include "engine/slot.h"

namespace emb {

namespace {

// The code kept for an entry that the walk passes over (not chosen, or a directory or drive).
constexpr OutcomeCode NotPasted = -1;

bool IsFileEntry(const ListEntry& entry) { return entry.text.empty() || entry.text[0] != '['; }

bool Chosen(const ListEntry& entry, bool all) {
  return (all || entry.selected) && IsFileEntry(entry);
}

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

// The line for an entry whose name could not even be copied for padding: written straight
// from the entry, in the same layout.
void AppendLineAsIs(Report& report, const std::string& text, OutcomeCode code) {
  static const char spaces[] = "               ";
  report.Append(text);
  if (text.size() < 15) report.Append(std::string_view(spaces, 15 - text.size()));
  report.Append(OutcomeMessages[code]);
  report.Append(LineEnd);
}

}  // namespace

int BatchPaste(std::span<const ListEntry> entries, bool all, const LogoBitmap& logo,
               Report& report) {
  // Room for every line the walk can produce, taken before any file is touched, so that
  // appending after the walk never needs memory.
  std::size_t room = report.Text().size();
  std::size_t chosen = 0;
  for (const ListEntry& entry : entries) {
    if (!Chosen(entry, all)) continue;
    room += LineBound(entry);
    ++chosen;
  }
  if (!report.Reserve(room)) return NoReportRoom;
  if (chosen == 0) return BatchDone;

  // The code of every entry in list order, kept until the forms are durable: only then may a
  // line say that a form has its logo. Taken with the report's room, before any file.
  WorkMemory codeRoom(entries.size() * sizeof(OutcomeCode));
  if (!codeRoom.ok()) return NoReportRoom;
  const std::span<OutcomeCode> codes(reinterpret_cast<OutcomeCode*>(codeRoom.data()),
                                     entries.size());

  for (std::size_t i = 0; i < entries.size(); ++i) {
    codes[i] = Chosen(entries[i], all) ? PasteOrView(logo, entries[i].text, Paste, nullptr)
                                       : NotPasted;
  }
  MakeDurable(codes, [&entries](std::size_t i) { return entries[i].text.c_str(); });

  std::string name;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (codes[i] == NotPasted) continue;
    try {
      name.assign(entries[i].text);
    } catch (const std::bad_alloc&) {
      AppendLineAsIs(report, entries[i].text, codes[i]);
      continue;
    }
    AppendReportLine(report, name, codes[i]);
  }
  return BatchDone;
}

}  // namespace emb
