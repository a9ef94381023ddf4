#include "cmd/cluster/cluster.h"

#include <chrono>

#include "internal/cluster/models/flags.h"
#include "internal/cluster/models/validation.h"
#include "internal/cluster/prerequisites/installer.h"
#include "internal/cluster/providers/k3d/manager.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "internal/shared/ui/logo.h"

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
    "  • start    Start a stopped cluster\n"
    "  • stop     Stop a running cluster (it keeps its state)\n"
    "  • kubeconfig  Print a cluster's kubeconfig or write it to a file\n"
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

Error checkPrerequisites(Factory& f, const platform::context::Context& ctx) {
  namespace prerequisites = tarnwick::cluster::prerequisites;
  // The probes run quietly and for real, whatever the dry-run and verbose
  // switches say, and stop when the run is interrupted.
  auto host = prerequisites::HostFor(f.Executor(false, false), f.LookPath, f.Clock, ctx);
  // The one question (starting Docker) is not asked without a terminal: the
  // installer then says how to start it.
  prerequisites::Installer installer(prerequisites::NewPrerequisiteChecker(host), f.IOStreams, f.Prompter);
  return installer.CheckAndInstall();
}

}  // namespace

platform::cli::CompletionFunc completeClusterNames(Factory& f) {
  return [&f](cli::Command& cmd, const std::vector<std::string>& args, const std::string&) {
    if (!args.empty()) return std::vector<std::string>{};
    // No narration and no dry run: completion must print nothing but names.
    auto manager = std::make_shared<tarnwick::cluster::providers::k3d::K3dManager>(f.Executor(false, false), false,
                                                                                 f.IOStreams);
    auto [ctx, cancel] = platform::context::WithTimeout(cmd.Context(), kCompletionTimeout);
    auto clusters = manager->ListClusters(ctx);
    cancel();
    std::vector<std::string> names;
    if (!clusters) return names;
    for (const auto& cluster : *clusters) names.push_back(cluster.Name);
    return names;
  };
}

std::unique_ptr<cli::Command> GetClusterCmd(Factory& f) {
  utils::FlagContainer records = utils::NewFlagContainer();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "cluster";
  cmd->Aliases = {"k"};
  cmd->Short = "Manage Kubernetes clusters";
  cmd->Long = kLong;
  cmd->PersistentPreRunE = [&f](cli::Command& running, const std::vector<std::string>&) -> Error {
    // A kind of cluster tarnwick cannot create is refused before anything
    // is shown or checked.
    if (running.Name() == "create") {
      if (auto type = running.GetString("type")) {
        if (Error err = tarnwick::cluster::models::ValidateClusterType(*type)) return err;
      }
    }
    // The bare group shows the logo in its run handler, right before its help.
    if (running.Use != "cluster" && !f.TestMode) tarnwick::shared::ui::ShowLogoWithContext(*f.IOStreams, running.Context());
    return checkPrerequisites(f, running.Context());
  };
  cmd->RunE = [&f](cli::Command& self, const std::vector<std::string>&) -> Error {
    if (!f.TestMode) tarnwick::shared::ui::ShowLogoWithContext(*f.IOStreams, self.Context());
    return self.Help();
  };

  cmd->AddCommand(NewCreateCmd(f, records.Global, records.Create));
  cmd->AddCommand(NewDeleteCmd(f, records.Global, records.Delete));
  cmd->AddCommand(NewListCmd(f, records.Global, records.List));
  cmd->AddCommand(NewStatusCmd(f, records.Global, records.Status));
  cmd->AddCommand(NewLifecycleCmd(f, records.Global, true));
  cmd->AddCommand(NewLifecycleCmd(f, records.Global, false));
  cmd->AddCommand(NewKubeconfigCmd(f, records.Global));
  cmd->AddCommand(NewCleanupCmd(f, records.Global, records.Cleanup));

  tarnwick::cluster::models::AddGlobalFlags(*cmd, *records.Global);
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
