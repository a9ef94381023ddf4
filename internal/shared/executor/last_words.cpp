/*
 * Pulls one displayable line of standard error out of an error chain that holds a tool failure.
 */
#include "internal/shared/executor/last_words.h"

#include "internal/shared/executor/executor.h"

namespace tarnwick::shared::executor {

std::string ToolLastWords(const platform::errors::Error& err) {
  const auto* failure = platform::errors::As<ToolFailure>(err);
  if (failure == nullptr) return {};
  auto tail = StderrTail(failure->Stderr, 1);
  // Empty standard error leaves no lines, and back() on an empty vector is undefined.
  return tail.empty() ? std::string() : tail.back();
}

}  // namespace tarnwick::shared::executor
