/*
 * Asks whether to enter Docker registry credentials and stores them where the deployment mode
 * needs them. Configure reads the current settings through the modifier, hands them to
 * promptForDockerSettings as defaults and compares the result with them. Only a difference is
 * stored and adds "docker" to ModifiedSections, so a failed question leaves the configuration as
 * it was.
 */
#include "internal/chart/ui/configuration/docker.h"

#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/yaml/path.h"

namespace tarnwick::chart::ui::configuration {

namespace errs = platform::errors;
namespace term = platform::term;
namespace types = chart::utils::types;
namespace yaml = platform::yaml;

Error DockerConfigurator::Configure(const Context& ctx, types::ChartConfiguration& config) const {
  const types::DockerRegistryConfig current = modifier->GetCurrentDockerSettings(config.ExistingValues);
  term::Info(asker_->io(), errs::Sprintf("Docker Registry Configuration (current: %s)", current.Username));
  auto choice = asker_->Choose(ctx, "Docker credentials", {"No Docker credentials", "Input custom Docker credentials"});
  if (!choice) return errs::Errorf("docker choice failed: %w", choice.error());
  // Only the second entry contains "custom"; rewording the menu must keep that word there and out
  // of the first entry.
  if (choice->find("custom") == std::string::npos) return {};

  auto updated = promptForDockerSettings(ctx, current);
  if (!updated) return updated.error();
  if (*updated == current) return {};  // keeps the "****" placeholder out of the values

  // This check guards DeploymentMode before reading it, so an unset mode takes the else branch and
  // fills config.DockerRegistry.
  if (config.DeploymentMode && config.DeploymentMode->IsSaaS()) {
    // A reference into ExistingValues: the three Set calls change the configuration's own tree,
    // not a copy.
    yaml::Node& docker = yaml::EnsureMapping(config.ExistingValues, {"registry", "docker"});
    docker.Set("username", yaml::Node::String(updated->Username));
    docker.Set("password", yaml::Node::String(updated->Password));
    docker.Set("email", yaml::Node::String(updated->Email));
  } else {
    config.DockerRegistry = *updated;
  }
  config.ModifiedSections.push_back("docker");
  return {};
}

// Asks in a fixed order and stops at the first failure, so the caller gets either all three
// answers or an error, never a partly filled struct.
std::expected<types::DockerRegistryConfig, Error> DockerConfigurator::promptForDockerSettings(
    const Context& ctx, const types::DockerRegistryConfig& current) const {
  auto username = asker_->Ask(ctx, "Docker Registry Username", current.Username, Echo::Shown);
  if (!username) return std::unexpected(errs::Errorf("docker username input failed: %w", username.error()));
  auto password = asker_->Ask(ctx, "Docker Registry Password/Token", current.Password, Echo::Masked);
  if (!password) return std::unexpected(errs::Errorf("docker password input failed: %w", password.error()));
  auto email = asker_->Ask(ctx, "Docker Registry Email", current.Email, Echo::Shown);
  if (!email) return std::unexpected(errs::Errorf("docker email input failed: %w", email.error()));
  return types::DockerRegistryConfig{.Username = *username, .Password = *password, .Email = *email};
}

DockerConfigurator NewDockerConfigurator(std::shared_ptr<const templates::HelmValuesModifier> modifier,
                                         std::shared_ptr<const Asker> asker) {
  return DockerConfigurator(std::move(modifier), std::move(asker));
}

}  // namespace tarnwick::chart::ui::configuration
