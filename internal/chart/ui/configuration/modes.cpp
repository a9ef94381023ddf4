// The two menus that open the wizard: deployment mode and configuration mode.

#include "internal/chart/ui/configuration/wizard.h"
#include "platform/term/style.h"

namespace tarnwick::chart::ui::configuration {

namespace term = platform::term;
namespace types = chart::utils::types;

std::expected<types::DeploymentMode, Error> ConfigurationWizard::showDeploymentModeSelection(
    const Context& ctx) const {
  term::Info(asker_->io(), "Select your deployment mode:\n");
  asker_->io().Print("\n");
  auto index = asker_->Menu(ctx, "Deployment Mode",
                            {"OSS Tenant deployment (Default self-hosted version)", "SaaS Tenant deployment",
                             "SaaS Shared deployment"});
  if (!index) return std::unexpected(index.error());
  switch (*index) {
    case 1: return types::DeploymentMode(types::DeploymentModeSaaS);
    case 2: return types::DeploymentMode(types::DeploymentModeSaaSShared);
    default: return types::DeploymentMode(types::DeploymentModeOSS);
  }
}

std::expected<std::string, Error> ConfigurationWizard::showConfigurationModeSelection(const Context& ctx) const {
  asker_->io().Print("\n");
  term::Info(asker_->io(), "How would you like to configure your chart installation?\n");
  asker_->io().Print("\n");
  auto index = asker_->Menu(ctx, "Configuration Mode", {"Default configuration", "Interactive configuration"});
  if (!index) return std::unexpected(index.error());
  return *index == 0 ? "default" : "interactive";
}

}  // namespace tarnwick::chart::ui::configuration
