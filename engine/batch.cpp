// Batch paste: one picture into many form files, one report line each.
#include "engine/batch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "engine/journal.h"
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

// Forms between two flushes of the journal from the pool: its records reach the disk as the
// batch goes, and the flush at its end waits only for the last few.
constexpr std::uint32_t JournalFlushEvery = 256;

struct Ahead {
  Journal journal;
  int result = JournalOk;  // the journal's state: once not JournalOk, no form is written
  bool refused = false;    // a form was left unwritten for it
};

// The form's record, ahead of its write. A journal that could not even be prepared refuses
// here, so that a form which is never to be written still gets its own outcome.
int RecordForm(void* context, int fd, const char* fileName, off_t position,
               std::span<const unsigned char> bytes, const SlotGeometry& slot) {
  Ahead& ahead = *static_cast<Ahead*>(context);
  if (ahead.result == JournalOk)
    ahead.result = JournalForm(ahead.journal, fd, fileName, position, bytes, slot.rowBytes,
                               slot.rows);
  ahead.refused = ahead.result != JournalOk;
  return ahead.result;
}

}  // namespace

int PasteForms(const LogoBitmap& logo, std::span<OutcomeCode> codes, FormName nameOf,
               void* context) {
  Ahead ahead;
  ahead.result = OpenJournal(ahead.journal, logo);
  DurableForms durable(codes);
  BeginAlertBatch();
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const char* name = nameOf(context, i);
    if (name == nullptr) {
      codes[i] = NotPasted;
      continue;
    }
    int kept = -1;
    codes[i] = PasteIntoForm(logo, name, RecordForm, &ahead, kept);
    if (kept >= 0) durable.Add(kept, i);
    if (kept >= 0 && ahead.journal.forms % JournalFlushEvery == 0)
      durable.FlushJournal(ahead.journal.fd);
  }
  EndAlertBatch();
  // The journal's end and flush while the forms' flushes go on.
  const int closed = CloseJournal(ahead.journal);
  durable.Finish();
  if (ahead.refused) return ahead.result;
  return closed == JournalOk && !durable.journalFailed ? JournalOk : JournalEndFailed;
}

BatchResult BatchPaste(std::span<const ListEntry> entries, bool all, const LogoBitmap& logo,
                       Report& report, int* journalResult) {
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
  const int journal = PasteForms(logo, codes, ChosenForm, &walk);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (codes[i] == NotPasted) continue;
    AppendReportLine(report, std::string_view(entries[i].text), codes[i]);
  }
  if (journalResult != nullptr) *journalResult = journal;
  return journal == JournalOk ? BatchDone : BatchNoJournal;
}

}  // namespace emb
