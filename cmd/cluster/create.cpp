/*
 * Turns a create command line into a models::ClusterConfig and hands it to the command service, or
 * stops earlier with a summary or a printed cluster file. The flags land in a CreateRaw; the
 * Complete step records which of them were given, and validateCreate, which needs that record,
 * checks them and makes the CreateOptions. createRun then picks one of three builders for the
 * config: cluster file, plain flags or wizard. The builders share nameArgument for the positional
 * name and applyGivenFlags for the flags that override what they started from.
 */
#include "cmd/cluster/cluster.h"
#include "cmd/cluster/setup.h"
#include "internal/cluster/models/cluster_file.h"
#include "internal/cluster/models/flags.h"
#include "internal/cluster/models/ports.h"
#include "internal/cluster/models/validation.h"
#include "internal/cluster/ui/names.h"
#include "internal/cluster/ui/operations.h"
#include "internal/cluster/ui/wizard.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"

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
    "Ports: --port HOST:CONTAINER[/PROTOCOL][@NODEFILTER] publishes a port (k3d's\n"
    "form; the node filter defaults to loadbalancer; repeat the flag for more).\n"
    "The load balancer's 80 and 443 get free host ports unless a --port maps\n"
    "them; --api-port fixes the API's host port. A host port already in use is\n"
    "an error before k3d runs.\n"
    "\n"
    "Kubernetes version: --version v1.30.4 runs the k3s image v1.30.4-k3s1; a\n"
    "full k3s tag (v1.30.4-k3s2) is used as it is.\n"
    "\n"
    "Registry: --registry creates k3d-NAME-registry beside the cluster on a free\n"
    "host port (or --registry-port); this machine pushes to localhost:PORT and\n"
    "the cluster pulls from there. 'cluster delete' removes it with the cluster.\n"
    "\n"
    "Cluster file: --config FILE (-c) creates the cluster a YAML file describes;\n"
    "flags given beside it win, the NAME argument wins over its name. An\n"
    "unknown key, a wrong type or a bad value is an error naming the key and its\n"
    "line. '--dry-run -o yaml' prints the file the flags (or the wizard) make:\n"
    "\n"
    "  apiVersion: tarnwick.io/v1alpha1\n"
    "  kind: Cluster\n"
    "  name: dev\n"
    "  servers: 1                  # control-plane nodes\n"
    "  agents: 3                   # worker nodes\n"
    "  version: v1.31.5-k3s1       # vX.Y.Z or vX.Y.Z-k3sN\n"
    "  apiPort: 6550               # left out: a free port\n"
    "  ports:\n"
    "    - 8080:80@loadbalancer\n"
    "  registry:\n"
    "    create: true\n"
    "    hostPort: 5000            # left out: a free port\n"
    "  k3s:\n"
    "    extraArgs:                # replaces the default k3s arguments\n"
    "      - arg: --disable=traefik\n"
    "        nodeFilters:\n"
    "          - server:*\n"
    "  kubeconfig:\n"
    "    switchCurrentContext: true\n"
    "\n"
    "Kubeconfig: the new context k3d-NAME is added to the kubeconfig\n"
    "(--kubeconfig or KUBECONFIG) and made the current one, unless\n"
    "--no-switch-context.\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster create\n"
    "  tarnwick cluster create my-cluster\n"
    "  tarnwick cluster create --skip-wizard\n"
    "  tarnwick cluster create --nodes 3 --type k3d --skip-wizard\n"
    "  tarnwick cluster create dev --skip-wizard --port 8080:80 --api-port 6550 --registry\n"
    "  tarnwick cluster create dev --skip-wizard --version v1.30.4 --dry-run -o yaml > dev.yaml\n"
    "  tarnwick cluster create -c dev.yaml";

// The name given on the command line, trimmed and checked; empty when none
// was given.
std::expected<std::string, Error> nameArgument(const std::vector<std::string>& args) {
  // An empty result means "no name given", and each builder answers it in its own way: the file's
  // name stays, the default name is used, or the wizard gets the empty string. An argument of
  // blanks is trimmed to empty too, but still has to get past ValidateClusterName.
  if (args.empty()) return std::string();
  std::string name = ui::TrimSpace(args.front());
  if (Error err = models::ValidateClusterName(name)) return std::unexpected(err);
  return name;
}

