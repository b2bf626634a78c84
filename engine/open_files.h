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

// How many files a walk that keeps files open until their flush (Undo's restored forms) may
// keep so: half of what the process may open besides its own, at least 1, at most `most`.
// Unlike FormWindow, never more than the limit allows, however low it is.
std::int64_t FilesKeptOpen(std::int64_t most);

}  // namespace emb
