/*
 * Brings up a cluster and then installs the charts on it, through the functions of an Environment.
 * EnvironmentFor binds those functions to the real cluster and chart services. Bootstrap takes one
 * of three paths (an existing context, a dry run, a real creation), and each ends in installCharts
 * with a request made by InstallationRequestFor. A failed cluster or chart step stops the run and
 * comes back with a prefix naming that step.
 */
#include "internal/bootstrap/service.h"

#include "internal/chart/services/chart_service.h"
#include "internal/chart/utils/config/settings.h"
#include "internal/cluster/service/noninteractive.h"
#include "internal/cluster/models/validation.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"

namespace tarnwick::bootstrap {

using platform::errors::Errorf;
using platform::errors::Sprintf;

// The functions hold f by reference and a share of spec, so spec lives as long as they do; without
// one, spec.get() hands the creation a null pointer.
Environment EnvironmentFor(const shared::factory::Factory& f, std::shared_ptr<const cluster::models::ClusterConfig> spec) {
  return Environment{
      .io = f.IOStreams,
      .createCluster =
          [&f, spec](const Context& ctx, const std::string& name, bool verbose, bool nonInteractive) {
            return cluster::service::CreateClusterWithPrerequisitesNonInteractive(
                ctx, name, verbose, nonInteractive, cluster::service::DefaultCreationEnvironment(f, ctx), spec.get());
          },
      .installCharts =
          [&f](const Context& ctx, const chart::utils::types::InstallationRequest& request) {
            return chart::services::InstallChartsWithConfigContext(ctx, request,
                                                                   chart::services::CollaboratorsFor(f));
          },
      .listClusters =
          [&f](const Context& ctx) -> std::expected<std::vector<std::pair<std::string, bool>>, Error> {
            // A quiet, real listing: it changes nothing, so it runs in a dry run.
            auto service = cluster::service::DefaultCreationEnvironment(f, ctx).makeService(false, true);
            auto clusters = service->ListClusters(ctx);
            if (!clusters) return std::unexpected(clusters.error());
            // Three of three servers running gives true, two of three gives false, and planCluster
            // then shows a start command.
            std::vector<std::pair<std::string, bool>> out;
            // Running as the creation counts it: every server up.
            for (const auto& c : *clusters) out.emplace_back(c.Name, c.ServersRunning >= c.ServersCount);
            return out;
          },
  };
}

chart::utils::types::InstallationRequest Service::InstallationRequestFor(const std::string& clusterName,
                                                                         const Options& options) {
  chart::utils::types::InstallationRequest request;
  // Args and KubeContext exclude each other: a context leaves Args empty, a local run names its
  // one cluster there.
  if (options.KubeContext.empty()) request.Args = {clusterName};
  request.Force = false;
  request.DryRun = options.DryRun;
  // In a dry run the cluster may not exist yet, so the request carries its name; an existing
  // context needs no planned cluster.
  if (options.DryRun && options.KubeContext.empty()) request.PlannedCluster = clusterName;
  request.Verbose = options.Verbose;
  request.GitHubRepo =
      options.GitHubRepo.empty() ? std::string(chart::utils::config::DefaultOSSRepositoryURL) : options.GitHubRepo;
  request.GitHubBranch = options.GitHubBranch.empty() ? "main" : options.GitHubBranch;
  // The defaults above fill empty values, so these two switches are what still tells whether the
  // user named the repository or branch.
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
  if (options.DryRun) {
    // A plan that fails, as on an invalid name, gets the same prefix as a failed creation.
    if (Error err = planCluster(ctx, name)) return Errorf("failed to create cluster: %w", err);
  } else if (Error err = env_.createCluster(ctx, name, options.Verbose, options.NonInteractive)) {
    return Errorf("failed to create cluster: %w", err);
  }
  env_.io->Print("\n\n");
  if (Error err = env_.installCharts(ctx, InstallationRequestFor(name, options))) {
    return Errorf("failed to install charts: %w", err);
  }
  return {};
}

Error Service::planCluster(const Context& ctx, const std::string& name) {
  // Checked before listing, so an invalid name costs no cluster query and never appears in a
  // printed plan.
  if (Error err = cluster::models::ValidateClusterName(name)) return err;
  auto clusters = env_.listClusters(ctx);
  if (!clusters) return clusters.error();
  for (const auto& [existing, running] : *clusters) {
    if (existing != name) continue;
    if (running) {
      platform::term::Info(*env_.io, Sprintf("Cluster %s exists and would be kept", name));
    } else {
      env_.io->Print(Sprintf("Would run: k3d cluster start %s\n", name));
    }
    return {};
  }
  // Reached when no listed cluster has this exact name, an empty list included; for dev the
  // context shown is k3d-dev.
  env_.io->Print(Sprintf("Would create cluster %s: k3d, %d nodes, the default node image, free host ports for the "
                         "API server, HTTP and HTTPS, and k3d-%s as kubectl's current context\n",
                         name, cluster::service::NonInteractiveNodeCount, name));
  return {};
}

}  // namespace tarnwick::bootstrap
