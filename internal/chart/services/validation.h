#pragma once
// The check of a configuration loaded from the user's existing Helm values
// (the non-interactive installation): the deployment mode's section must be
// enabled and the credentials that mode needs must be there.

#include "internal/chart/utils/types/types.h"
#include "platform/errors/errors.h"

namespace tarnwick::chart::services {

class ConfigurationValidator {
 public:
  // The first rule the configuration breaks, in this order:
  //   no mode          "deployment mode is required"
  //   "oss"            deployment.oss.enabled is true
  //   "saas"           deployment.saas.enabled is true; the repository
  //                    password, the config repository password and the
  //                    GHCR username and password are non-blank strings
  //   "saas-shared"    as "saas" without the config repository password
  //   anything else    "unknown deployment mode: <mode>"
  // A key holding a value of another type counts as missing.
  platform::errors::Error ValidateConfiguration(const utils::types::ChartConfiguration& config) const;
};

}  // namespace tarnwick::chart::services
