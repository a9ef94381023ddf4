#include "cmd/dev/dev.h"

#include "cmd/dev/setup.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "internal/dev/prerequisites/installer.h"
#include "internal/shared/ui/logo.h"

namespace tarnwick::cmd::dev {

namespace cli = platform::cli;
namespace prerequisites = tarnwick::dev::prerequisites;

namespace {

constexpr const char* kLong =
    "Development Tools - Local development workflows with Telepresence and Skaffold\n"
    "\n"
    "Available workflows:\n"
    "  • intercept  Intercept traffic from cluster services to local development\n"
    "  • skaffold   Deploy development versions of services with live reloading\n"
    "\n"
    "Supports Telepresence for traffic interception and custom Skaffold workflows.\n"
    "\n"
    "Examples:\n"
    "  tarnwick dev intercept my-service\n"
    "  tarnwick dev skaffold my-service";

enum class Workflow { None, Intercept, Scaffold };

Workflow workflowOf(cli::Command& running) {
  if (running.Use == "intercept [service-name]" || running.Name() == "intercept") return Workflow::Intercept;
  if (running.Use == "skaffold [cluster-name]" || running.Name() == "skaffold") return Workflow::Scaffold;
  return Workflow::None;
}

// The tools of the workflow about to run, then (unless --context names the
// cluster) that a k3d cluster exists. A
// missing tool the user does not install, and having no cluster, end the
// program with status 1 after their messages.
Error checkPrerequisites(Factory& f, cli::Command& running) {
  const Workflow workflow = workflowOf(running);
  if (workflow == Workflow::None) return {};
  const auto ctx = running.Context();
  // With --context the workflow needs no local cluster: no k3d listing.
  tarnwick::dev::models::ListClustersFunc listClusters;
  if (!running.Changed("context")) {
    listClusters = listClustersFor(f, BoolFlag(running, "dry-run"), BoolFlag(running, "verbose"), ctx);
  }
  if (workflow == Workflow::Intercept) return prerequisites::CheckInterceptPrerequisites(f, ctx, listClusters);
  return prerequisites::CheckScaffoldPrerequisites(f, ctx, listClusters);
}

}  // namespace

tarnwick::dev::models::ListClustersFunc listClustersFor(Factory& f, bool dryRun, bool verbose,
                                                        platform::context::Context ctx) {
  return [&f, dryRun, verbose, ctx]() {
    shared::flags::CommonFlags switches;
    switches.DryRun = dryRun;
    switches.Verbose = verbose;
    return tarnwick::cluster::utils::GetCommandService(f, switches)->ListClusters(ctx);
  };
}

void AddGlobalFlags(cli::Command& cmd) {
  cli::FlagSet& flags = cmd.PersistentFlags();
  flags.Bool("dry-run", false, "Show what would be done without executing");
}

std::unique_ptr<cli::Command> GetDevCmd(Factory& f) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "dev";
  cmd->Aliases = {"d"};
  cmd->Short = "Development tools for local Kubernetes workflows";
  cmd->Long = kLong;
  cmd->PersistentPreRunE = [&f](cli::Command& running, const std::vector<std::string>&) -> Error {
    // The bare group shows the logo in its run handler, right before its help.
    if (running.Use != "dev" && !f.TestMode) shared::ui::ShowLogoWithContext(*f.IOStreams, running.Context());
    return checkPrerequisites(f, running);
  };
  cmd->RunE = [&f](cli::Command& self, const std::vector<std::string>&) -> Error {
    if (!f.TestMode) shared::ui::ShowLogoWithContext(*f.IOStreams, self.Context());
    return self.Help();
  };
  cmd->AddCommand(NewInterceptCmd(f));
  cmd->AddCommand(NewScaffoldCmd(f));
  AddGlobalFlags(*cmd);
  return cmd;
}

}  // namespace tarnwick::cmd::dev
