#include "cmd/cluster/cluster.h"
#include "internal/cluster/models/flags.h"
#include "internal/cluster/ui/names.h"
#include "internal/cluster/ui/operations.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "platform/errors/format.h"
#include "platform/prompt/prompt.h"

namespace tarnwick::cmd::cluster {

namespace cli = platform::cli;
namespace models = tarnwick::cluster::models;
namespace ui = tarnwick::cluster::ui;
namespace utils = tarnwick::cluster::utils;
using platform::errors::Error;
using platform::errors::Errorf;

namespace {

constexpr const char* kLong =
    "Show detailed status information for a Kubernetes cluster.\n"
    "\n"
    "Shows the cluster's health, node status, installed applications, resource\n"
    "usage and connectivity.\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster status my-cluster\n"
    "  tarnwick cluster status                      # select a cluster interactively\n"
    "  tarnwick cluster status my-cluster --detailed";

Error runStatus(cli::Command&, const std::vector<std::string>& args) {
  auto service = utils::GetCommandService();
  utils::FlagContainer& flags = utils::GetGlobalFlags();
  const models::StatusFlags& status = *flags.Status;
  const bool verbose = flags.Global && flags.Global->Verbose;

  auto clusters = service->ListClusters();
  if (!clusters) return Errorf("failed to list clusters: %w", clusters.error());

  // A named cluster that does not exist goes to the status screen, which
  // fails with the same "cluster '<name>' not found" and, on a terminal,
  // first shows which clusters do exist.
  if (!args.empty()) {
    const std::string named = ui::TrimSpace(args.front());
    if (!named.empty() && !ui::HasCluster(*clusters, named)) {
      return service->ShowClusterStatus(named, status.Detailed, status.NoApps, verbose);
    }
  }

  platform::prompt::SetNonInteractiveHint("name the cluster to check: tarnwick cluster status NAME");
  auto name = ui::OperationsUI().SelectClusterForOperation(*clusters, args, "check status");
  if (!name) return name.error();
  if (name->empty()) return {};
  return service->ShowClusterStatus(*name, status.Detailed, status.NoApps, verbose);
}

}  // namespace

std::unique_ptr<cli::Command> NewStatusCmd() {
  utils::InitGlobalFlags();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "status [NAME]";
  cmd->Short = "Show detailed cluster status and information";
  cmd->Long = kLong;
  cmd->Args = cli::MaximumNArgs(1);
  cmd->ValidArgsFunction = completeClusterNames;
  cmd->PreRunE = syncFlagsPreRun;
  cmd->RunE = utils::WrapCommandWithCommonSetup(runStatus);

  models::AddStatusFlags(*cmd, *utils::GetGlobalFlags().Status);
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
