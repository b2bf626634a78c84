// Which forms of a batch in flight are one file: a link, or a name differing in case on a share,
// can name a file that an earlier entry names too.
#pragma once

#include <cstdint>

#include "fileio.h"
#include "inflight.h"

namespace emb {

// Whether two identities are one file; never for an identity not known.
inline bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.known && b.known && a.device == b.device && a.inode == b.inode;
}

// The files of the forms in flight, by their number modulo FormSlots. The forms on files that
// hash alike are chained, the latest first, so that a form finds the latest earlier one on its
// file without looking at every form in flight.
class SameFileForms {
 public:
  SameFileForms();
  SameFileForms(const SameFileForms&) = delete;
  SameFileForms& operator=(const SameFileForms&) = delete;

  // Takes `form`'s place with its `file` (not known: no file by that name) and returns the
  // latest earlier form on the same file among the `window` (at most FormSlots) before it, or
  // -1. Called for every form in turn, one call at a time: a form more than a window back is
  // done, so its slot may be someone else's by then.
  std::int64_t Latest(std::int64_t form, const FileIdentity& file, std::int64_t window);

 private:
  struct Known {
    std::int64_t form = -1;
    FileIdentity file;
    std::int64_t previous = -1;  // the form before it in its chain
  };
  Known files_[FormSlots];
  std::int64_t latest_[2 * FormSlots];  // the head of each chain
};

}  // namespace emb
