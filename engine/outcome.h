// Outcome codes of one file's paste or view, and the report lines made from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "memory.h"

namespace emb {

using OutcomeCode = std::int16_t;

enum : OutcomeCode {
  LogoPasted = 0,
  ReadError = 1,
  NoLogoSpace = 2,
  NotMonochrome = 3,
  WriteError = 4,
  OutOfMemory = 5,
  ClippedRight = 6,
  ClippedBottom = 7,
  ClippedRightAndBottom = 8,
};

inline constexpr int OutcomeCount = 9;
extern const char* const OutcomeMessages[OutcomeCount];

// True for the outcomes after which the form holds the logo: LogoPasted and the clipped ones.
bool OutcomeHasLogo(OutcomeCode code);

// Carriage return, line feed: ends every report line and help line.
inline constexpr char LineEnd[] = "\r\n";

// The report text under construction: lines in work memory, growing as needed.
class Report {
 public:
  Report() = default;
  Report(Report&& other) noexcept;  // the moved-from report is left empty
  Report& operator=(Report&& other) noexcept;

  bool Reserve(std::size_t totalBytes);  // room for totalBytes in all; false when refused
  // Room for moreBytes after the text, growing by doubling; false when refused (then unchanged).
  bool EnsureRoom(std::size_t moreBytes);
  bool Append(std::string_view text);  // false when memory was refused; then unchanged
  std::string_view Text() const;
  bool Empty() const { return length_ == 0; }
  void Release();  // forgets the text and its memory

 private:
  WorkMemory room_;
  std::size_t length_ = 0;
};

// Appends spaces while the name is at most `width` long: a name of n <= width characters ends
// with width + 1 characters; a longer one is unchanged.
void PadName(std::string& name, int width);

// The columns a name is padded to in a report line.
inline constexpr int ReportNameColumns = 15;

// The columns a name takes on screen: its characters when it is UTF-8, else its bytes.
std::size_t NameColumns(std::string_view name);

// Builds every report line: the name, spaces up to column 15 (one space after a name of 15
// columns or more), OutcomeMessages[code] and LineEnd, appended straight into the report (no copy
// of the name is made, so a report whose room was reserved needs no other memory). False, and the
// report unchanged, when it could not grow.
bool AppendReportLine(Report& report, std::string_view name, OutcomeCode code);

// The length of the longest of `texts` (OutcomeMessages, UndoMessages).
std::size_t LongestText(std::span<const char* const> texts);

// The most bytes AppendReportLine takes for `name` and a text of `textBytes`: the name, its
// padding (up to column 15, or one space), the text and the line end. For the room a report
// reserves before its forms are touched.
constexpr std::size_t ReportLineBound(std::string_view name, std::size_t textBytes) {
  return name.size() + ReportNameColumns + textBytes + sizeof LineEnd - 1;
}

// As above with `text` in place of an outcome's: for Undo's lines, laid out as the paste's.
bool AppendReportLine(Report& report, std::string_view name, std::string_view text);

// As above; the caller's name is then padded in place to 15 bytes, as the program's name
// buffers are.
bool AppendReportLine(Report& report, std::string& name, OutcomeCode code);

// The closing line of a report whose forms failed for the system's reasons, without its line
// end: each reason (an errno of `errors`, one per entry, 0 for none) with how many forms it
// failed, in the order the reasons first come, as in "Not pasted: 3 forms: Permission denied;
// 1 form: No space left on device." Empty when every error is 0, or when memory is refused.
std::string NotPastedLine(std::span<const int> errors);

}  // namespace emb
