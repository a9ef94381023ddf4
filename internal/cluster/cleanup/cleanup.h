#pragma once
// Cleanup of a cluster without deleting it: uninstall every Helm release,
// delete the platform's namespaces, and prune Docker resources inside each
// server and agent node container. Best effort: every step is tried, failures
// are only reported (as WARNING lines, in verbose mode), and the cleanup of a
// k3d cluster as a whole succeeds. With force, kube-system joins the
// namespaces, Helm uninstalls pass --ignore-not-found and the build cache is
// pruned too.
//
// All tools run through the given executor under the caller's context, so
// its dry-run and verbose settings apply. In a dry run the switch to the
// cluster's kubectl context is only described, so the Helm and kubectl
// queries name that context themselves ("--kube-context", "--context") and
// the plan lists what this cluster really holds.

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cluster/models/types.h"
#include "internal/shared/executor/executor.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::cluster::cleanup {

using platform::context::Context;
using platform::errors::Error;

class ClusterCleaner {
 public:
  // io (required) receives the verbose narration.
  explicit ClusterCleaner(std::shared_ptr<shared::executor::CommandExecutor> executor,
                          std::shared_ptr<platform::term::IOStreams> io);

  // Cleans up a k3d cluster. Fails only for a type other than "k3d" ("cleanup
  // not supported for cluster type: <type>") and for an invalid name; nothing
  // runs then.
  Error CleanupCluster(const Context& ctx, const std::string& name, const models::ClusterType& clusterType,
                       bool verbose, bool force);

  // The steps, in the order cleanupK3dCluster runs them. The Helm and
  // namespace steps act on kubectl's current context, so they run only after
  // "k3d-<name>" has been made current.
  Error cleanupK3dCluster(const Context& ctx, const std::string& name, bool verbose, bool force);
  Error cleanupHelmReleases(const Context& ctx, bool verbose, bool force);
  Error cleanupKubernetesResources(const Context& ctx, bool verbose, bool force);
  Error cleanupDockerResources(const Context& ctx, const std::string& name, bool verbose, bool force);

  // The running server and agent containers of the cluster, from "docker ps".
  std::expected<std::vector<std::string>, Error> getK3dClusterNodes(const Context& ctx, const std::string& name);

 private:
  void info(bool verbose, const std::string& text);
  void success(bool verbose, const std::string& text);
  void warning(bool verbose, const std::string& text);
  // The namespace of release from the JSON of "helm list --filter"; empty
  // when it cannot be told.
  static std::string releaseNamespace(const std::string& json_text, const std::string& release);

  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  std::shared_ptr<platform::term::IOStreams> io_;
  // The kubectl context the queries must name (dry runs only; empty otherwise).
  std::string queryContext_;
};

std::shared_ptr<ClusterCleaner> NewClusterCleaner(std::shared_ptr<shared::executor::CommandExecutor> executor,
                                                  std::shared_ptr<platform::term::IOStreams> io);

// The node names of the container listing that are server or agent nodes of
// clusterName, in listing order.
std::vector<std::string> filterK3dNodes(std::string_view output, std::string_view clusterName);

// True for "k3d-<cluster>-server-..." and "k3d-<cluster>-agent-..."; false for
// the load balancer, tool containers and other clusters' nodes.
bool isK3dWorkerNode(std::string_view nodeName, std::string_view clusterName);

}  // namespace tarnwick::cluster::cleanup
