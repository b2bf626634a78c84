// Outcome texts, report lines and the growing report text.
#include "engine/outcome.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "engine/utf8.h"

namespace emb {

// Indexed directly by OutcomeCode, and AppendReportLine does not check the range, so the order
// here must follow the enum: a code of 3 picks the black and white message.
const char* const OutcomeMessages[OutcomeCount] = {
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

bool OutcomeHasLogo(OutcomeCode code) {
  return code == LogoPasted || code == ClippedRight || code == ClippedBottom ||
         code == ClippedRightAndBottom;
}

// The length is zeroed along with handing over the memory, so that Text and Empty on the
// moved-from report never count bytes it no longer holds.
Report::Report(Report&& other) noexcept
    : room_(std::move(other.room_)), length_(std::exchange(other.length_, 0)) {}

Report& Report::operator=(Report&& other) noexcept {
  if (this != &other) {
    room_ = std::move(other.room_);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

// The size is that of the whole report, not an addition to it, and room never shrinks here. The
// text is copied into the new block before the old one is replaced, so a refusal leaves the report
// intact.
bool Report::Reserve(std::size_t totalBytes) {
  if (totalBytes <= room_.size()) return true;
  WorkMemory bigger(totalBytes);
  if (!bigger.ok()) return false;
  if (length_ != 0) std::memcpy(bigger.data(), room_.data(), length_);
  room_ = std::move(bigger);
  return true;
}

bool Report::EnsureRoom(std::size_t moreBytes) {
  // Checked before adding, since a wrapped sum would look small and pass as already fitting.
  if (moreBytes > std::numeric_limits<std::size_t>::max() - length_) return false;
  std::size_t needed = length_ + moreBytes;
  if (needed <= room_.size()) return true;
  // Starts from at least 64 bytes and doubles: with 60 bytes held in a room of 64, 10 more need
  // 70, so the room becomes 128.
  std::size_t room = room_.size() < 64 ? 64 : room_.size();
  while (room < needed) {
    // Another doubling would overflow, so the exact need is taken instead.
    if (room > std::numeric_limits<std::size_t>::max() / 2) {
      room = needed;
      break;
    }
    room *= 2;
  }
  return Reserve(room);
}

bool Report::Append(std::string_view text) {
  if (!EnsureRoom(text.size())) return false;
  // An empty view may have a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(room_.data() + length_, text.data(), text.size());
  length_ += text.size();
  return true;
}

// The view points into the report's own memory, so it holds only until the report next grows, is
// released or is destroyed.
std::string_view Report::Text() const {
  if (length_ == 0) return {};
  return {reinterpret_cast<const char*>(room_.data()), length_};
}

void Report::Release() {
  room_.reset();
  length_ = 0;
}

void PadName(std::string& name, int width) {
  // Negative widths must go first: -1 would otherwise end in a resize to 0 and wipe the name.
  if (width < 0 || name.size() > static_cast<std::size_t>(width)) return;
  try {
    name.resize(static_cast<std::size_t>(width) + 1, ' ');
  } catch (const std::bad_alloc&) {
    // Left as it was: the line then merely lacks its padding.
  }
}

std::size_t NameColumns(std::string_view name) {
  std::size_t characters = 0;
  for (std::string_view rest = name; !rest.empty(); ++characters) {
    const std::size_t length = DecodeUtf8(rest).length;
    // One undecodable place discards the count so far, and the whole name is measured in bytes.
    if (length == 0) return name.size();
    rest.remove_prefix(length);
  }
  return characters;
}

std::size_t LongestText(std::span<const char* const> texts) {
  std::size_t longest = 0;
  for (const char* text : texts) longest = std::max(longest, std::strlen(text));
  return longest;
}

bool AppendReportLine(Report& report, std::string_view name, OutcomeCode code) {
  return AppendReportLine(report, name, std::string_view(OutcomeMessages[code]));
}

bool AppendReportLine(Report& report, std::string_view name, std::string_view text) {
  static constexpr char spaces[ReportNameColumns + 1] = "               ";
  const std::size_t columns = ReportNameColumns;
  // A name of 5 columns gets 10 spaces; one of 15 or 20 gets 1.
  const std::size_t shown = NameColumns(name);
  // A name that fills the column still stands apart from its text.
  const std::string_view padding(spaces, shown < columns ? columns - shown : 1);
  const std::string_view end = LineEnd;
  // Room for the whole line is taken at once, so the four appends below cannot fail halfway and
  // leave a partial line.
  if (!report.EnsureRoom(name.size() + padding.size() + text.size() + end.size())) return false;
  report.Append(name);
  report.Append(padding);
  report.Append(text);
  report.Append(end);
  return true;
}

bool AppendReportLine(Report& report, std::string& name, OutcomeCode code) {
  // The line is built from the name as given: its own padding counts characters.
  const bool appended = AppendReportLine(report, std::string_view(name), code);
  // Padded even when the append failed. Here bytes count, not columns.
  PadName(name, ReportNameColumns - 1);
  return appended;
}

// Groups equal errors by a linear search: two of one errno, a 0 and one of another give "2 forms:
// " and "1 form: " entries.
std::string NotPastedLine(std::span<const int> errors) {
  try {
    std::vector<std::pair<int, std::size_t>> reasons;  // errno, forms; in order of first coming
    for (const int error : errors) {
      if (error == 0) continue;
      auto reason = std::find_if(reasons.begin(), reasons.end(),
                                 [error](const auto& seen) { return seen.first == error; });
      if (reason == reasons.end())
        reasons.emplace_back(error, 1);
      else
        ++reason->second;
    }
    if (reasons.empty()) return {};
    std::string line = "Not pasted:";
    for (std::size_t i = 0; i < reasons.size(); ++i) {
      const auto [error, forms] = reasons[i];
      line += i == 0 ? " " : "; ";
      line += std::to_string(forms) + (forms == 1 ? " form: " : " forms: ") + std::strerror(error);
    }
    return line + ".";
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace emb
