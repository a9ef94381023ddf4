#pragma once
// The chart configuration service: start-up preparation and the assembly of
// the installation record.

#include <memory>
#include <string>

#include "internal/chart/models/appofapps.h"
#include "internal/chart/utils/config/paths.h"
#include "internal/chart/utils/types/types.h"
#include "internal/shared/config/system.h"
#include "platform/errors/errors.h"

namespace tarnwick::chart::utils::config {

class Service {
 public:
  Service(shared::config::SystemService system, PathResolver resolver);

  // Prepares the log directory, then makes sure the certificate directory
  // exists (0755, with parents). Either error is returned unchanged.
  platform::errors::Error Initialize() const;

  // An installation record with the given cluster and switches, Silent and
  // NonInteractive off. A given app-of-apps record without a certificate
  // directory gets the resolver's one (the record itself is changed).
  types::ChartInstallConfig BuildInstallConfig(bool force, bool dryRun, bool verbose, const std::string& clusterName,
                                               std::shared_ptr<models::AppOfAppsConfig> appOfApps) const;

  const PathResolver& GetPathResolver() const { return resolver_; }

 private:
  shared::config::SystemService system_;
  PathResolver resolver_;
};

// A service over a new start-up service and the process's own directories.
Service NewService();

}  // namespace tarnwick::chart::utils::config
