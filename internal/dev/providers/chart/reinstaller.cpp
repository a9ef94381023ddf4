#include "internal/dev/providers/chart/reinstaller.h"

#include "internal/chart/services/chart_service.h"
#include "internal/chart/utils/config/settings.h"

namespace tarnwick::dev::providers::chart {

namespace services = tarnwick::chart::services;

InstallationReinstaller::InstallationReinstaller(const shared::factory::Factory& f,
                                                 std::shared_ptr<platform::prompt::Prompter> prompter,
                                                 std::string workingDirectory, bool dryRun)
    : f_(f), prompter_(std::move(prompter)), workingDirectory_(std::move(workingDirectory)), dryRun_(dryRun) {}

std::shared_ptr<ChartReinstaller> NewChartReinstaller(const shared::factory::Factory& f,
                                                      std::shared_ptr<platform::prompt::Prompter> prompter,
                                                      bool dryRun) {
  return std::make_shared<InstallationReinstaller>(f, std::move(prompter), "", dryRun);
}

Error InstallationReinstaller::ReinstallCharts(const Context& ctx, const ReinstallRequest& request) {
  auto collaborators = services::CollaboratorsFor(f_, prompter_);
  collaborators.workingDirectory = workingDirectory_;
  collaborators.questionsAnswered = request.questionsAnswered;

  tarnwick::chart::utils::types::InstallationRequest install;
  install.DryRun = dryRun_;
  install.Verbose = request.verbose;
  install.GitHubRepo = std::string(tarnwick::chart::utils::config::DefaultOSSRepositoryURL);
  install.GitHubBranch = "main";
  install.DeploymentMode = request.deploymentMode;
  install.NonInteractive = request.nonInteractive;
  install.AssumeYes = request.assumeYes;
  if (request.budget > std::chrono::nanoseconds::zero()) install.WaitTimeout = request.budget;
  // A context named with --context is installed on as such; a k3d cluster
  // by its name, as the installation always chose it. A failure the
  // installation already showed comes back reported, and travels to the
  // entry point like any other error.
  if (request.where.From == cluster::target::Origin::NamedContext) {
    install.KubeContext = request.where.Context;
  } else {
    install.Args = {request.where.K3dCluster};
  }
  return services::InstallChartsWithConfigContext(ctx, install, collaborators);
}

}  // namespace tarnwick::dev::providers::chart
