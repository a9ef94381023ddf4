#pragma once
// The start-up service: prepares the (always empty) log directory in the
// system's temporary directory.

#include <string>

#include "platform/errors/errors.h"

namespace tarnwick::shared::config {

class SystemService {
 public:
  // logDir = <temporary directory>/tarnwick-deployment-logs
  SystemService();
  explicit SystemService(std::string log_dir) : logDir_(std::move(log_dir)) {}

  // Creates the log directory with mode 0755 inside its parent, which must
  // exist already (missing parents are not created). An existing directory
  // is fine. On failure:
  // "system initialization failed: failed to setup log directory <path>: <cause>".
  platform::errors::Error Initialize() const;
  const std::string& GetLogDirectory() const { return logDir_; }

 private:
  std::string logDir_;
};

inline SystemService NewSystemService() { return SystemService(); }

}  // namespace tarnwick::shared::config
