#include "cmd/cluster/cluster.h"
#include "cmd/cluster/setup.h"
#include "internal/cluster/models/flags.h"
#include "internal/cluster/models/validation.h"
#include "internal/cluster/ui/names.h"
#include "internal/cluster/ui/operations.h"
#include "internal/cluster/ui/wizard.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "platform/errors/format.h"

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

std::expected<models::ClusterConfig, Error> skipWizardConfig(const CreateOptions& opts) {
  auto name = nameArgument(opts.Args);
  if (!name) return std::unexpected(name.error());

  const models::CreateFlags& flags = opts.Flags;
  models::ClusterConfig config;
  config.Name = name->empty() ? kDefaultClusterName : *name;
  config.NodeCount = flags.NodeCount;
  if (config.NodeCount < 1) {
    if (opts.NodesGiven) return std::unexpected(Errorf("node count must be at least 1: %d", config.NodeCount));
    config.NodeCount = kDefaultNodeCount;
  }
  config.Type = flags.ClusterType.empty() ? models::ClusterTypeK3d : models::ClusterType(flags.ClusterType);
  config.K8sVersion = flags.K8sVersion;
  return config;
}

std::expected<models::ClusterConfig, Error> wizardConfig(const CreateOptions& opts) {
  auto name = nameArgument(opts.Args);
  if (!name) return std::unexpected(name.error());
  auto prompter = shared::factory::WithNonInteractiveHint(
      opts.F->Prompter, "use --skip-wizard to create the cluster without questions");
  return ui::ConfigurationHandler(opts.F->IOStreams, prompter).GetClusterConfig(*name);
}

}  // namespace

Error createRun(CreateOptions& opts) {
  const models::CreateFlags& create = opts.Flags;
  auto config = create.SkipWizard ? skipWizardConfig(opts) : wizardConfig(opts);
  if (!config) return config.error();

  const bool dryRun = create.GlobalFlags.DryRun;
  if (dryRun || create.SkipWizard || opts.Global.Verbose) {
    ui::OperationsUI(opts.F->IOStreams, opts.F->Prompter).ShowConfigurationSummary(*config, dryRun, create.SkipWizard);
  }
  if (dryRun) return {};
  return utils::GetCommandService(*opts.F, opts.Global)->CreateCluster(opts.Ctx, *config);
}

std::unique_ptr<cli::Command> NewCreateCmd(Factory& f, std::shared_ptr<CommonFlags> global,
                                           std::shared_ptr<models::CreateFlags> flags, RunF<CreateOptions> runF) {
  auto raw = newRaw<CreateRaw>(std::move(global), std::move(flags));
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "create [NAME]";
  cmd->Short = "Create a new Kubernetes cluster";
  cmd->Long = kLong;
  cmd->Args = cli::MaximumNArgs(1);
  wireCommand<CreateRaw, CreateOptions>(
      *cmd, f, raw,
      {.Complete = [](cli::Command& self, CreateRaw& r) -> Error {
         r.NodesGiven = self.Changed("nodes");
         return {};
       },
       .Validate = [](const CreateRaw& r) -> std::expected<CreateOptions, Error> {
         if (Error err = models::ValidateCreateFlags(*r.Own)) return std::unexpected(err);
         auto opts = optionsFrom<CreateOptions>(r);
         opts.NodesGiven = r.NodesGiven;
         return opts;
       },
       .Run = createRun},
      std::move(runF));
  models::AddCreateFlags(*cmd, *raw->Own);
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
