#pragma once
// Cleanup of a cluster without deleting it: uninstall every Helm release,
// delete the platform's namespaces, and prune Docker resources inside each
// server and agent node container. Every step is tried; a step that fails is
// reported at once on a WARNING line and the next one runs. The result says
// what was done and what failed, so the caller can report only what really
// happened and fail the command when anything did not. With force,
// kube-system joins the namespaces, Helm uninstalls pass --ignore-not-found
// and the build cache is pruned too.
//
// All tools run through the given executor under the caller's context, so
// its dry-run and verbose settings (and its time limits) apply. A tool that
// outlives its limit once is not asked again for the same kind of step (the
// remaining prunes, releases or namespaces are named as skipped), so a hung
// Docker or cluster costs one limit per step kind, not one per call. Output
// that is no answer to the question asked (a node listing that is not
// container names, a prune that does not report what it reclaimed) counts
// as a failed step: the work could not be confirmed. When the
// context ends (Ctrl-C) the running tool is stopped and no further step
// starts. In a dry run the switch to the cluster's kubectl context is only
// described, so the Helm and kubectl queries name that context themselves
// ("--kube-context", "--context") and the plan lists what this cluster
// really holds.

#include <cstddef>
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

// At most this many Helm releases are uninstalled in one cleanup; the rest
// are named in a warning, so a runaway listing cannot start a child per line.
inline constexpr std::size_t kMaxHelmReleases = 1000;

// What a cleanup did and what it could not do, in the order it happened.
struct CleanupReport {
  // The summary lines of the work done ("Deleted namespaces: argocd").
  std::vector<std::string> Done;
  // One line per failed step, as its warning said it.
  std::vector<std::string> Failed;
  // The first failed step: its warning's text, wrapping the tool's error
  // (so the tool's own words stay reachable); none when nothing failed.
  Error FirstFailure;

  bool Complete() const { return Failed.empty(); }
};

class ClusterCleaner {
 public:
  // io (required) receives the verbose narration.
  explicit ClusterCleaner(std::shared_ptr<shared::executor::CommandExecutor> executor,
                          std::shared_ptr<platform::term::IOStreams> io);

  // Cleans up a k3d cluster and reports what was done and what failed. An
  // error only for a type other than "k3d" ("cleanup not supported for
  // cluster type: <type>") or an invalid name (nothing runs then), and for
  // an interrupt ("cleanup of cluster <name> interrupted: context canceled",
  // which errors::Is context::Canceled()).
  std::expected<CleanupReport, Error> CleanupCluster(const Context& ctx, const std::string& name,
                                                     const models::ClusterType& clusterType, bool verbose,
                                                     bool force);

  // The steps, in the order cleanupK3dCluster runs them, each adding to
  // report. The Helm and namespace steps act on kubectl's current context,
  // so they run only after "k3d-<name>" has been made current. A step
  // returns an error only when the context ended.
  std::expected<CleanupReport, Error> cleanupK3dCluster(const Context& ctx, const std::string& name, bool verbose,
                                                        bool force);
  Error cleanupHelmReleases(const Context& ctx, bool verbose, bool force, CleanupReport& report);
  Error cleanupKubernetesResources(const Context& ctx, bool verbose, bool force, CleanupReport& report);
  Error cleanupDockerResources(const Context& ctx, const std::string& name, bool verbose, bool force,
                               CleanupReport& report);

  // The running server and agent containers of the cluster, from "docker ps".
  std::expected<std::vector<std::string>, Error> getK3dClusterNodes(const Context& ctx, const std::string& name);

 private:
  void info(bool verbose, const std::string& text);
  void success(bool verbose, const std::string& text);
  // A failed step: always shown (with the last words of the tool in cause,
  // if any), and recorded in report.
  void failed(CleanupReport& report, const std::string& text, const Error& cause = {});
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

// True for a name Helm accepts for a release: at most 53 characters of
// lower-case letters, digits, "-" and ".", made of dot-separated labels that
// each start and end with a letter or digit.
bool IsValidReleaseName(std::string_view name);

}  // namespace tarnwick::cluster::cleanup
