// How many forms a batch may hold open at once, from the process's limit of open files.
#pragma once

#include <cstdint>

namespace emb {

// Lets the process hold a whole window of forms open (inflight.h): raises its soft limit of
// open files towards its hard one, as far as FormSlots forms in flight need. A desktop's soft
// limit is often 1,024, low only for the sake of select(), which neither program uses; with it
// a batch would keep fewer forms in flight and flush its journal twice as often. Called once,
// at start, before any thread.
void RoomForFormsInFlight();

// How many forms may be started and not yet done: each is open meanwhile, so half of what the
// process may still open, at least DefaultFormsInFlight, at most FormSlots.
std::int64_t FormWindow();

}  // namespace emb
