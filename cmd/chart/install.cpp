/*
 * Defines the command that installs the charts on an existing cluster, and the deployment mode
 * flag that bootstrap uses as well. Parsed flags collect in a raw InstallValues, validateInstall
 * checks them and makes the options, and installRun copies those into the request the installation
 * workflow takes. Before the workflow starts, missingTarget stops an unattended run that does not
 * say where to install. Workflow errors go to the global handler unless they are marked as already
 * shown.
 */
#include "cmd/chart/chart.h"
#include "cmd/cluster/cluster.h"
#include "cmd/context_flag.h"
#include "internal/chart/services/chart_service.h"
#include "internal/chart/services/budget.h"
#include "internal/chart/utils/config/settings.h"
#include "internal/chart/utils/types/types.h"
#include "internal/shared/errors/handler.h"
#include "platform/errors/format.h"
#include "platform/text/strings.h"

namespace tarnwick::cmd::chart {

namespace cli = platform::cli;
namespace services = tarnwick::chart::services;

namespace {

constexpr const char* kLong =
    "Install ArgoCD and app-of-apps on a Kubernetes cluster\n"
    "\n"
    "This command installs:\n"
    "  1. ArgoCD (version 8.2.7) with custom values\n"
    "  2. The app-of-apps from a GitHub repository (configurable)\n"
    "\n"
    "The cluster must exist first (create it with 'tarnwick cluster create').\n"
    "The local TLS certificates (localhost) are regenerated with mkcert during an\n"
    "installation that asks its questions, on a cluster of this machine; they are\n"
    "not regenerated with --non-interactive, with --dry-run, or on a remote\n"
    "--context.\n"
    "\n"
    "The whole installation, retries included, takes at most --wait-timeout;\n"
    "when it runs out, the error names the applications that are not ready.\n"
    "\n"
    "Examples:\n"
    "  tarnwick chart install\n"
    "  tarnwick chart install my-cluster\n"
    "  tarnwick chart install --deployment-mode=oss-tenant\n"
    "  tarnwick chart install --deployment-mode=saas-shared --non-interactive\n"
    "  tarnwick chart install --github-branch develop\n"
    "  tarnwick chart install --context my-shared-cluster";

std::expected<InstallOptions, Error> validateInstall(const InstallValues& values) {
  // The same check bootstrap makes, so both commands accept the same combinations of mode,
  // --non-interactive and time limit.
  if (Error err = services::ValidateInstallFlags(values.Flags.DeploymentMode, values.Flags.NonInteractive,
                                                 values.WaitTimeout)) {
    return std::unexpected(err);
  }
  InstallOptions opts;
  // Copies the flags half only. Factory, context and arguments are still unset at this point, and
  // installRun needs all three.
  static_cast<InstallValues&>(opts) = values;
  return opts;
}

// Without questions the cluster cannot be chosen from a menu: a run that
// names neither a cluster nor --context is told so, with the clusters there
// are, before anything is done. A listing that fails is left to the
// installation, which reports it.
Error missingTarget(const InstallOptions& opts, const services::Collaborators& collaborators) {
  // Any one of these lets the run go on: questions are allowed, a cluster is named, a context is
  // given, or it is a dry run, which therefore passes without a target even under
  // --non-interactive. The clusters are listed only when none of them holds.
  if (!opts.Flags.NonInteractive || !opts.Args.empty() || !opts.KubeContext.empty() || opts.Flags.DryRun) return {};
  auto clusters = collaborators.clusterLister(opts.Verbose)->ListClusters(opts.Ctx);
  if (!clusters) return {};
  std::vector<std::string> names;
  for (const auto& cluster : *clusters) names.push_back(cluster.Name);
  // With clusters dev and test the message ends in 'clusters: dev, test'; an empty list names the
  // command that creates one instead.
  const std::string there =
      names.empty() ? "there are no clusters yet: create one with tarnwick cluster create NAME"
                    : "clusters: " + platform::text::Join(names, ", ");
  return platform::errors::Errorf("--non-interactive needs the cluster to install on: name it (tarnwick chart "
                                  "install NAME) or use --context; %s",
                                  there);
}

}  // namespace

void AddDeploymentModeFlag(cli::FlagSet& flags, std::string* mode) {
  namespace types = tarnwick::chart::utils::types;
  // StringVar hands back the flag it made, so the candidates can be attached in the same
  // statement. The caller's string is written during parsing and must outlive the flag set.
  flags
      .StringVar(mode, "deployment-mode", "",
                 "Deployment mode: " + types::DeploymentModeNameList() + " (skips deployment selection)")
      ->ValueCandidates = types::DeploymentModeNames();
}

Error installRun(InstallOptions& opts) {
  Factory& f = *opts.F;
  // Copied field by field: a flag added to InstallFlags or InstallValues reaches the workflow only
  // once it has a line here, and the compiler does not point out a missing one.
  tarnwick::chart::utils::types::InstallationRequest request;
  request.Args = opts.Args;
  request.Force = opts.Flags.Force;
  request.DryRun = opts.Flags.DryRun;
  request.Verbose = opts.Verbose;
  request.GitHubRepo = opts.Flags.GitHubRepo;
  request.GitHubBranch = opts.Flags.GitHubBranch;
  request.CertDir = opts.Flags.CertDir;
  request.DeploymentMode = opts.Flags.DeploymentMode;
  request.NonInteractive = opts.Flags.NonInteractive;
  request.GitHubRepoExplicit = opts.GitHubRepoGiven;
  request.GitHubBranchExplicit = opts.GitHubBranchGiven;
  request.WaitTimeout = opts.WaitTimeout;
  request.KubeContext = opts.KubeContext;
  request.AssumeYes = opts.Yes;

  auto collaborators = services::CollaboratorsFor(f);
  if (Error err = missingTarget(opts, collaborators)) return err;
  Error err = services::InstallChartsWithConfigContext(opts.Ctx, request, collaborators);
  if (!err) return {};
  // Already on screen (no cluster to install on): fail without saying it twice.
  if (err.Is<shared::errors::AlreadyHandledError>()) return err;
  return shared::errors::HandleGlobalError(err, opts.Verbose, *f.IOStreams);
}

std::unique_ptr<cli::Command> NewInstallCmd(Factory& f, InstallRunF runF) {
  // Shared with the wiring because the flags below hold plain pointers into it and write to it
  // during parsing, after this function has returned.
  auto raw = std::make_shared<InstallValues>();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "install [cluster-name]";
  cmd->Short = "Install ArgoCD and app-of-apps";
  cmd->Long = kLong;
  cmd->SilenceErrors = true;
  cmd->SilenceUsage = true;
  cmd->Args = ClusterNameOrContext(-1);
  cmd->ValidArgsFunction = cluster::completeClusterNames(f);
  Wire<InstallValues, InstallOptions>(*cmd, f, raw,
                                      {.Complete = [](cli::Command& self, InstallValues& values) -> Error {
                                         values.GitHubRepoGiven = self.Changed("github-repo");
                                         values.GitHubBranchGiven = self.Changed("github-branch");
                                         // The root's persistent --verbose/-v.
                                         values.Verbose = BoolFlag(self, "verbose");
                                         return {};
                                       },
                                       .Validate = validateInstall,
                                       .Run = installRun},
                                      std::move(runF));

  cli::FlagSet& flags = cmd->Flags();
  flags.BoolVarP(&raw->Flags.Force, "force", "f", false, "Force installation even if charts already exist");
  flags.BoolVar(&raw->Flags.DryRun, "dry-run", false, "Show what would be installed without executing");
  flags.StringVar(&raw->Flags.GitHubRepo, "github-repo",
                  std::string(tarnwick::chart::utils::config::DefaultOSSRepositoryURL), "GitHub repository URL");
  flags.StringVar(&raw->Flags.GitHubBranch, "github-branch", "main", "GitHub repository branch");
  flags.StringVar(&raw->Flags.CertDir, "cert-dir", "", "Certificate directory (auto-detected if not provided)");
  AddDeploymentModeFlag(flags, &raw->Flags.DeploymentMode);
  // The chart group's pre-run looks this flag up by this name and, when it is set, skips its own
  // prerequisite check. A new name has to be changed there too, or unattended runs would go
  // through that check.
  flags.BoolVar(&raw->Flags.NonInteractive, "non-interactive", false,
                "Skip all prompts, use existing helm-values.yaml");
  // The default is the constant bootstrap uses too, so without the flag both commands allow the
  // installation the same time.
  flags.DurationVar(&raw->WaitTimeout, "wait-timeout", services::DefaultInstallationBudget,
                    "Longest time the whole installation may take, retries and application waits included");
  AddContextFlag(*cmd, &raw->KubeContext, f,
                 "Kube context to install on instead of a k3d cluster (kubectl's current context is left alone)");
  // Independent of --non-interactive: it drops the confirmation but does not stand in for a
  // target, so missingTarget does not look at it.
  flags.BoolVarP(&raw->Yes, "yes", "y", false,
                 "Install without the confirmation question (needed with --non-interactive for a remote context)");
  return cmd;
}

}  // namespace tarnwick::cmd::chart
