// The two menus that open the wizard: deployment mode and configuration mode.

#include "internal/chart/ui/configuration/wizard.h"
#include "platform/term/style.h"

namespace tarnwick::chart::ui::configuration {

namespace term = platform::term;
namespace types = chart::utils::types;

// The labels are built in the order of DeploymentModeChoices, so the index that the menu returns
// can be used directly on the same table. A prompt error goes back unwrapped, and no mode is
// chosen then.
std::expected<types::DeploymentMode, Error> ConfigurationWizard::showDeploymentModeSelection(
    const Context& ctx) const {
  term::Info(asker_->io(), "Select your deployment mode:\n");
  asker_->io().Print("\n");
  std::vector<std::string> labels;
  for (const auto& choice : types::DeploymentModeChoices) labels.emplace_back(choice.MenuLabel);
  auto index = asker_->Menu(ctx, "Deployment Mode", labels);
  if (!index) return std::unexpected(index.error());
  // Anything outside the menu is the first (default) entry.
  const auto entry = static_cast<std::size_t>(*index);
  // The sign is tested on the original index because a negative value cast to size_t becomes huge.
  // With an index of -1, or one equal to the table's size, the result is entry 0.
  const std::size_t chosen = *index >= 0 && entry < types::DeploymentModeChoices.size() ? entry : 0;
  return types::DeploymentMode(types::DeploymentModeChoices[chosen].Mode);
}

std::expected<std::string, Error> ConfigurationWizard::showConfigurationModeSelection(const Context& ctx) const {
  asker_->io().Print("\n");
  term::Info(asker_->io(), "How would you like to configure your chart installation?\n");
  asker_->io().Print("\n");
  auto index = asker_->Menu(ctx, "Configuration Mode", {"Default configuration", "Interactive configuration"});
  if (!index) return std::unexpected(index.error());
  // configureWith compares this result with the exact text "default", so both places must change
  // together.
  return *index == 0 ? "default" : "interactive";
}

}  // namespace tarnwick::chart::ui::configuration
