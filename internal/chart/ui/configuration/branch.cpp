/*
 * Lets the user keep the OSS branch read from the chart values or name another one. The answer
 * travels in config.Branch, with "branch" added to ModifiedSections, and both stay untouched when
 * the branch is kept or a question fails.
 */
#include "internal/chart/ui/configuration/branch.h"

#include "platform/errors/format.h"
#include "platform/term/style.h"

namespace tarnwick::chart::ui::configuration {

namespace errs = platform::errors;
namespace term = platform::term;

Error BranchConfigurator::Configure(const Context& ctx, chart::utils::types::ChartConfiguration& config) const {
  // An unset DeploymentMode counts as not SaaS, so the question is still asked.
  if (config.DeploymentMode && config.DeploymentMode->IsSaaS()) return {};

  const std::string current = modifier->GetCurrentOSSBranch(config.ExistingValues);
  term::Info(asker_->io(), errs::Sprintf("OSS Repository Branch Configuration (current: %s)", current));
  const std::vector<std::string> entries = {errs::Sprintf(KeepBranchEntry, current), std::string(CustomBranchEntry)};
  auto choice = asker_->Choose(ctx, "OSS repository branch", entries);
  if (!choice) return errs::Errorf("branch choice failed: %w", choice.error());
  // Only the second entry asks; a branch whose own name mentions "custom" is kept like any other.
  if (*choice != entries[1]) return {};

  // The current branch is the default, so with current "main" an accepted "main" equals it in the
  // comparison below and records nothing.
  auto branch = asker_->Ask(ctx, "Enter OSS Git branch name", current, Echo::Shown, ValidateBranchName);
  if (!branch) return errs::Errorf("branch input failed: %w", branch.error());
  if (*branch != current) {
    config.Branch = *branch;
    config.ModifiedSections.push_back("branch");
  }
  return {};
}

BranchConfigurator NewBranchConfigurator(std::shared_ptr<const templates::HelmValuesModifier> modifier,
                                         std::shared_ptr<const Asker> asker) {
  return BranchConfigurator(std::move(modifier), std::move(asker));
}

}  // namespace tarnwick::chart::ui::configuration
