// The report's texts and lines as the user reads them, written out here rather than taken from
// the engine: the oracle of the engine's, the reliability and the fuzz tests.
#pragma once

#include <string>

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

// One report line: the name, spaces up to column 15, the text, CR LF.
inline std::string ReportLine(std::string name, int code) {
  while (name.size() < 15) name += ' ';
  return name + OutcomeTexts[code] + "\r\n";
}

}  // namespace emb::test
