#include "cmd/cluster/cluster.h"
#include "internal/cluster/models/flags.h"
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
    "Remove unused images and resources from cluster nodes.\n"
    "\n"
    "Cleans up Docker images and resources inside the cluster to free disk\n"
    "space. Useful for development clusters that have seen many builds.\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster cleanup\n"
    "  tarnwick cluster cleanup my-cluster\n"
    "  tarnwick cluster cleanup my-cluster --force";

Error runCleanup(cli::Command&, const std::vector<std::string>& args) {
  auto service = utils::GetCommandService();
  utils::FlagContainer& flags = utils::GetGlobalFlags();
  const bool verbose = flags.Global && flags.Global->Verbose;
  const bool force = flags.Cleanup->Force;

  auto clusters = service->ListClusters();
  if (!clusters) return Errorf("failed to list clusters: %w", clusters.error());

  // The cleanup question is asked even with --force (which makes the cleanup
  // more thorough), so there is no flag to name.
  platform::prompt::SetNonInteractiveHint("run the cleanup from a terminal to confirm it");
  ui::OperationsUI operations;
  auto name = operations.SelectClusterForCleanup(*clusters, args, force);
  if (!name) return name.error();
  if (name->empty()) return {};

  operations.ShowOperationStart("cleanup", *name);
  auto clusterType = service->DetectClusterType(*name);
  if (!clusterType) {
    operations.ShowOperationError("cleanup", *name, clusterType.error());
    return Errorf("failed to detect cluster type: %w", clusterType.error());
  }
  if (Error err = service->CleanupCluster(*name, *clusterType, verbose, force)) {
    operations.ShowOperationError("cleanup", *name, err);
    return err;
  }
  operations.ShowOperationSuccess("cleanup", *name);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewCleanupCmd() {
  utils::InitGlobalFlags();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "cleanup [NAME]";
  cmd->Aliases = {"c"};
  cmd->Short = "Clean up unused cluster resources";
  cmd->Long = kLong;
  cmd->Args = cli::MaximumNArgs(1);
  cmd->ValidArgsFunction = completeClusterNames;
  cmd->PreRunE = syncFlagsPreRun;
  cmd->RunE = utils::WrapCommandWithCommonSetup(runCleanup);

  models::AddCleanupFlags(*cmd, *utils::GetGlobalFlags().Cleanup);
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
