#pragma once
// A complete environment in one run: a local k3d cluster with the default
// shape (created without questions; an existing one of that name is kept),
// then Argo CD and the app-of-apps chart installed on it. Running it again on
// the same cluster keeps the cluster and upgrades both charts.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/chart/utils/types/types.h"
#include "internal/cluster/models/types.h"
#include "internal/shared/factory/factory.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::bootstrap {

using platform::context::Context;
using platform::errors::Error;

inline constexpr const char* DefaultClusterName = "tarnwick-dev";

// What one bootstrap asks for.
struct Options {
  std::string ClusterName;     // empty: "tarnwick-dev"
  std::string DeploymentMode;  // "oss-tenant", "saas-tenant", "saas-shared" or empty (ask)
  bool NonInteractive = false;
  bool Verbose = false;
  // The chart installation's time budget, retries and waits included.
  std::chrono::nanoseconds WaitTimeout = std::chrono::hours(1);
  // --context: install on this existing kube context; no cluster is created
  // (ClusterName must be empty) and kubectl's current context is left alone.
  std::string KubeContext;
  // --yes: no confirmation question.
  bool AssumeYes = false;
  // --dry-run: the whole plan (the cluster, then the installation) shown,
  // nothing created, switched or installed.
  bool DryRun = false;
  // --github-repo and --github-branch (a fork); empty: the defaults. Named
  // by the user, they win over the deployment mode's repository and the
  // values file's branch.
  std::string GitHubRepo;
  std::string GitHubBranch;
  bool GitHubRepoExplicit = false;
  bool GitHubBranchExplicit = false;
};

// The two steps, each with a real default (EnvironmentFor) and a test seam.
struct Environment {
  std::shared_ptr<platform::term::IOStreams> io;
  // Creates the cluster (logo, cluster prerequisites, k3d) without questions.
  std::function<Error(const Context& ctx, const std::string& name, bool verbose, bool nonInteractive)> createCluster;
  // The chart installation (prerequisites included).
  std::function<Error(const Context& ctx, const chart::utils::types::InstallationRequest& request)> installCharts;
  // For a dry run: the k3d clusters there are, by name, each with whether
  // all its nodes run. It only reads.
  std::function<std::expected<std::vector<std::pair<std::string, bool>>, Error>(const Context& ctx)> listClusters;
};

// The factory's cluster creation and chart installation. f must outlive it.
// spec (from --config), when given, is the cluster to create.
Environment EnvironmentFor(const shared::factory::Factory& f,
                           std::shared_ptr<const cluster::models::ClusterConfig> spec = nullptr);

class Service {
 public:
  explicit Service(Environment env) : env_(std::move(env)) {}

  // Creates the cluster ("failed to create cluster: <cause>"), prints two
  // empty lines, then installs the charts on it ("failed to install charts:
  // <cause>"). No installation is attempted after a failed creation, and a
  // failed installation leaves the cluster in place. With a KubeContext no
  // cluster is created: the charts go onto that context. A dry run shows
  // the cluster step ("Would create cluster ...", or that the one there is
  // kept or started) and then the installation's own plan, on that cluster.
  Error Bootstrap(const Context& ctx, const Options& options);

  // The request handed to the chart installation: the one cluster (or, with
  // a KubeContext, no cluster and that context), the default OSS repository
  // on "main", not forced, a dry run when options asks for one (on the
  // cluster the plan creates), the certificate directory found by the
  // installation, the mode and switches of options.
  static chart::utils::types::InstallationRequest InstallationRequestFor(const std::string& clusterName,
                                                                         const Options& options);

 private:
  // The cluster step of a dry run.
  Error planCluster(const Context& ctx, const std::string& name);

  Environment env_;
};

}  // namespace tarnwick::bootstrap
