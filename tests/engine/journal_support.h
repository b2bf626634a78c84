// A journaled paste over real forms, for the undo tests: each form's record goes ahead of its
// write, as in a batch, in a state folder of the test's own.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/fileio.h"
#include "engine/journal.h"
#include "engine/state_folder.h"
#include "engine/undo.h"
#include "form_files.h"
#include "tests/support/report_lines.h"

namespace emb::test {

// Pastes `logo` into each form in order with a journal; the journal's result (JournalOk, or
// why it failed; forms after a failure are not written).
inline int JournaledPaste(const std::vector<std::string>& names, const LogoBitmap& logo) {
  Journal journal;
  int result = OpenJournal(journal, logo);
  for (const std::string& name : names) {
    if (result != JournalOk) break;
    int fd = -1;
    SlotGeometry slot;
    if (OpenLogoSlot(name, fd, slot) != LogoPasted) continue;
    SlotImage image;
    if (OutcomeHasLogo(FitLogo(slot.rowBytes, slot.rows, logo, image))) {
      const off_t bits = off_t{slot.slotPointer} + 8;
      result = JournalForm(journal, fd, name, bits, image.bytes.bytes(), slot.rowBytes, slot.rows);
      if (result == JournalOk) WriteFully(fd, image.bytes.data(), image.bytes.size(), bits);
    }
    Files().close(fd);
  }
  const int closed = CloseJournal(journal);
  return result != JournalOk ? result : closed;
}

// The report of an undo as its lines, without the line ends.
inline std::vector<std::string> Lines(const Report& report) {
  std::vector<std::string> lines;
  std::string_view text = report.Text();
  for (std::size_t end; (end = text.find("\r\n")) != std::string_view::npos;
       text.remove_prefix(end + 2))
    lines.emplace_back(text.substr(0, end));
  return lines;
}

// An undo's line as Lines gives it.
inline std::string UndoLine(std::string name, int code) {
  const std::string line = UndoReportLine(std::move(name), code);
  return line.substr(0, line.size() - 2);
}

// Points XDG_STATE_HOME at `folder` for the test's lifetime.
struct StateHome {
  explicit StateHome(const std::string& folder) {
    if (const char* old = std::getenv("XDG_STATE_HOME")) saved = old, had = true;
    ::setenv("XDG_STATE_HOME", folder.c_str(), 1);
  }
  ~StateHome() {
    if (had)
      ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
      ::unsetenv("XDG_STATE_HOME");
  }
  std::string saved;
  bool had = false;
};

}  // namespace emb::test
