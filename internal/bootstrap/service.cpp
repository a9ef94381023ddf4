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
  if (options.KubeContext.empty()) request.Args = {clusterName};
  request.Force = false;
  request.DryRun = false;
  request.Verbose = options.Verbose;
  request.GitHubRepo =
      options.GitHubRepo.empty() ? std::string(chart::utils::config::DefaultOSSRepositoryURL) : options.GitHubRepo;
  request.GitHubBranch = options.GitHubBranch.empty() ? "main" : options.GitHubBranch;
  request.GitHubRepoExplicit = options.GitHubRepoExplicit;
  request.GitHubBranchExplicit = options.GitHubBranchExplicit;
  request.CertDir = "";
  request.DeploymentMode = options.DeploymentMode;
  request.NonInteractive = options.NonInteractive;
  request.WaitTimeout = options.WaitTimeout;
  request.KubeContext = options.KubeContext;
  request.AssumeYes = options.AssumeYes;
  return request;
}

Error Service::Bootstrap(const Context& ctx, const Options& options) {
  if (!options.KubeContext.empty()) {
    // An existing context: nothing to create, and none of the local
    // cluster's prerequisites (Docker, k3d) are needed.
    if (!options.ClusterName.empty()) {
      return Errorf("a cluster name (%s) and --context cannot be used together", options.ClusterName);
    }
    if (Error err = env_.installCharts(ctx, InstallationRequestFor("", options))) {
      return Errorf("failed to install charts: %w", err);
    }
    return {};
  }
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
