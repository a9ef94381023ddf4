#include "cmd/cluster/cluster.h"

#include <chrono>

#include "internal/cluster/models/flags.h"
#include "internal/cluster/prerequisites/installer.h"
#include "internal/cluster/providers/k3d/manager.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "internal/shared/executor/real_executor.h"
#include "internal/shared/ui/logo.h"
#include "platform/prompt/prompt.h"

namespace tarnwick::cmd::cluster {

namespace cli = platform::cli;
namespace utils = tarnwick::cluster::utils;
using platform::errors::Error;

namespace {

constexpr const char* kLong =
    "Cluster Management - Create, manage, and clean up Kubernetes clusters\n"
    "\n"
    "Available operations:\n"
    "  • create   Create a new cluster (quick defaults or an interactive wizard)\n"
    "  • delete   Delete a cluster and clean up its resources\n"
    "  • list     List all clusters\n"
    "  • status   Show detailed status of a cluster\n"
    "  • cleanup  Remove unused images and resources from a cluster\n"
    "\n"
    "Supports K3d clusters for local development.\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster create\n"
    "  tarnwick cluster delete";

// k3d answers a listing in well under a second; a shell waiting on <TAB>
// should not hang on a stuck one.
constexpr auto kCompletionTimeout = std::chrono::seconds(3);

Error checkPrerequisites() {
  // A prerequisite question asked without a terminal fails at once; tell the
  // user what to do instead of naming flags that would not help.
  platform::prompt::SetNonInteractiveHint(
      "start Docker and install the missing tools (docker, kubectl, k3d), then run the command again");
  return tarnwick::cluster::prerequisites::CheckPrerequisites();
}

}  // namespace

Error syncFlagsPreRun(cli::Command&, const std::vector<std::string>&) {
  utils::SyncGlobalFlags();
  utils::InitGlobalFlags();
  return {};
}

std::vector<std::string> completeClusterNames(cli::Command&, const std::vector<std::string>& args,
                                              const std::string&) {
  if (!args.empty()) return {};
  // No narration and no dry run: completion must print nothing but names.
  auto executor = utils::GetGlobalFlags().Executor;
  if (!executor) executor = tarnwick::shared::executor::NewRealCommandExecutor(false, false);
  auto manager = tarnwick::cluster::providers::k3d::NewK3dManager(executor, false);
  auto [ctx, cancel] = platform::context::WithTimeout(platform::context::Background(), kCompletionTimeout);
  auto clusters = manager->ListClusters(ctx);
  cancel();
  if (!clusters) return {};
  std::vector<std::string> names;
  for (const auto& cluster : *clusters) names.push_back(cluster.Name);
  return names;
}

std::unique_ptr<cli::Command> GetClusterCmd() {
  utils::InitGlobalFlags();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "cluster";
  cmd->Aliases = {"k"};
  cmd->Short = "Manage Kubernetes clusters";
  cmd->Long = kLong;
  cmd->PersistentPreRunE = [](cli::Command& running, const std::vector<std::string>&) -> Error {
    // The bare group shows the logo in its run handler, right before its help.
    if (running.Use != "cluster") tarnwick::shared::ui::ShowLogoWithContext(running.IO(), running.Context());
    return checkPrerequisites();
  };
  cmd->RunE = [](cli::Command& self, const std::vector<std::string>&) -> Error {
    tarnwick::shared::ui::ShowLogoWithContext(self.IO(), self.Context());
    return self.Help();
  };

  cmd->AddCommand(NewCreateCmd());
  cmd->AddCommand(NewDeleteCmd());
  cmd->AddCommand(NewListCmd());
  cmd->AddCommand(NewStatusCmd());
  cmd->AddCommand(NewCleanupCmd());

  tarnwick::cluster::models::AddGlobalFlags(*cmd, *utils::GetGlobalFlags().Global);
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
