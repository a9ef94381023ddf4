/*
 * Takes an installation request from the command level to the workflow.
 * InstallChartsWithDefaultsContext fills in a request and passes it to
 * InstallChartsWithConfigContext, which checks the prerequisites and builds a ChartService for
 * that one run. The service creates the executor, Helm manager and repository once, and the
 * workflow reaches them through its reference to the service. ValidateInstallFlags and
 * MapDeploymentMode use the same mode lookup, so they recognise the same names.
 */
#include "internal/chart/services/chart_service.h"

#include "internal/chart/utils/config/settings.h"
#include "internal/chart/utils/errors/chart_errors.h"
#include "internal/chart/utils/types/types.h"
#include "platform/errors/format.h"

namespace tarnwick::chart::services {

namespace chart_errors = utils::errors;
namespace errors = platform::errors;
namespace target = cluster::target;
namespace term = platform::term;
using errors::Error;
using errors::Errorf;
using errors::Sprintf;
using utils::types::DeploymentMode;

// The error is built on first use and then shared, which gives errors::Is the same value to
// compare with on each call.
const Error& ErrNoCluster() {
  static const Error err = errors::New("no cluster to install on");
  return err;
}

// Members are initialised in the order the class declares them: c_ comes first because the others
// read it, and chartExecutor_ comes before helm_ and repository_, which share it.
ChartService::ChartService(bool dryRun, bool verbose, Collaborators collaborators)
    : c_(std::move(collaborators)),
      chartExecutor_(c_.executor(dryRun, verbose)),
      clusterLister_(c_.clusterLister(verbose)),
      configService_(shared::config::NewSystemService(), c_.pathResolver),
      operationsUI_(ui::NewOperationsUI(c_.io, c_.prompter)),
      helm_(providers::helm::NewHelmManager(chartExecutor_, c_.io)),
      repository_(providers::git::NewRepository(chartExecutor_, c_.io)) {
  // The log and certificate directories; the certificate step reports a
  // directory it cannot write, so a failure here changes nothing.
  (void)configService_.Initialize();
}

std::shared_ptr<ChartService> NewChartService(bool dryRun, bool verbose, Collaborators collaborators) {
  return std::make_shared<ChartService>(dryRun, verbose, std::move(collaborators));
}

Error ChartService::InstallWithContext(const Context& ctx, const InstallationRequest& request) {
  if (Error err = ctx.Err()) return Errorf("chart installation cancelled: %w", err);
  // The workflow keeps a reference to this registry, so it must be declared first and live until
  // the run has returned.
  shared::files::FileCleanup cleanup(*c_.io);
  cleanup.SetCleanupOnSuccessOnly(true);
  return InstallationWorkflow(*this, cleanup).ExecuteWithContext(ctx, request);
}

std::expected<DeploymentMode, Error> MapDeploymentMode(const std::string& mode) {
  if (const auto* choice = utils::types::FindDeploymentModeChoice(mode)) return DeploymentMode(choice->Mode);
  return std::unexpected(Errorf("invalid deployment mode: %s", mode));
}

Error ValidateInstallFlags(const std::string& deploymentMode, bool nonInteractive,
                           std::chrono::nanoseconds waitTimeout) {
  // An empty mode passes here because it can still be asked for; with nonInteractive set, the next
  // check refuses it.
  if (!deploymentMode.empty() && !utils::types::FindDeploymentModeChoice(deploymentMode)) {
    return Errorf("invalid deployment mode: %s. Valid options: %s", deploymentMode,
                  utils::types::DeploymentModeNameList());
  }
  if (nonInteractive && deploymentMode.empty()) {
    return platform::errors::New("--deployment-mode is required when using --non-interactive");
  }
  // A total of zero would leave the budget spent from the start, so the first attempt would begin
  // with its deadline already reached.
  if (waitTimeout <= std::chrono::nanoseconds::zero()) {
    return Errorf("--wait-timeout must be greater than zero, got %v", waitTimeout);
  }
  return {};
}


Error InstallChartsWithConfigContext(const Context& ctx, const InstallationRequest& request,
                                     const Collaborators& collaborators) {
  if (Error err = ctx.Err()) return Errorf("chart installation cancelled: %w", err);
  if (Error err = collaborators.checkPrerequisites(ctx, request.NonInteractive)) return err;
  // Checked again because the prerequisite step may ask questions or install tools, and the
  // context can end during that time.
  if (Error err = ctx.Err()) return Errorf("chart installation cancelled: %w", err);
  return NewChartService(request.DryRun, request.Verbose, collaborators)->InstallWithContext(ctx, request);
}

Error InstallChartsWithDefaultsContext(const Context& ctx, const std::vector<std::string>& args, bool force,
                                       bool dryRun, bool verbose, const Collaborators& collaborators,
                                       const std::string& kubeContext) {
  InstallationRequest request;
  request.Args = args;
  request.Force = force;
  request.DryRun = dryRun;
  request.Verbose = verbose;
  request.GitHubRepo = std::string(utils::config::DefaultOSSRepositoryURL);
  request.GitHubBranch = "main";
  request.KubeContext = kubeContext;
  return InstallChartsWithConfigContext(ctx, request, collaborators);
}

}  // namespace tarnwick::chart::services
