#pragma once
// The chart installation from request to result.
//
//   InstallChartsWithConfigContext
//     chart prerequisites (checked, installed where possible)
//     ChartService::InstallWithContext -> InstallationWorkflow::ExecuteWithContext
//       1. the configuration: dry run (the existing values, nothing written),
//          non-interactive (the existing values with the mode applied),
//          the wizard with a pre-selected mode, or the whole wizard; each
//          but the dry run writes "helm-values-tmp.yaml"
//       2. the target: a k3d cluster (argument or menu), then the
//          confirmation and the switch of kubectl's current context to it;
//          or, with --context, a kube context checked before step 1 (it
//          exists, its API server answers) and confirmed by name and server,
//          the current context left alone. helm and kubectl name the
//          target's context on every call. A target that is not on this
//          machine gets neither the localhost ingress nor the local
//          certificates (a warning says why).
//       3. the certificates refreshed with mkcert
//       4. the installation record, then Argo CD, the app-of-apps chart and
//          the application wait, retried as a whole under the installation
//          retry policy within the time budget (--wait-timeout)
//       5. "helm-values-tmp.yaml" put back as it was before the run (removed
//          when there was none), on success, failure and interrupt alike
//
// Interrupts arrive through the context: the first Ctrl-C cancels the run's
// context, which stops the running tool (helm gets a grace period to release
// its lock), ends the wait and any open question; the workflow then restores
// the files and reports the interruption. Nothing here ends the process: every
// way out is an error value for the caller to report.
//
// Secrets (repository tokens, registry passwords) live only in the owner-only
// temporary values file and in memory; a repository password reaches git
// through its environment, never its arguments.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/chart/providers/argocd/wait.h"
#include "internal/chart/providers/git/repository.h"
#include "internal/chart/providers/helm/manager.h"
#include "internal/chart/services/cluster.h"
#include "internal/chart/ui/operations.h"
#include "internal/chart/utils/config/paths.h"
#include "internal/chart/utils/config/service.h"
#include "internal/chart/utils/types/services.h"
#include "internal/chart/utils/types/types.h"
#include "internal/cluster/target/target.h"
#include "internal/shared/executor/executor.h"
#include "internal/shared/factory/factory.h"
#include "internal/shared/files/cleanup.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::services {

using utils::types::ChartConfiguration;
using utils::types::ChartInstallConfig;
using utils::types::InstallationRequest;

// What an installation works with. CollaboratorsFor(f) gives the real ones;
// tests put their own in.
struct Collaborators {
  std::shared_ptr<platform::term::IOStreams> io;
  std::shared_ptr<platform::prompt::Prompter> prompter;
  // Executors for the given dry-run and verbose switches.
  shared::factory::ExecutorMaker executor;
  std::shared_ptr<platform::clock::Clock> clock;
  // The clusters to choose from, for a run of the given verbosity.
  std::function<std::shared_ptr<utils::types::ClusterLister>(bool verbose)> clusterLister;
  // The chart prerequisites: checked, and installed where possible, asking
  // first unless nonInteractive. An error stops the installation.
  std::function<platform::errors::Error(const Context& ctx, bool nonInteractive)> checkPrerequisites;
  // Refreshes the local certificates; a failure is only a warning.
  // certDir: --cert-dir; empty: the default certificate directory.
  std::function<void(const Context& ctx, const std::string& certDir)> regenerateCertificates;
  // Where "helm-values.yaml" is read and "helm-values-tmp.yaml" written;
  // empty: the working directory.
  std::string workingDirectory;
  // The certificate directory and files.
  utils::config::PathResolver pathResolver;
  // How long the application wait gives Argo CD before its first listing.
  std::chrono::nanoseconds argoCDGracePeriod = providers::argocd::GracePeriod;
  // Called once, when the run has asked every question it will ask (the
  // confirmation included) and goes on to the certificates and the
  // installation, which need nobody; may be empty. A caller that gives the
  // installation a time budget starts it here, so the user's answers never
  // count against it.
  std::function<void()> questionsAnswered;
};

// The factory's streams, prompter (a question without a terminal names
// --deployment-mode and --non-interactive), executors and clock; the k3d
// cluster list; the chart prerequisite installer over the factory's search
// path. f must outlive the installation.
Collaborators CollaboratorsFor(const shared::factory::Factory& f);
// The same, asking every question (the wizard's, the confirmation, the
// prerequisite installer's) through prompter instead of the factory's.
Collaborators CollaboratorsFor(const shared::factory::Factory& f, std::shared_ptr<platform::prompt::Prompter> prompter);

// The installation found no cluster to install on; it said so already, so
// it comes back wrapped in an AlreadyHandledError (exit status 1, no second
// message). Compare with errors::Is.
const platform::errors::Error& ErrNoCluster();

// The chart service of one run: the executors, the cluster lister, the
// configuration service, the screens, the Helm manager and the repository.
class ChartService {
 public:
  // The chart executor carries dryRun and verbose and gives helm its grace
  // period on Ctrl-C; the cluster list runs for real.
  ChartService(bool dryRun, bool verbose, Collaborators collaborators);

  // "chart installation cancelled: <ctx error>" when ctx has ended; else the
  // workflow over a new file registry.
  platform::errors::Error InstallWithContext(const Context& ctx, const InstallationRequest& request);

