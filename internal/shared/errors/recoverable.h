#pragma once
// Errors that know whether retrying the failed operation is worthwhile. The
// retry policy asks the outer error value for this interface first and falls
// back to words in the message when it is absent.

#include <chrono>

namespace tarnwick::shared::errors {

class RecoverableError {
 public:
  virtual ~RecoverableError() = default;
  virtual std::chrono::nanoseconds GetRetryAfter() const = 0;
  virtual bool IsRecoverable() const = 0;
};

}  // namespace tarnwick::shared::errors
