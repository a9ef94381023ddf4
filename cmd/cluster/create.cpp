#include "cmd/cluster/cluster.h"
#include "internal/cluster/models/flags.h"
#include "internal/cluster/models/validation.h"
#include "internal/cluster/ui/names.h"
#include "internal/cluster/ui/operations.h"
#include "internal/cluster/ui/wizard.h"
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

constexpr const char* kDefaultClusterName = "tarnwick-dev";
constexpr int kDefaultNodeCount = 3;

constexpr const char* kLong =
    "Create a new Kubernetes cluster with quick defaults or interactive configuration.\n"
    "\n"
    "By default a selection menu offers two ways to configure the cluster:\n"
    "  1. Quick start with defaults (press Enter)\n"
    "  2. Interactive configuration wizard\n"
    "\n"
    "The cluster is a local cluster for Tarnwick development. If a cluster with\n"
    "the same name already exists it is kept as it is and shown. Run\n"
    "'tarnwick bootstrap' afterwards to install the Tarnwick components.\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster create\n"
    "  tarnwick cluster create my-cluster\n"
    "  tarnwick cluster create --skip-wizard\n"
    "  tarnwick cluster create --nodes 3 --type k3d --skip-wizard";

// The name given on the command line, trimmed and checked; empty when none
// was given.
std::expected<std::string, Error> nameArgument(const std::vector<std::string>& args) {
  if (args.empty()) return std::string();
  std::string name = ui::TrimSpace(args.front());
  if (Error err = models::ValidateClusterName(name)) return std::unexpected(err);
  return name;
}

std::expected<models::ClusterConfig, Error> skipWizardConfig(cli::Command& cmd, const models::CreateFlags& flags,
                                                             const std::vector<std::string>& args) {
  auto name = nameArgument(args);
  if (!name) return std::unexpected(name.error());

  models::ClusterConfig config;
  config.Name = name->empty() ? kDefaultClusterName : *name;
  config.NodeCount = flags.NodeCount;
  if (config.NodeCount < 1) {
    if (cmd.Changed("nodes")) return std::unexpected(Errorf("node count must be at least 1: %d", config.NodeCount));
    config.NodeCount = kDefaultNodeCount;
  }
  config.Type = flags.ClusterType.empty() ? models::ClusterTypeK3d : models::ClusterType(flags.ClusterType);
  config.K8sVersion = flags.K8sVersion;
  return config;
}

std::expected<models::ClusterConfig, Error> wizardConfig(const std::vector<std::string>& args) {
  auto name = nameArgument(args);
  if (!name) return std::unexpected(name.error());
  platform::prompt::SetNonInteractiveHint("use --skip-wizard to create the cluster without questions");
  return ui::ConfigurationHandler().GetClusterConfig(*name);
}

Error runCreate(cli::Command& cmd, const std::vector<std::string>& args) {
  auto service = utils::GetCommandService();
  utils::FlagContainer& flags = utils::GetGlobalFlags();
  const models::CreateFlags& create = *flags.Create;

  auto config = create.SkipWizard ? skipWizardConfig(cmd, create, args) : wizardConfig(args);
  if (!config) return config.error();

  const bool dryRun = create.GlobalFlags.DryRun;
  const bool verbose = flags.Global && flags.Global->Verbose;
  if (dryRun || create.SkipWizard || verbose) {
    ui::OperationsUI().ShowConfigurationSummary(*config, dryRun, create.SkipWizard);
  }
  if (dryRun) return {};
  return service->CreateCluster(*config);
}

}  // namespace

std::unique_ptr<cli::Command> NewCreateCmd() {
  utils::InitGlobalFlags();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create [NAME]";
  cmd->Short = "Create a new Kubernetes cluster";
  cmd->Long = kLong;
  cmd->Args = cli::MaximumNArgs(1);
  cmd->PreRunE = [](cli::Command& self, const std::vector<std::string>& args) -> Error {
    if (Error err = syncFlagsPreRun(self, args)) return err;
    return models::ValidateCreateFlags(*utils::GetGlobalFlags().Create);
  };
  cmd->RunE = utils::WrapCommandWithCommonSetup(runCreate);

  utils::FlagContainer& flags = utils::GetGlobalFlags();
  if (flags.Create) models::AddCreateFlags(*cmd, *flags.Create);
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
