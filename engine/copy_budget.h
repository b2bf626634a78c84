// The new bytes of the forms whose writes wait for their undo records to be durable, kept so
// that their workers may go on to the next forms meanwhile.
//
// Forms with one area size get one fitted picture, so a form whose bytes are the last kept
// ones shares them: the memory follows the area sizes in flight, not the forms. The copies
// alive hold at most CopyBudgetBytes; past that a form keeps none and writes its bytes itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "inflight.h"

namespace emb {

inline constexpr std::size_t CopyBudgetBytes = std::size_t{32} << 20;

// The bytes kept for each form in flight, by its number modulo FormSlots.
class CopyBudget {
 public:
  CopyBudget() = default;
  CopyBudget(const CopyBudget&) = delete;
  CopyBudget& operator=(const CopyBudget&) = delete;

  // Keeps `bytes` for `form`: false, keeping nothing, when the budget or the memory is used up.
  // Safe from several threads, each form kept by one.
  bool Keep(std::int64_t form, std::span<const unsigned char> bytes);
  // What was kept for `form`, until it is let go.
  std::span<const unsigned char> Kept(std::int64_t form) const;
  void LetGo(std::int64_t form);

 private:
  using Copy = std::shared_ptr<const std::vector<unsigned char>>;
  // Gives a copy's bytes back to the budget when the last form holding it lets it go.
  struct GiveBack {
    std::atomic<std::size_t>* held;
    void operator()(const std::vector<unsigned char>* copy) const;
  };
  Copy Take(std::span<const unsigned char> bytes);

  // Declared before the copies, so that it is still there when the last of them goes.
  std::atomic<std::size_t> held_{0};
  std::mutex lock_;
  Copy last_;  // under lock_
  Copy kept_[FormSlots];
};

}  // namespace emb
