/*
 * Checks loaded Helm values against the rules of the chosen deployment mode and returns the first
 * one broken, or no error. The two SaaS modes share one helper and differ by a flag; nothing is
 * changed or contacted.
 */
#include "internal/chart/services/validation.h"

#include "platform/errors/format.h"
#include "platform/text/strings.h"
#include "platform/yaml/path.h"

namespace tarnwick::chart::services {

namespace yaml = platform::yaml;
using platform::errors::Error;
using platform::errors::Errorf;
using platform::errors::New;

namespace {

// Comparing with true makes a missing key and an explicit false give the same answer.
bool enabled(const yaml::Node& values, yaml::KeyPath path) { return yaml::LookupBool(values, path) == true; }

// Trimming first means a password of only spaces counts as absent.
bool present(const yaml::Node& values, yaml::KeyPath path) {
  auto text = yaml::LookupString(values, path);
  return text && !platform::text::TrimSpace(*text).empty();
}

Error validateSaaS(const yaml::Node& values, bool needsConfigRepository) {
  // Tested first, so a disabled section is reported before any missing credential.
  if (!enabled(values, {"deployment", "saas", "enabled"})) {
    return New("SaaS deployment must be enabled in helm-values.yaml");
  }
  if (!present(values, {"deployment", "saas", "repository", "password"})) {
    return New("SaaS repository password must be configured in helm-values.yaml");
  }
  // The only rule that separates the modes: a missing config password fails "saas" but passes
  // "saas-shared".
  if (needsConfigRepository && !present(values, {"deployment", "saas", "config", "password"})) {
    return New("SaaS config repository password must be configured in helm-values.yaml");
  }
  if (!present(values, {"registry", "ghcr", "username"}) || !present(values, {"registry", "ghcr", "password"})) {
    return New("GHCR registry credentials must be configured in helm-values.yaml");
  }
  return {};
}

}  // namespace

Error ConfigurationValidator::ValidateConfiguration(const utils::types::ChartConfiguration& config) const {
  // Must precede the next line, which dereferences the mode.
  if (!config.DeploymentMode) return New("deployment mode is required");
  const std::string& mode = config.DeploymentMode->String();
  const yaml::Node& values = config.ExistingValues;
  if (mode == utils::types::DeploymentModeOSS) {
    if (!enabled(values, {"deployment", "oss", "enabled"})) {
      return New("OSS deployment must be enabled in helm-values.yaml");
    }
    return {};
  }
  if (mode == utils::types::DeploymentModeSaaS) return validateSaaS(values, true);
  if (mode == utils::types::DeploymentModeSaaSShared) return validateSaaS(values, false);
  return Errorf("unknown deployment mode: %s", mode);
}

}  // namespace tarnwick::chart::services
