#pragma once
// The OSS branch step of the interactive configuration: keep the branch the
// values name (or "main") or enter another one.

#include <memory>

#include "internal/chart/ui/configuration/helpers.h"
#include "internal/chart/ui/templates/helm_modifier.h"
#include "internal/chart/utils/types/types.h"

namespace tarnwick::chart::ui::configuration {

class BranchConfigurator {
 public:
  BranchConfigurator(std::shared_ptr<const templates::HelmValuesModifier> modifier, std::shared_ptr<const Asker> asker)
      : modifier(std::move(modifier)), asker_(std::move(asker)) {}

  // Nothing in the SaaS modes. Otherwise offers "Keep '<current>' branch" or
  // "Specify custom branch"; a custom name that differs from the current
  // branch becomes config.Branch and records "branch". Errors: "branch choice
  // failed: ...", "branch input failed: ...".
  Error Configure(const Context& ctx, chart::utils::types::ChartConfiguration& config) const;

  std::shared_ptr<const templates::HelmValuesModifier> modifier;

 private:
  std::shared_ptr<const Asker> asker_;
};

BranchConfigurator NewBranchConfigurator(std::shared_ptr<const templates::HelmValuesModifier> modifier,
                                         std::shared_ptr<const Asker> asker);

// The entries of every branch menu: keep the current branch, or name another.
inline constexpr std::string_view KeepBranchEntry = "Keep '%s' branch";
inline constexpr std::string_view CustomBranchEntry = "Specify custom branch";

}  // namespace tarnwick::chart::ui::configuration
