#include "cmd/cluster/cluster.h"
#include "internal/cluster/models/flags.h"
#include "internal/cluster/ui/operations.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "internal/shared/errors/handler.h"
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
    "Delete a Kubernetes cluster and clean up all associated resources.\n"
    "\n"
    "This command will:\n"
    "  • Stop any running intercepts\n"
    "  • Delete the cluster\n"
    "  • Clean up Docker resources\n"
    "  • Remove the cluster configuration\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster delete my-cluster\n"
    "  tarnwick cluster delete my-cluster --force\n"
    "  tarnwick cluster delete                      # select a cluster interactively";

Error runDelete(cli::Command& cmd, const std::vector<std::string>& args) {
  auto service = utils::GetCommandService();
  utils::FlagContainer& flags = utils::GetGlobalFlags();
  const bool verbose = flags.Global && flags.Global->Verbose;
  const bool force = flags.Delete->Force;

  auto clusters = service->ListClusters();
  if (!clusters) return Errorf("failed to list clusters: %w", clusters.error());

  platform::prompt::SetNonInteractiveHint("name the cluster and use --force to delete it without questions");
  ui::OperationsUI operations;
  auto name = operations.SelectClusterForDelete(*clusters, args, force);
  if (!name) return tarnwick::shared::errors::HandleGlobalError(name.error(), verbose, cmd.IO());
  if (name->empty()) return {};

  operations.ShowOperationStart("delete", *name);
  auto clusterType = service->DetectClusterType(*name);
  if (!clusterType) {
    operations.ShowOperationError("delete", *name, clusterType.error());
    return Errorf("failed to detect cluster type: %w", clusterType.error());
  }
  if (Error err = service->DeleteCluster(*name, *clusterType, force)) {
    operations.ShowOperationError("delete", *name, err);
    return tarnwick::shared::errors::HandleGlobalError(err, verbose, cmd.IO());
  }
  operations.ShowOperationSuccess("delete", *name);
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewDeleteCmd() {
  utils::InitGlobalFlags();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete [NAME]";
  cmd->Short = "Delete a Kubernetes cluster";
  cmd->Long = kLong;
  cmd->Args = cli::MaximumNArgs(1);
  cmd->ValidArgsFunction = completeClusterNames;
  cmd->PreRunE = syncFlagsPreRun;
  cmd->RunE = utils::WrapCommandWithCommonSetup(runDelete);

  utils::FlagContainer& flags = utils::GetGlobalFlags();
  if (flags.Delete) models::AddDeleteFlags(*cmd, *flags.Delete);
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
