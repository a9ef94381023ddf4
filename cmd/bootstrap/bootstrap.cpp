/*
 * Defines the command that creates a cluster and installs the charts on it in one run. Flag values
 * land in one raw record; the complete step adds what only the parsed command line can tell,
 * validateBootstrap turns the record into options, and bootstrapRun maps those onto the bootstrap
 * service's own options and calls it. A cluster file is read during validation, so a bad one ends
 * the run before the service is built.
 */
#include "cmd/bootstrap/bootstrap.h"

#include "cmd/cluster/cluster.h"
#include "cmd/context_flag.h"
#include "cmd/chart/chart.h"
#include "internal/chart/services/budget.h"
#include "internal/chart/services/chart_service.h"
#include "internal/chart/utils/config/settings.h"
#include "internal/cluster/models/cluster_file.h"
#include "internal/cluster/ui/names.h"
#include "internal/shared/errors/handler.h"
#include "platform/errors/format.h"

namespace tarnwick::cmd::bootstrap {

namespace cli = platform::cli;
namespace services = tarnwick::chart::services;

namespace {

constexpr const char* kLong =
    "Bootstrap Complete Tarnwick Environment\n"
    "\n"
    "Performs a complete Tarnwick setup by running:\n"
    "  1. tarnwick cluster create   (creates a Kubernetes cluster)\n"
    "  2. tarnwick chart install    (installs ArgoCD and Tarnwick charts)\n"
    "\n"
    "This is equivalent to running both commands in sequence, but streamlined.\n"
    "Running it again keeps an existing cluster of that name and upgrades the charts.\n"
    "\n"
    "Examples:\n"
    "  tarnwick bootstrap                                                # Interactive mode (default)\n"
    "  tarnwick bootstrap my-cluster                                     # Custom cluster name\n"
    "  tarnwick bootstrap --deployment-mode=oss-tenant                   # Skip deployment selection\n"
    "  tarnwick bootstrap --deployment-mode=saas-shared --non-interactive  # Full CI/CD mode\n"
    "  tarnwick bootstrap --verbose                                      # Detailed logs including ArgoCD sync progress\n"
    "  tarnwick bootstrap -v --deployment-mode=oss-tenant\n"
    "  tarnwick bootstrap --context my-shared-cluster                    # Onto an existing kube context\n"
    "  tarnwick bootstrap --github-repo https://github.com/me/fork.git --github-branch develop  # A fork\n"
    "  tarnwick bootstrap --dry-run --non-interactive --deployment-mode=oss-tenant  # The whole plan, nothing done\n"
    "  tarnwick bootstrap --config dev.yaml                              # The cluster a cluster file describes";

// Flag values are checked first, then the --config and --context pair, and the cluster file is
// opened last. The first failure is returned unchanged.
std::expected<BootstrapOptions, Error> validateBootstrap(const BootstrapFlags& flags) {
  if (Error err = services::ValidateInstallFlags(flags.DeploymentMode, flags.NonInteractive, flags.WaitTimeout)) {
    return std::unexpected(err);
  }
  BootstrapOptions opts;
  // Fills only the flags half of the options. The Invocation half (factory, context, arguments) is
  // still unset here and must be filled before bootstrapRun, which dereferences F without a check.
  static_cast<BootstrapFlags&>(opts) = flags;
  if (!flags.ConfigFile.empty()) {
    // The file describes a cluster to create, while --context installs on an existing one and
    // creates none, so the two contradict each other.
    if (!flags.KubeContext.empty()) {
      return std::unexpected(platform::errors::New("--config and --context cannot be used together"));
    }
    auto file = tarnwick::cluster::models::LoadClusterFile(flags.ConfigFile);
    if (!file) return std::unexpected(file.error());
    // Set only when --config was given. Otherwise the pointer stays null, which is why
    // bootstrapRun tests it before reading the name.
    opts.ClusterSpec =
        std::make_shared<const tarnwick::cluster::models::ClusterConfig>(tarnwick::cluster::models::ClusterFromFile(*file));
  }
  return opts;
}

}  // namespace

Error bootstrapRun(BootstrapOptions& opts) {
  Factory& f = *opts.F;
  // The name is settled in two steps, argument first. With a file that names its cluster dev,
  // 'bootstrap test --config dev.yaml' gives test and 'bootstrap --config dev.yaml' gives dev.
  // With neither, the name goes to the service empty.
  tarnwick::bootstrap::Options options;
  // A name made only of blanks is no name.
  options.ClusterName = opts.Args.empty() ? "" : tarnwick::cluster::ui::TrimSpace(opts.Args.front());
  // A cluster file names the cluster unless the argument does.
  if (options.ClusterName.empty() && opts.ClusterSpec) options.ClusterName = opts.ClusterSpec->Name;
  options.DeploymentMode = opts.DeploymentMode;
  options.NonInteractive = opts.NonInteractive;
  options.Verbose = opts.Verbose;
  options.WaitTimeout = opts.WaitTimeout;
  options.KubeContext = opts.KubeContext;
  options.AssumeYes = opts.Yes;
  options.DryRun = opts.DryRun;
  options.GitHubRepo = opts.GitHubRepo;
  options.GitHubBranch = opts.GitHubBranch;
  // The repository and branch flags have defaults, so their values alone cannot show whether the
  // user chose them. These two carry that knowledge; typing the default URL by hand still counts
  // as a choice.
  options.GitHubRepoExplicit = opts.GitHubRepoGiven;
  options.GitHubBranchExplicit = opts.GitHubBranchGiven;

  // The cluster description travels in the environment, not in the options, and is null without
  // --config.
  Error err = tarnwick::bootstrap::Service(tarnwick::bootstrap::EnvironmentFor(f, opts.ClusterSpec)).Bootstrap(opts.Ctx, options);
  if (!err) return {};
  // Already on screen (no cluster to install on): fail without saying it twice.
  if (platform::errors::As<shared::errors::AlreadyHandledError>(err)) return shared::errors::NewAlreadyHandledError(err);
  return shared::errors::HandleGlobalError(err, opts.Verbose, *f.IOStreams);
}

std::unique_ptr<cli::Command> NewBootstrapCmd(Factory& f, BootstrapRunF runF) {
  // The flags below write through plain pointers into this record, so it has to live as long as
  // the command does.
  auto raw = std::make_shared<BootstrapFlags>();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "bootstrap [cluster-name]";
  cmd->Short = "Bootstrap complete Tarnwick environment";
  cmd->Long = kLong;
  cmd->Args = ClusterNameOrContext(1);
  cmd->ValidArgsFunction = cluster::completeClusterNames(f);
  // Complete looks flags up by name, so its strings must match the declarations below. Those may
  // follow this call because the lambda runs only once a command line is parsed.
  Wire<BootstrapFlags, BootstrapOptions>(*cmd, f, raw,
                                         {.Complete = [](cli::Command& self, BootstrapFlags& flags) -> Error {
                                            flags.GitHubRepoGiven = self.Changed("github-repo");
                                            flags.GitHubBranchGiven = self.Changed("github-branch");
                                            // The root's persistent --verbose/-v.
                                            flags.Verbose = BoolFlag(self, "verbose");
                                            return {};
                                          },
                                          .Validate = validateBootstrap,
                                          .Run = bootstrapRun},
                                         std::move(runF));

  cli::FlagSet& flags = cmd->Flags();
  chart::AddDeploymentModeFlag(flags, &raw->DeploymentMode);
  flags.BoolVar(&raw->NonInteractive, "non-interactive", false, "Skip all prompts, use existing helm-values.yaml");
  flags.StringVar(&raw->GitHubRepo, "github-repo",
                  std::string(tarnwick::chart::utils::config::DefaultOSSRepositoryURL), "GitHub repository URL");
  flags.StringVar(&raw->GitHubBranch, "github-branch", "main", "GitHub repository branch");
  flags.DurationVar(&raw->WaitTimeout, "wait-timeout", services::DefaultInstallationBudget,
                    "Longest time the chart installation may take, retries and application waits included");
  AddContextFlag(*cmd, &raw->KubeContext, f,
                 "Existing kube context to install on; no cluster is created (kubectl's current context is left "
                 "alone)");
  flags.BoolVarP(&raw->Yes, "yes", "y", false,
                 "Install without the confirmation question (needed with --non-interactive for a remote context)");
  // Only the path is kept here; validateBootstrap reads the file, in a dry run too.
  flags.StringVarP(&raw->ConfigFile, "config", "c", "",
                   "Cluster file describing the cluster to create (see 'tarnwick cluster create --help')");
  flags.BoolVar(&raw->DryRun, "dry-run", false,
                "Show what would be created and installed without executing");
  return cmd;
}

std::unique_ptr<cli::Command> GetBootstrapCmd(Factory& f) { return NewBootstrapCmd(f); }

}  // namespace tarnwick::cmd::bootstrap
