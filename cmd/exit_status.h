#pragma once
// The third exit status: the command read what it was asked to read, and the
// answer is "not ready" (status 2), so a script can tell it from a command
// that could not read at all (status 1). The one `Error:` line still says
// why.

#include <string>

#include "platform/errors/errors.h"

namespace tarnwick::cmd {

inline constexpr int NotReadyExitStatus = 2;

class NotReadyError : public platform::errors::ErrorObject {
 public:
  explicit NotReadyError(std::string summary) : Summary(std::move(summary)) {}
  std::string Message() const override { return Summary; }
  std::string Summary;
};

}  // namespace tarnwick::cmd
