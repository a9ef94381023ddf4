#include "internal/bootstrap/service.h"

#include "internal/chart/services/chart_service.h"
#include "internal/chart/utils/config/settings.h"
#include "internal/cluster/service/noninteractive.h"
#include "platform/errors/format.h"

namespace tarnwick::bootstrap {

using platform::errors::Errorf;

Environment EnvironmentFor(const shared::factory::Factory& f) {
  return Environment{
      .io = f.IOStreams,
      .createCluster =
          [&f](const Context& ctx, const std::string& name, bool verbose, bool nonInteractive) {
            return cluster::service::CreateClusterWithPrerequisitesNonInteractive(
                ctx, name, verbose, nonInteractive, cluster::service::DefaultCreationEnvironment(f, ctx));
          },
      .installCharts =
          [&f](const Context& ctx, const chart::utils::types::InstallationRequest& request) {
            return chart::services::InstallChartsWithConfigContext(ctx, request,
                                                                   chart::services::CollaboratorsFor(f));
          },
  };
}

chart::utils::types::InstallationRequest Service::InstallationRequestFor(const std::string& clusterName,
                                                                         const Options& options) {
  chart::utils::types::InstallationRequest request;
  request.Args = {clusterName};
  request.Force = false;
  request.DryRun = false;
  request.Verbose = options.Verbose;
  request.GitHubRepo = std::string(chart::utils::config::DefaultOSSRepositoryURL);
  request.GitHubBranch = "main";
  request.CertDir = "";
  request.DeploymentMode = options.DeploymentMode;
  request.NonInteractive = options.NonInteractive;
  request.WaitTimeout = options.WaitTimeout;
  return request;
}

Error Service::Bootstrap(const Context& ctx, const Options& options) {
  const std::string name = options.ClusterName.empty() ? DefaultClusterName : options.ClusterName;
  if (Error err = env_.createCluster(ctx, name, options.Verbose, options.NonInteractive)) {
    return Errorf("failed to create cluster: %w", err);
  }
  env_.io->Print("\n\n");
  if (Error err = env_.installCharts(ctx, InstallationRequestFor(name, options))) {
    return Errorf("failed to install charts: %w", err);
  }
  return {};
}

}  // namespace tarnwick::bootstrap
