// One flush for a whole batch; the slow flush of each form only after a failed one.
#include "engine/durable.h"

#include <algorithm>

#include "engine/fileio.h"

namespace emb {

void MakeDurable(std::span<OutcomeCode> codes, const FormName& nameOf) {
  if (std::none_of(codes.begin(), codes.end(), OutcomeHasLogo)) return;
  // One syncfs for the batch is cheap next to an fsync of each form, each of which commits the
  // journal on its own. A failed syncfs does not say which form failed: only then is each asked.
  if (Files().flushAll() == 0) return;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (OutcomeHasLogo(codes[i]) && Files().flushFile(nameOf(i)) != 0) codes[i] = WriteError;
  }
}

}  // namespace emb
