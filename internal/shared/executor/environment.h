#pragma once
// An executor that runs every call of a run with the same variables set on
// top of the inherited environment: how a run's --kubeconfig reaches every
// kubectl, helm, k3d and telepresence call without touching this process's
// own environment. Tools the program starts itself (Skaffold's development
// loop) ask the executor for the same variables.

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "internal/shared/executor/executor.h"

namespace tarnwick::shared::executor {

class EnvironmentExecutor : public CommandExecutor {
 public:
  EnvironmentExecutor(std::shared_ptr<CommandExecutor> inner, std::map<std::string, std::string> env)
      : inner_(std::move(inner)), env_(std::move(env)) {}

  std::pair<CommandResult, Error> ExecuteWithOptions(const Context& ctx, const ExecuteOptions& options) override {
    ExecuteOptions bound = options;
    // The run's setting wins over a caller's: it is what the user chose.
    for (const auto& [name, value] : env_) bound.Env.insert_or_assign(name, value);
    return inner_->ExecuteWithOptions(ctx, bound);
  }
  bool DryRun() const override { return inner_->DryRun(); }

  const std::map<std::string, std::string>& Environment() const { return env_; }

 private:
  std::shared_ptr<CommandExecutor> inner_;
  std::map<std::string, std::string> env_;
};

// The variables executor sets for every call (empty when it sets none).
inline std::map<std::string, std::string> EnvironmentOf(const CommandExecutor* executor) {
  if (const auto* bound = dynamic_cast<const EnvironmentExecutor*>(executor)) return bound->Environment();
  return {};
}

}  // namespace tarnwick::shared::executor
