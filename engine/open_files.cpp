// The window of forms in flight, sized by RLIMIT_NOFILE.
#include "engine/open_files.h"

#include <algorithm>
#include <sys/resource.h>

#include "engine/fileio.h"
#include "engine/inflight.h"

namespace emb {

namespace {

// Descriptors the process keeps for itself, besides the forms in flight.
inline constexpr std::int64_t OtherDescriptors = 64;

}  // namespace

void RoomForFormsInFlight() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const auto wanted = static_cast<rlim_t>(2 * FormSlots + OtherDescriptors);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(limit.rlim_max, wanted);
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0 && ::getrlimit(RLIMIT_NOFILE, &limit) != 0)
      return;  // failing, the window is only smaller
  }
  // Room in the table for the forms a window holds open, and the process's own.
  Files().growDescriptors(
      static_cast<int>(std::min<rlim_t>(limit.rlim_cur, FormWindow() + OtherDescriptors)));
}

std::int64_t FormWindow() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return FormSlots;
  const std::int64_t room = (static_cast<std::int64_t>(limit.rlim_cur) - OtherDescriptors) / 2;
  return std::clamp<std::int64_t>(room, DefaultFormsInFlight, FormSlots);
}

std::int64_t FilesKeptOpen(std::int64_t most) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return most;
  const std::int64_t room = (static_cast<std::int64_t>(limit.rlim_cur) - OtherDescriptors) / 2;
  return std::clamp<std::int64_t>(room, 1, std::max<std::int64_t>(most, 1));
}

}  // namespace emb
