// The chains of forms in flight on files that hash alike.
#include "engine/same_file.h"

#include <algorithm>
#include <iterator>

namespace emb {

namespace {

// Gives a chain number below 2 * FormSlots. Different files can share one, so Latest still
// compares identities.
std::size_t HashOf(const FileIdentity& file) {
  const std::uint64_t key = (static_cast<std::uint64_t>(file.device) * 0x9E3779B97F4A7C15u) ^
                            static_cast<std::uint64_t>(file.inode);
  return static_cast<std::size_t>((key * 0xBF58476D1CE4E5B9u) >> 40) % (2 * FormSlots);
}

}  // namespace

SameFileForms::SameFileForms() { std::fill(std::begin(latest_), std::end(latest_), -1); }

std::int64_t SameFileForms::Latest(std::int64_t form, const FileIdentity& file,
                                   std::int64_t window) {
  Known& mine = files_[form % FormSlots];
  mine = {form, file, -1};
  if (!file.known) return -1;
  std::int64_t& head = latest_[HashOf(file)];
  std::int64_t found = -1;
  // Chains run from newer to older forms. The window test comes before the slot is read, because
  // an older form's slot may have been reused; for form 10 and window 4, the walk stops at 6.
  for (std::int64_t other = head; other >= 0 && other > form - window;) {
    const Known& known = files_[other % FormSlots];
    if (SameFile(known.file, file)) {
      found = other;
      break;
    }
    other = known.previous;
  }
  // Linked in even after a match, so later forms meet this one first.
  mine.previous = head;
  head = form;
  return found;
}

}  // namespace emb
