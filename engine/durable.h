// Making the logos of a batch durable before its report claims them.
#pragma once

#include <cstddef>
#include <functional>
#include <span>

#include "outcome.h"

namespace emb {

// The name of the form whose outcome is codes[i], as it was opened.
using FormName = std::function<const char*(std::size_t i)>;

// Called after the last form of a batch is written and closed, before any line is shown. When
// any code is 0, 6, 7 or 8, flushes the file system of the current directory once; only when
// that fails is each of those forms flushed alone, and a form whose flush fails gets
// WriteError (4) in place of its code. Other codes are left alone: a form that got no logo
// asks for no flush, and a batch without any asks for none at all.
void MakeDurable(std::span<OutcomeCode> codes, const FormName& nameOf);

}  // namespace emb
