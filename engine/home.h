// The user's home folder, for every folder the programs keep under it.
#pragma once

#include <string>

namespace emb {

// $HOME when it is set and absolute; else the home folder of the real user's account (a
// relative or empty HOME names no place that stays the same from one folder to the next).
// Empty when there is neither.
std::string HomeFolder();

}  // namespace emb
