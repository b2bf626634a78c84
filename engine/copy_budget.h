// The new bytes of the forms whose writes wait for their undo records to be durable, kept so
// that their workers may go on to the next forms meanwhile.
//
// Each form in flight keeps its copy in a buffer of its slot, reused from form to form, so that
// keeping one takes no lock and, once the slots are warm, no memory from the allocator: a lock
// held by a thread that a busy machine preempts would stop every worker. The copies alive hold
// at most CopyBudgetBytes; past that a form keeps none and writes its bytes itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "inflight.h"

namespace emb {

inline constexpr std::size_t CopyBudgetBytes = std::size_t{32} << 20;
// A form kept also holds its prepared undo record until its turn at the journal (its old bytes
// and their record: about twice its bytes), so each counts this many times its bytes.
inline constexpr std::size_t CopyBudgetShare = 3;

// The bytes kept for each form in flight, by its number modulo FormSlots.
class CopyBudget {
 public:
  CopyBudget() = default;
  CopyBudget(const CopyBudget&) = delete;
  CopyBudget& operator=(const CopyBudget&) = delete;

  // Keeps `bytes` for `form`, counting CopyBudgetShare times their size: false, keeping
  // nothing, when the budget or the memory is used up.
  // Safe from several threads, each form kept by one.
  bool Keep(std::int64_t form, std::span<const unsigned char> bytes);
  // What was kept for `form`, until it is let go.
  std::span<const unsigned char> Kept(std::int64_t form) const;
  void LetGo(std::int64_t form);

 private:
  // A slot's buffer larger than this goes with its copy rather than wait for the next form: the
  // slots hold at most FormSlots times this meanwhile, and nothing once the batch is done.
  static constexpr std::size_t Retained = std::size_t{8} << 10;

  std::atomic<std::size_t> held_{0};
  std::vector<unsigned char> kept_[FormSlots];
};

}  // namespace emb
