#include "cmd/cluster/cluster.h"
#include "internal/cluster/models/flags.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "platform/errors/format.h"

namespace tarnwick::cmd::cluster {

namespace cli = platform::cli;
namespace models = tarnwick::cluster::models;
namespace utils = tarnwick::cluster::utils;
using platform::errors::Error;
using platform::errors::Errorf;

namespace {

constexpr const char* kLong =
    "List all Kubernetes clusters managed by Tarnwick CLI.\n"
    "\n"
    "Shows the name, type, status and node count of the clusters from all\n"
    "registered providers in a formatted table.\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster list\n"
    "  tarnwick cluster list --verbose\n"
    "  tarnwick cluster list --quiet";

Error runList(cli::Command&, const std::vector<std::string>&) {
  auto service = utils::GetCommandService();
  utils::FlagContainer& flags = utils::GetGlobalFlags();
  auto clusters = service->ListClusters();
  if (!clusters) return Errorf("failed to list clusters: %w", clusters.error());
  return service->DisplayClusterList(*clusters, flags.List->Quiet, flags.Global && flags.Global->Verbose);
}

}  // namespace

std::unique_ptr<cli::Command> NewListCmd() {
  utils::InitGlobalFlags();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Short = "List all Kubernetes clusters";
  cmd->Long = kLong;
  cmd->Args = cli::ArbitraryArgs;
  cmd->PreRunE = syncFlagsPreRun;
  cmd->RunE = utils::WrapCommandWithCommonSetup(runList);

  utils::FlagContainer& flags = utils::GetGlobalFlags();
  if (flags.List) models::AddListFlags(*cmd, *flags.List);
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