// The flags given beside a cluster file or the wizard win over what those
// set. basics: --nodes, --version and --type too (the wizard asks those).
void applyGivenFlags(const CreateOptions& opts, models::ClusterConfig& config, bool basics) {
  const models::CreateFlags& flags = opts.Flags;
  // Asks whether the flag was typed, not what it holds: with "servers: 3" in a file and no
  // --servers, testing the value alone could let the flag's default replace the 3.
  auto given = [&](const char* name) { return opts.Given.contains(name); };
  // True only for a cluster file. skipWizardConfig has already set these three itself, and after
  // the wizard its answers to them stand.
  if (basics) {
    if (given("nodes")) config.NodeCount = flags.NodeCount;
    if (given("version")) config.K8sVersion = opts.K8sVersion;
    if (given("type")) config.Type = models::ClusterType(flags.ClusterType);
  }
  if (given("servers")) config.Servers = flags.Servers;
  // The given ports replace the whole list and are not added to it: a file with 8080:80 and a
  // --port 9090:90 leaves only 9090:90. They come from opts.Ports, the parsed form, as flags.Ports
  // is still text.
  if (given("port")) config.Ports = opts.Ports;
  if (given("api-port")) config.APIPort = flags.APIPort;
  if (given("registry")) config.Registry = flags.Registry;
  // A registry port implies a registry, so --registry-port alone is enough. It is applied after
  // --registry and therefore wins if that flag was given as false.
  if (given("registry-port")) {
    config.Registry = true;
    config.RegistryPort = flags.RegistryPort;
  }
  // The flag is negative and the field positive. Given as false, it turns switching on, even where
  // the cluster file turned it off.
  if (given("no-switch-context")) config.SwitchContext = !flags.NoSwitchContext;
}

// Layers the config from weakest to strongest: the file, then the NAME argument, then the flags
// given. opts.File must hold a value, which createRun tests before it calls this.
std::expected<models::ClusterConfig, Error> fileConfig(const CreateOptions& opts) {
  auto name = nameArgument(opts.Args);
  if (!name) return std::unexpected(name.error());
  models::ClusterConfig config = models::ClusterFromFile(*opts.File);
  if (!name->empty()) config.Name = *name;
  applyGivenFlags(opts, config, true);
  return config;
}

// Builds the config from flags and defaults without asking anything. Fields not set here, such as
// servers or ports, keep ClusterConfig's own defaults unless their flag was given.
std::expected<models::ClusterConfig, Error> skipWizardConfig(const CreateOptions& opts) {
  auto name = nameArgument(opts.Args);
  if (!name) return std::unexpected(name.error());

  const models::CreateFlags& flags = opts.Flags;
  models::ClusterConfig config;
  config.Name = name->empty() ? kDefaultClusterName : *name;
  config.NodeCount = flags.NodeCount;
  // A count below 1 is an error only if the user typed it: --nodes 0 fails, while a 0 that came
  // without the flag becomes kDefaultNodeCount, 3.
  if (config.NodeCount < 1) {
    if (opts.NodesGiven) return std::unexpected(Errorf("node count must be at least 1: %d", config.NodeCount));
    config.NodeCount = kDefaultNodeCount;
  }
  config.Type = flags.ClusterType.empty() ? models::ClusterTypeK3d : models::ClusterType(flags.ClusterType);
  config.K8sVersion = opts.K8sVersion;
  // The name, node count, type and version are settled above, so only the remaining flags are
  // applied.
  applyGivenFlags(opts, config, false);
  return config;
}

// Lets the wizard ask for the configuration, starting from the checked NAME argument, which may be
// empty. The given flags are applied after the answers, so --servers or --port holds whatever the
// wizard returned; an error from the wizard is passed on unchanged.
std::expected<models::ClusterConfig, Error> wizardConfig(const CreateOptions& opts) {
  auto name = nameArgument(opts.Args);
  if (!name) return std::unexpected(name.error());
  auto prompter = shared::factory::WithNonInteractiveHint(
      opts.F->Prompter, "use --skip-wizard or --config FILE to create the cluster without questions");
  auto config = ui::ConfigurationHandler(opts.F->IOStreams, prompter).GetClusterConfig(*name);
  if (!config) return config;
  applyGivenFlags(opts, *config, false);
  return config;
}

// --port may be given once per mapping or as a comma-separated list; a node
// filter's own index list ("@agent:0,1") is put back together.
std::vector<std::string> portArguments(const std::vector<std::string>& items) {
  // For example, the items "8080:80@agent:0", "1" and "9090:90" become "8080:80@agent:0,1" and
  // "9090:90".
  std::vector<std::string> joined;
  for (const auto& item : items) {
    // Digits and "-" cover a single index and a range such as "0-2"; a mapping with a colon never
    // matches. The test for empty is needed because find_first_not_of also returns npos for an
    // empty string.
    const bool indexes = !item.empty() && item.find_first_not_of("0123456789-") == std::string::npos;
    // Without a node filter before it, a bare number is no index. It stays an item of its own and
    // is judged by ParsePortMapping.
    if (indexes && !joined.empty() && joined.back().find('@') != std::string::npos) {
      joined.back() += "," + item;
    } else {
      joined.push_back(item);
    }
  }
  return joined;
}

