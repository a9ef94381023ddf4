#pragma once
// A failed tool's own last words, for the one line that says why a command
// failed.

#include <string>

#include "platform/errors/errors.h"

namespace tarnwick::shared::executor {

// The last non-empty line of the standard error of the first ToolFailure in
// err's chain, user information removed, control characters escaped and cut
// to at most 200 columns; empty when the chain holds no tool failure or the
// tool said nothing on standard error.
std::string ToolLastWords(const platform::errors::Error& err);

}  // namespace tarnwick::shared::executor
