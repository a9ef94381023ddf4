#include "internal/shared/config/system.h"

#include "platform/errors/format.h"
#include "platform/sys/fs.h"

namespace tarnwick::shared::config {

namespace errs = platform::errors;

SystemService::SystemService() : logDir_(platform::sys::JoinPath(platform::sys::TempDir(), "tarnwick-deployment-logs")) {}

errs::Error SystemService::Initialize() const {
  // Only the log directory itself is made: its parent (the temporary
  // directory) must already exist, since creating a missing $TMPDIR and its
  // parents would put directories wherever that variable points.
  if (auto err = platform::sys::MakeDir(logDir_, 0755)) {
    return errs::Errorf("system initialization failed: %w",
                        errs::Errorf("failed to setup log directory %s: %w", logDir_, err));
  }
  return {};
}

}  // namespace tarnwick::shared::config