// Makes the options from the raw record and stops at the first problem, so createRun can rely on a
// parsed version, parsed ports and a loaded file. r.Given must be filled before this runs, or the
// range checks below are skipped.
std::expected<CreateOptions, Error> validateCreate(const CreateRaw& r) {
  if (Error err = models::ValidateCreateFlags(*r.Own)) return std::unexpected(err);
  auto opts = optionsFrom<CreateOptions>(r);
  opts.NodesGiven = r.NodesGiven;
  opts.Given = r.Given;
  const models::CreateFlags& flags = *r.Own;

  auto version = models::NormalizeK8sVersion(flags.K8sVersion);
  if (!version) return std::unexpected(Errorf("--version: %w", version.error()));
  opts.K8sVersion = *version;
  for (const auto& text : portArguments(flags.Ports)) {
    auto mapping = models::ParsePortMapping(text);
    if (!mapping) return std::unexpected(Errorf("--port: %w", mapping.error()));
    opts.Ports.push_back(*mapping);
  }
  // Checks the range only for a flag that was typed: --api-port 0 is an error, while leaving the
  // flag out is not, whatever its default. 65535 passes and 65536 does not.
  auto checkPort = [&](const char* name, int port) -> Error {
    if (r.Given.contains(name) && (port < 1 || port > 65535)) {
      return Errorf("--%s: %d is not a port number (1-65535)", name, port);
    }
    return {};
  };
  if (Error err = checkPort("api-port", flags.APIPort)) return std::unexpected(err);
  if (Error err = checkPort("registry-port", flags.RegistryPort)) return std::unexpected(err);
  if (r.Given.contains("servers") && flags.Servers < 1) {
    return std::unexpected(Errorf("--servers: server count must be at least 1: %d", flags.Servers));
  }

  if (!r.Output.empty()) {
    if (r.Output != "yaml") {
      return std::unexpected(Errorf("unsupported output format %q: use yaml (the cluster file)", r.Output));
    }
    // Printing ends the run before anything is created, so --dry-run is demanded rather than
    // letting the user believe a cluster was made. PrintFile is therefore never set without it.
    if (!r.Global->DryRun) {
      return std::unexpected(platform::errors::New("--output yaml prints the cluster file and creates nothing: add --dry-run"));
    }
    opts.PrintFile = true;
  }

  // The file is loaded last, so a bad flag is reported without reading it. Its contents move into
  // the options, and createRun does not open the file again.
  if (!flags.ConfigFile.empty()) {
    auto file = models::LoadClusterFile(flags.ConfigFile);
    if (!file) return std::unexpected(file.error());
    opts.File = std::move(*file);
  }
  return opts;
}

}  // namespace

Error createRun(CreateOptions& opts) {
  const models::CreateFlags& create = opts.Flags;
  // A cluster file wins over --skip-wizard, and the wizard runs only when neither was given.
  auto config = opts.File ? fileConfig(opts) : create.SkipWizard ? skipWizardConfig(opts) : wizardConfig(opts);
  if (!config) return config.error();
  // The wizard offers versions in the same forms the flag takes.
  auto version = models::NormalizeK8sVersion(config->K8sVersion);
  if (!version) return version.error();
  // Written back so that the printed file, the summary and the service all get the same form of
  // the version.
  config->K8sVersion = *version;

  // Handled before the summary, so the YAML is printed without it and "-o yaml > dev.yaml" gives a
  // file that --config can take.
  if (opts.PrintFile) {
    opts.F->IOStreams->PrintData(models::RenderClusterFile(*config));
    return {};
  }

  const bool dryRun = create.GlobalFlags.DryRun;
  const bool quick = create.SkipWizard || opts.File.has_value();
  // Only a wizard run with neither --dry-run nor --verbose goes on without this summary.
  if (dryRun || quick || opts.Global.Verbose) {
    ui::OperationsUI(opts.F->IOStreams, opts.F->Prompter).ShowConfigurationSummary(*config, dryRun, quick);
  }
  // Returns before the command service is even made, so a dry run starts no creation.
  if (dryRun) return {};
  return utils::GetCommandService(*opts.F, opts.Global)->CreateCluster(opts.Ctx, *config);
}

std::unique_ptr<cli::Command> NewCreateCmd(Factory& f, std::shared_ptr<CommonFlags> global,
                                           std::shared_ptr<models::CreateFlags> flags, RunF<CreateOptions> runF) {
  // The flags below are bound to fields inside this record, and the wiring gets the same pointer,
  // so parsing and validation work on one object.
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
         // Starts from an empty set, so flags of an earlier pass over the same record do not count
         // as given again.
         r.Given.clear();
         // These names must match the ones that applyGivenFlags and validateCreate look up. A flag
         // missing from this list counts as not given, and its value would not override a cluster
         // file.
         for (const char* name : {"nodes", "version", "type", "servers", "port", "api-port", "registry",
                                  "registry-port", "no-switch-context"}) {
           if (self.Changed(name)) r.Given.insert(name);
         }
         return {};
       },
       .Validate = validateCreate,
       .Run = createRun},
      std::move(runF));
  models::AddCreateFlags(*cmd, *raw->Own);
  cmd->Flags().StringVarP(&raw->Output, "output", "o", "", "With --dry-run: yaml prints the cluster file the flags make")
      ->ValueCandidates = {"yaml"};
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
