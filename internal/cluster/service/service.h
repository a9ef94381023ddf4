#pragma once
// The layer between the cluster commands and the k3d provider. It runs the
// provider's operations and shows what the user sees around them: a spinner
// while k3d works, success and failure lines, the summary box after a
// creation, the warning box when the cluster already exists, next-step
// hints, the status screen and the cluster list. Its ListClusters is also how
// chart installation and the developer workflows learn which clusters exist.
//
// With suppressUI (non-interactive runs) there are no spinners and no hints;
// plain prefixed lines take their place.
//
// Provider errors pass up unchanged, so callers can recognise them by their
// texts ("not found", "cluster create operation failed").

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/cluster/cleanup/cleanup.h"
#include "internal/cluster/models/types.h"
#include "internal/cluster/providers/k3d/manager.h"
#include "internal/shared/executor/executor.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::cluster::service {

using platform::context::Context;
using platform::errors::Error;

// The fixed API address the summary and status screens show.
inline constexpr const char* kAPIAddress = "https://0.0.0.0:6550";

class ClusterService {
 public:
  // io empty: the process-wide streams; clock empty: the system clock (the
  // status screen's age is measured against it).
  ClusterService(std::shared_ptr<providers::k3d::K3dManager> manager,
                 std::shared_ptr<shared::executor::CommandExecutor> executor, bool suppressUI,
                 std::shared_ptr<platform::term::IOStreams> io = nullptr,
                 std::shared_ptr<platform::clock::Clock> clock = nullptr);
  virtual ~ClusterService() = default;

  // Creates the cluster unless one of that name exists; an existing cluster
  // is shown in a warning box and is not an error.
  Error CreateCluster(const Context& ctx, const models::ClusterConfig& config);
  Error DeleteCluster(const Context& ctx, const std::string& name, const models::ClusterType& clusterType, bool force);
  std::expected<std::vector<models::ClusterInfo>, Error> ListClusters(const Context& ctx);
  std::expected<models::ClusterInfo, Error> GetClusterStatus(const Context& ctx, const std::string& name);
  std::expected<models::ClusterType, Error> DetectClusterType(const Context& ctx, const std::string& name);
  // Frees space in the cluster without deleting it (Helm releases, platform
  // namespaces, Docker resources in the node containers) and reports what
  // was done and what failed (see cleanup::ClusterCleaner).
  std::expected<cleanup::CleanupReport, Error> CleanupCluster(const Context& ctx, const std::string& name,
                                                              const models::ClusterType& clusterType, bool verbose,
                                                              bool force);
  // The status screen. A cluster k3d does not list fails with "cluster
  // '<name>' not found"; on a terminal a box naming the clusters that do exist
  // comes first. skipApps and verbose change nothing: the screen queries
  // nothing beyond k3d's cluster list.
  Error ShowClusterStatus(const Context& ctx, const std::string& name, bool detailed, bool skipApps, bool verbose);
  // The cluster table, or with quiet the bare names one per line. Never fails.
  Error DisplayClusterList(const std::vector<models::ClusterInfo>& clusters, bool quiet, bool verbose);

  bool SuppressUI() const { return suppressUI_; }
  const std::shared_ptr<providers::k3d::K3dManager>& Manager() const { return manager_; }
  const std::shared_ptr<shared::executor::CommandExecutor>& Executor() const { return executor_; }

 private:
  void displayClusterCreationSummary(const models::ClusterInfo& status);
  void showClusterExists(const std::string& requestedName, const models::ClusterInfo& existing);
  void showNextSteps(const std::string& name);
  void showClusterNotFound(const Context& ctx, const std::string& name);
  void displayDetailedClusterStatus(const models::ClusterInfo& status, bool detailed, bool verbose);

  std::shared_ptr<providers::k3d::K3dManager> manager_;
  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  bool suppressUI_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::clock::Clock> clock_;
};

// A service over a k3d provider built on executor, with the process-wide
// streams; the second form suppresses spinners and hints.
std::shared_ptr<ClusterService> NewClusterService(std::shared_ptr<shared::executor::CommandExecutor> executor);
std::shared_ptr<ClusterService> NewClusterServiceSuppressed(std::shared_ptr<shared::executor::CommandExecutor> executor);

// The five identity lines every cluster box starts with: name (bold), type
// (upper case), status text, node count and network.
std::string clusterBoxLines(const std::string& name, const models::ClusterType& type, const std::string& status,
                            int nodeCount, bool color);

// "Unknown" for the zero time; otherwise how long ago created is as of now:
// "30 minutes ago", "1.5 hours ago", "2 days ago".
std::string formatAge(models::TimePoint created, models::TimePoint now);

// "Ready (1/1)" when every server runs, "Partial (<status>)" otherwise.
std::string formatStatus(const std::string& status);

}  // namespace tarnwick::cluster::service
