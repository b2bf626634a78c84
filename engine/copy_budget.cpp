// Shared copies of the forms' new bytes, within a budget.
#include "engine/copy_budget.h"

#include <algorithm>
#include <new>

namespace emb {

void CopyBudget::GiveBack::operator()(const std::vector<unsigned char>* copy) const {
  held->fetch_sub(copy->size());
  delete copy;
}

// The last copy when `bytes` are the same, else a new one; null past the budget or the memory.
CopyBudget::Copy CopyBudget::Take(std::span<const unsigned char> bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  if (last_ && std::equal(bytes.begin(), bytes.end(), last_->begin(), last_->end())) return last_;
  if (held_.load() + bytes.size() > CopyBudgetBytes) return nullptr;
  std::vector<unsigned char>* copy = nullptr;
  try {
    copy = new std::vector<unsigned char>(bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  held_.fetch_add(copy->size());
  try {
    last_ = Copy(copy, GiveBack{&held_});
  } catch (const std::bad_alloc&) {  // the copy is released already
    return nullptr;
  }
  return last_;
}

bool CopyBudget::Keep(std::int64_t form, std::span<const unsigned char> bytes) {
  kept_[form % FormSlots] = Take(bytes);
  return kept_[form % FormSlots] != nullptr;
}

std::span<const unsigned char> CopyBudget::Kept(std::int64_t form) const {
  const Copy& copy = kept_[form % FormSlots];
  return copy ? std::span<const unsigned char>(*copy) : std::span<const unsigned char>();
}

void CopyBudget::LetGo(std::int64_t form) { kept_[form % FormSlots].reset(); }

}  // namespace emb
