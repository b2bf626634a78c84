// Making the logos of a batch durable before its report claims them.
#pragma once

#include <cstddef>
#include <span>

#include "outcome.h"

namespace emb {

// The name of the form whose outcome is codes[i], as it was opened; nullptr for an entry that
// names no form. Called with the context handed to MakeDurable.
using FormName = const char* (*)(void* context, std::size_t i);

// Called after the last form of a batch is written and closed, before any line is shown. When
// any code is 0, 6, 7 or 8, flushes the file system of the current directory once; a form with
// one of those codes is flushed alone as well when that flush fails, or when the form lies on
// another file system (a path to a removable disk or a share) or cannot be looked at; a bare
// name is taken to be in the current directory. A form whose own flush fails gets WriteError (4) in place of its code. Other codes
// are left alone: a form that got no logo asks for no flush, and a batch without any asks for
// none at all.
void MakeDurable(std::span<OutcomeCode> codes, FormName nameOf, void* context);

}  // namespace emb
