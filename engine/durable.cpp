// One flush for a whole batch; the slow flush of each form only where that one cannot reach.
#include "engine/durable.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "engine/fileio.h"

namespace emb {

namespace {

// Whether the flush of the current directory's file system reaches the form. A bare name, as
// the program's file list gives, is in the current directory and costs no look (a stat for each
// of thousands of forms would cost about a tenth of the batch). A path is looked at; when in
// doubt (either cannot be looked at) the flush does not reach it, and it is flushed on its own.
bool OnFileSystem(const char* name, bool knowHere, dev_t here) {
  if (std::strchr(name, '/') == nullptr) return true;
  struct stat form {};
  return knowHere && ::stat(name, &form) == 0 && form.st_dev == here;
}

}  // namespace

void MakeDurable(std::span<OutcomeCode> codes, FormName nameOf, void* context) {
  if (std::none_of(codes.begin(), codes.end(), OutcomeHasLogo)) return;
  // One syncfs for the batch is cheap next to an fsync of each form, each of which commits the
  // journal on its own. A failed syncfs does not say which form failed: only then is each asked.
  const bool allFlushed = Files().flushAll() == 0;
  struct stat here {};
  const bool knowHere = allFlushed && ::stat(".", &here) == 0;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (!OutcomeHasLogo(codes[i])) continue;
    const char* name = nameOf(context, i);
    if (allFlushed && OnFileSystem(name, knowHere, here.st_dev)) continue;
    if (Files().flushFile(name) != 0) codes[i] = WriteError;
  }
}

}  // namespace emb
