#pragma once
// The Docker registry step of the interactive configuration: keep what the
// values hold, or enter registry credentials for pulling images.

#include <expected>
#include <memory>

#include "internal/chart/ui/configuration/helpers.h"
#include "internal/chart/ui/templates/helm_modifier.h"
#include "internal/chart/utils/types/types.h"

namespace tarnwick::chart::ui::configuration {

class DockerConfigurator {
 public:
  DockerConfigurator(std::shared_ptr<const templates::HelmValuesModifier> modifier, std::shared_ptr<const Asker> asker)
      : modifier(std::move(modifier)), asker_(std::move(asker)) {}

  // Shows the stored username, then offers "No Docker credentials" (the
  // values stay as they are) or "Input custom Docker credentials". New
  // credentials that differ from the stored ones record "docker": in the OSS
  // mode they become config.DockerRegistry (written under registry.docker);
  // in the SaaS modes, where config.DockerRegistry carries the GHCR
  // credentials, they go straight into registry.docker of the values, so
  // neither answer overwrites the other. Errors: "docker choice failed:
  // ...", and those of promptForDockerSettings.
  Error Configure(const Context& ctx, chart::utils::types::ChartConfiguration& config) const;

  // Username, password/token (masked) and e-mail, each pre-filled with the
  // current value; the trimmed answers. Errors: "docker username input
  // failed: ...", "docker password input failed: ...", "docker email input
  // failed: ...".
  std::expected<chart::utils::types::DockerRegistryConfig, Error> promptForDockerSettings(
      const Context& ctx, const chart::utils::types::DockerRegistryConfig& current) const;

  std::shared_ptr<const templates::HelmValuesModifier> modifier;

 private:
  std::shared_ptr<const Asker> asker_;
};

DockerConfigurator NewDockerConfigurator(std::shared_ptr<const templates::HelmValuesModifier> modifier,
                                         std::shared_ptr<const Asker> asker);

}  // namespace tarnwick::chart::ui::configuration
