// Copies of the forms' new bytes, within a budget.
#include "engine/copy_budget.h"

#include <new>

namespace emb {

bool CopyBudget::Keep(std::int64_t form, std::span<const unsigned char> bytes) {
  const std::size_t share = CopyBudgetShare * bytes.size();
  // Added before the check, so two threads cannot both take the last room: at 3 MiB counted per 1
  // MiB form, the eleventh is refused.
  if (held_.fetch_add(share) + share > CopyBudgetBytes) {
    held_.fetch_sub(share);
    return false;
  }
  std::vector<unsigned char>& copy = kept_[form % FormSlots];
  try {
    copy.assign(bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    held_.fetch_sub(share);
    return false;
  }
  return true;
}

// The span views the slot's own buffer, so LetGo ends its use.
std::span<const unsigned char> CopyBudget::Kept(std::int64_t form) const {
  return kept_[form % FormSlots];
}

void CopyBudget::LetGo(std::int64_t form) {
  std::vector<unsigned char>& copy = kept_[form % FormSlots];
  // Must come before the clearing, which would make the size 0.
  held_.fetch_sub(CopyBudgetShare * copy.size());
  if (copy.capacity() > Retained)
    std::vector<unsigned char>().swap(copy);
  else
    copy.clear();
}

}  // namespace emb
