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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// What kubectl tells about a running cluster; a figure it did not give is
// empty.
struct ClusterFigures {
  std::optional<int> Nodes;
  std::optional<int> NodesReady;
  // Pods by phase as kubectl names it ("Running", "Pending", "Succeeded",
  // "Failed", "Unknown"); empty when the pods could not be listed.
  std::optional<std::map<std::string, int>> PodPhases;
};

class ClusterService {
 public:
  // io and clock are required (the status screen's age is measured against
  // the clock).
  ClusterService(std::shared_ptr<providers::k3d::K3dManager> manager,
                 std::shared_ptr<shared::executor::CommandExecutor> executor, bool suppressUI,
                 std::shared_ptr<platform::term::IOStreams> io,
                 std::shared_ptr<platform::clock::Clock> clock);
  virtual ~ClusterService() = default;

  // Creates the cluster unless one of that name exists; an existing cluster
  // is shown in a warning box and is not an error.
  Error CreateCluster(const Context& ctx, const models::ClusterConfig& config);
  // The same, except that an existing cluster that is stopped (not all its
  // servers running) is started with `k3d cluster start <name>` instead of
  // being shown as running.
  Error CreateOrStartCluster(const Context& ctx, const models::ClusterConfig& config);
  Error DeleteCluster(const Context& ctx, const std::string& name, const models::ClusterType& clusterType, bool force);
  // Starts (`k3d cluster start`) or stops (`k3d cluster stop`) a listed
  // cluster, with a spinner and a final line. A cluster already running (for
  // a start) or already stopped (for a stop) is said so and left alone; a
  // partly running one is acted on. In a dry run only the plan is shown.
  enum class Lifecycle { Start, Stop };
  Error ChangeClusterState(const Context& ctx, const models::ClusterInfo& cluster, Lifecycle action);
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
  // comes first. With detailed, the node and pod counts of a running cluster
  // are asked of kubectl (context "k3d-<name>"); a figure kubectl does not
  // give is left out. skipApps and verbose change nothing.
  Error ShowClusterStatus(const Context& ctx, const std::string& name, bool detailed, bool skipApps, bool verbose);
  // The cluster table, or with quiet the bare names one per line. Never fails.
  Error DisplayClusterList(const std::vector<models::ClusterInfo>& clusters, bool quiet, bool verbose);

  bool SuppressUI() const { return suppressUI_; }
  const std::shared_ptr<providers::k3d::K3dManager>& Manager() const { return manager_; }
  const std::shared_ptr<shared::executor::CommandExecutor>& Executor() const { return executor_; }

 private:
  enum class Stopped { Report, Start };
  Error createCluster(const Context& ctx, const models::ClusterConfig& config, Stopped stopped);
  void displayClusterCreationSummary(const models::ClusterInfo& status);
  void showClusterExists(const std::string& requestedName, const models::ClusterInfo& existing);
  void showNextSteps(const std::string& name);
  void showClusterNotFound(const Context& ctx, const std::string& name);
  void displayDetailedClusterStatus(const Context& ctx, const models::ClusterInfo& status, bool detailed,
                                    bool verbose);
  ClusterFigures queryFigures(const Context& ctx, const std::string& name);

  std::shared_ptr<providers::k3d::K3dManager> manager_;
  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  bool suppressUI_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::clock::Clock> clock_;
};


// The five identity lines every cluster box starts with: name (bold), type
// (upper case), status text, node count and network.
std::string clusterBoxLines(const std::string& name, const models::ClusterType& type, const std::string& status,
                            int nodeCount, bool color);

// "Unknown" for the zero time; otherwise how long ago created is as of now:
// "less than a minute ago", "1 minute ago", "30 minutes ago", "1 hour ago",
// "1.5 hours ago", "1 day ago", "2 days ago" (minutes rounded, hours to one
// decimal, whole days cut). A time in the future reads as less than a minute.
std::string formatAge(models::TimePoint created, models::TimePoint now);

// "Running (4/4 nodes)" when every node runs, "Stopped (0/4 nodes)" when
// none does, "Partial (2/4 nodes)" otherwise (servers and agents counted).
std::string formatStatus(const models::ClusterInfo& cluster);

// Where the cluster's Kubernetes API answers on this machine:
// "https://<host>:<port>" with the host address k3d published the API port
// on (0.0.0.0, k3d's default, when it does not say); empty when k3d did not
// report the port.
std::string apiAddress(const models::ClusterInfo& cluster);

// The plain lines of the detailed figures ("  Nodes:   4 (3 ready)\n",
// "  Pods:    12 (10 running, 2 completed)\n"); figures that are empty are
// left out, and with none at all one line says kubectl gave none.
std::string formatFigures(const ClusterFigures& figures, const std::string& contextName);

// "  Ports:      8080->80/tcp, 8443->443/tcp\n": the host ports the cluster
// publishes besides its API; empty when there are none.
std::string formatPorts(const models::ClusterInfo& cluster);

// Reads "<name>\t<Ready condition status>" lines into node counts, and
// one phase per line into pod counts by phase.
std::pair<int, int> parseNodeReadiness(std::string_view listing);
std::map<std::string, int> parsePodPhases(std::string_view listing);

}  // namespace tarnwick::cluster::service
