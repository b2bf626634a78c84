// Batch paste: one picture into many form files, one report line each.
#include "engine/batch.h"

#include <algorithm>
#include <cstring>

#include "engine/list_entry.h"
#include "engine/slot.h"

namespace emb {

namespace {

bool IsFileEntry(const ListEntry& entry) { return ClassifyEntry(entry.text) == EntryKind::File; }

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
  return std::max<std::size_t>(entry.text.size(), ReportNameColumns) + LongestOutcomeText() +
         std::strlen(LineEnd);
}

struct Walk {
  std::span<const ListEntry> entries;
  bool all;
};

const char* ChosenForm(void* context, std::size_t i) {
  const Walk& walk = *static_cast<const Walk*>(context);
  return Chosen(walk.entries[i], walk.all) ? walk.entries[i].text.c_str() : nullptr;
}

}  // namespace

void PasteForms(const LogoBitmap& logo, std::span<OutcomeCode> codes, FormName nameOf,
                void* context) {
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const char* name = nameOf(context, i);
    codes[i] = name != nullptr ? PasteOrView(logo, name, Paste, nullptr) : NotPasted;
  }
  MakeDurable(codes, nameOf, context);
}

BatchResult BatchPaste(std::span<const ListEntry> entries, bool all, const LogoBitmap& logo,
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

  Walk walk{entries, all};
  PasteForms(logo, codes, ChosenForm, &walk);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (codes[i] == NotPasted) continue;
    AppendReportLine(report, std::string_view(entries[i].text), codes[i]);
  }
  return BatchDone;
}

}  // namespace emb