  const Collaborators& collaborators() const { return c_; }
  const std::shared_ptr<shared::executor::CommandExecutor>& chartExecutor() const { return chartExecutor_; }
  const std::shared_ptr<utils::types::ClusterLister>& clusterLister() const { return clusterLister_; }
  const utils::config::Service& configService() const { return configService_; }
  const std::shared_ptr<ui::OperationsUI>& operationsUI() const { return operationsUI_; }
  const std::shared_ptr<providers::helm::HelmManager>& helm() const { return helm_; }
  const std::shared_ptr<providers::git::Repository>& repository() const { return repository_; }

 private:
  Collaborators c_;
  std::shared_ptr<shared::executor::CommandExecutor> chartExecutor_;
  std::shared_ptr<utils::types::ClusterLister> clusterLister_;
  utils::config::Service configService_;
  std::shared_ptr<ui::OperationsUI> operationsUI_;
  std::shared_ptr<providers::helm::HelmManager> helm_;
  std::shared_ptr<providers::git::Repository> repository_;
};

std::shared_ptr<ChartService> NewChartService(bool dryRun, bool verbose, Collaborators collaborators);

class InstallationWorkflow {
 public:
  InstallationWorkflow(ChartService& service, shared::files::FileCleanup& cleanup);

  // The whole run (see the top of this file). Errors, besides those of the
  // steps it calls:
  //   "--deployment-mode is required when using --non-interactive"
  //   "failed to load base values for dry-run: ..."
  //   "non-interactive configuration failed: ..."
  //   "configuration wizard failed: ..." (an interrupt ends in "^C")
  //   ErrNoCluster() inside an AlreadyHandledError
  //   "installation cancelled by user" (the confirmation was declined, or
  //     the run was interrupted after the installation finished)
  //   "confirmation failed: ..." (the question was interrupted or could not
  //     be asked)
  //   "failed to switch kubectl context to k3d-<name>: ..."
  //   with --context: "a cluster name (<name>) and --context cannot be used
  //     together", the resolver's errors naming the context (it does not
  //     exist, its API server does not answer), "<context> is not a cluster
  //     on this machine: installing there without a question needs --yes"
  //   the installation's own error (a chart error, a BranchNotFoundError, or
  //     the context's error when it was interrupted between attempts)
  platform::errors::Error ExecuteWithContext(const Context& ctx, const InstallationRequest& request);

  // The configuration in the user's existing "helm-values.yaml" with the
  // command-level mode applied, written to the temporary values file and
  // validated.
  std::expected<ChartConfiguration, platform::errors::Error> loadExistingConfiguration(
      const InstallationRequest& request);

 private:
  std::expected<ChartConfiguration, platform::errors::Error> obtainConfiguration(const Context& ctx,
                                                                                 const InstallationRequest& request);
  std::expected<ChartInstallConfig, platform::errors::Error> buildInstallConfig(const InstallationRequest& request,
                                                                                const ChartConfiguration& config,
                                                                                const std::string& clusterName);
  platform::errors::Error installWithRetries(const Context& ctx, const InstallationRequest& request,
                                             const ChartInstallConfig& config, const std::string& kubeContext);
  // --context: the named context, once it exists and answers, and not a
  // remote one without --yes in a run without questions.
  std::expected<cluster::target::Target, platform::errors::Error> resolveNamedContext(
      const Context& ctx, const InstallationRequest& request);
  // For a target that is not on this machine: the localhost ingress turned
  // off in the values (with a warning saying why) and the temporary values
  // file written again.
  platform::errors::Error skipLocalOnlySettings(const InstallationRequest& request, ChartConfiguration& config,
                                                const cluster::target::Target& where);
  std::string valuesPath(std::string_view name) const;

  ChartService& service_;
  shared::files::FileCleanup& cleanup_;
};

// The checks of the installing commands (chart install, bootstrap), made
// before anything runs:
//   "invalid deployment mode: <mode>. Valid options: oss-tenant, saas-tenant, saas-shared"
//   "--deployment-mode is required when using --non-interactive"
//   "--wait-timeout must be greater than zero, got <duration>"
Error ValidateInstallFlags(const std::string& deploymentMode, bool nonInteractive,
                           std::chrono::nanoseconds waitTimeout);

// "oss-tenant" -> "oss", "saas-tenant" -> "saas", "saas-shared" ->
// "saas-shared"; anything else: "invalid deployment mode: <mode>".
std::expected<utils::types::DeploymentMode, platform::errors::Error> MapDeploymentMode(const std::string& mode);

// The repository address the installation clones: the one the user named
// (request.GitHubRepoExplicit), else the mode's own (GetRepositoryURL), else
// request.GitHubRepo. For "saas-shared" with a SaaS repository password and
// an address on the shared repository's host, the password rides along as
// the address's user information (percent-encoded), which the clone splits
// off again and hands to git through its environment; an address on any
// other host never carries it.
std::string RepositoryForInstallation(const InstallationRequest& request, const ChartConfiguration& config);

// Checks the chart prerequisites, then runs the chart service. Errors: "chart
// installation cancelled: <ctx error>" when ctx ends before the
// installation starts, the prerequisite check's error unchanged, and the
// workflow's.
platform::errors::Error InstallChartsWithConfigContext(const Context& ctx, const InstallationRequest& request,
                                                       const Collaborators& collaborators);

// The installation with its defaults: the default OSS repository, branch
// "main", the certificate directory found by itself, the mode asked, and
// questions allowed. kubeContext: as --context (args must then be empty).
platform::errors::Error InstallChartsWithDefaultsContext(const Context& ctx, const std::vector<std::string>& args,
                                                         bool force, bool dryRun, bool verbose,
                                                         const Collaborators& collaborators,
                                                         const std::string& kubeContext = "");

}  // namespace tarnwick::chart::services
