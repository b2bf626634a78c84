// The stages of the forms a batch has in flight.
#include "engine/inflight.h"

#include <sys/stat.h>

namespace emb {

int& FormsInFlight() {
  static int width = DefaultFormsInFlight;
  return width;
}

FormStages::FormStages() {
  // Each slot starts as if the form Slots before its first had just been done.
  for (std::int64_t i = 0; i < Slots; ++i) slots_[i].store((i - Slots) * 4 + Done);
}

void FormStages::WaitFor(std::int64_t form, int stage) {
  if (form < 0) return;
  std::atomic<std::int64_t>& slot = slots_[form % Slots];
  const std::int64_t target = form * 4 + stage;
  for (std::int64_t now = slot.load(std::memory_order_acquire); now < target;
       now = slot.load(std::memory_order_acquire))
    slot.wait(now, std::memory_order_acquire);
}

void FormStages::Reach(std::int64_t form, int stage) {
  std::atomic<std::int64_t>& slot = slots_[form % Slots];
  slot.store(form * 4 + stage, std::memory_order_release);
  slot.notify_all();
}

FileIdentity IdentityOf(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return {st.st_dev, st.st_ino, true};
}

}  // namespace emb
