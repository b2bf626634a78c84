// The report's texts and lines as the user reads them, written out here rather than taken from
// the engine: the oracle of the engine's, the reliability and the fuzz tests.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace emb::test {

// The text of each outcome code 0..8.
inline const char* const OutcomeTexts[9] = {
    "now has logo.",
    "error reading form file.",
    "has no space for a logo.",
    "logo must be black and white only.",
    "error writing logo to form file.",
    "Out of memory.",
    "now has logo - right side was clipped.",
    "now has logo - bottom side was clipped.",
    "now has logo - right and bottom sides were clipped.",
};

// The characters a name shows: well-formed UTF-8 (told by the byte ranges of its sequences)
// counts its characters, anything else its bytes.
inline std::size_t ShownColumns(const std::string& name) {
  auto in = [](unsigned char c, int low, int high) { return c >= low && c <= high; };
  auto at = [&](std::size_t k) {
    return k < name.size() ? static_cast<unsigned char>(name[k]) : 0;
  };
  auto tail = [&](std::size_t from, std::size_t count) {
    for (std::size_t k = from; k < from + count; ++k) {
      if (!in(at(k), 0x80, 0xBF)) return false;
    }
    return true;
  };
  std::size_t i = 0, characters = 0;
  while (i < name.size()) {
    const unsigned char c = at(i);
    std::size_t n = 0;
    if (c < 0x80)
      n = 1;
    else if (in(c, 0xC2, 0xDF) && tail(i + 1, 1))
      n = 2;
    else if (c == 0xE0 && in(at(i + 1), 0xA0, 0xBF) && tail(i + 2, 1))
      n = 3;
    else if ((in(c, 0xE1, 0xEC) || in(c, 0xEE, 0xEF)) && tail(i + 1, 2))
      n = 3;
    else if (c == 0xED && in(at(i + 1), 0x80, 0x9F) && tail(i + 2, 1))
      n = 3;
    else if (c == 0xF0 && in(at(i + 1), 0x90, 0xBF) && tail(i + 2, 2))
      n = 4;
    else if (in(c, 0xF1, 0xF3) && tail(i + 1, 3))
      n = 4;
    else if (c == 0xF4 && in(at(i + 1), 0x80, 0x8F) && tail(i + 2, 2))
      n = 4;
    else
      return name.size();
    i += n;
    ++characters;
  }
  return characters;
}

// The text of each undo code 0..4.
inline const char* const UndoTexts[5] = {
    "has its old logo back.",
    "changed since the paste - left as it is.",
    "was moved or replaced since the paste - left as it is.",
    "error reading form file.",
    "error writing logo to form file.",
};

// The line after an undo's form lines when its journal ends in damage.
inline const char DamagedTailText[] =
    "The undo journal ends in damage after the forms above; any form after them was left as "
    "it is.";

// The name as a line starts: spaces up to column 15 (at least one).
inline std::string NameColumn(std::string name) {
  const std::size_t shown = ShownColumns(name);
  name.append(shown < 15 ? 15 - shown : 1, ' ');
  return name;
}

// One report line: the name, spaces up to column 15 (at least one), the text, CR LF.
inline std::string ReportLine(std::string name, int code) {
  return NameColumn(std::move(name)) + OutcomeTexts[code] + "\r\n";
}

// One line of an undo's report, laid out as a paste's.
inline std::string UndoReportLine(std::string name, int code) {
  return NameColumn(std::move(name)) + UndoTexts[code] + "\r\n";
}

}  // namespace emb::test
