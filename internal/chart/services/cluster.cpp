/*
 * Settles which cluster an installation goes to, in two halves that can be called apart.
 * ListForInstallation fetches the clusters and rejects a first argument that names none of them;
 * Choose hands that list to the operations UI, which gives the final name. SelectCluster runs both
 * in that order and stops early on an error or an empty list. Nothing is remembered between calls,
 * so the caller carries the list from one half to the other.
 */
#include "internal/chart/services/cluster.h"

#include "internal/cluster/ui/names.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::services {

namespace term = platform::term;
using platform::errors::Errorf;
using platform::errors::Sprintf;

ClusterSelector::ClusterSelector(std::shared_ptr<utils::types::ClusterLister> lister,
                                 std::shared_ptr<ui::OperationsUI> operations,
                                 std::shared_ptr<platform::term::IOStreams> io)
    : lister_(std::move(lister)), operations_(std::move(operations)), io_(std::move(io)) {}

std::expected<std::string, Error> ClusterSelector::SelectCluster(const Context& ctx,
                                                                 const std::vector<std::string>& args, bool verbose) {
  auto clusters = ListForInstallation(ctx, args, verbose);
  if (!clusters) return std::unexpected(clusters.error());
  // An empty name with no error means there was no cluster to pick. The message is already printed
  // by then, so callers must test for the empty string before using the name.
  if (clusters->empty()) return std::string();
  return Choose(*clusters, args);
}

std::expected<std::vector<cluster::models::ClusterInfo>, Error> ClusterSelector::ListForInstallation(
    const Context& ctx, const std::vector<std::string>& args, bool verbose) {
  auto clusters = lister_->ListClusters(ctx);
  // A listing that failed (Docker not running, k3d broken or hung, Ctrl-C)
  // is not "no clusters": its own error ("failed to list clusters: ...",
  // with k3d's words beside it) says why.
  if (!clusters) return std::unexpected(clusters.error());
  if (clusters->empty()) {
    if (verbose) term::Info(*io_, "Found 0 clusters\n");
    term::Error(*io_, "No clusters found. Create a cluster first with: tarnwick cluster create");
    return *clusters;
  }
  if (verbose) {
    term::Info(*io_, Sprintf("Found %d clusters\n", clusters->size()));
    for (const auto& cluster : *clusters) term::Info(*io_, Sprintf("  - %s (%s)\n", cluster.Name, cluster.Status));
  }
  if (!args.empty()) {
    // A blank first argument such as "  " trims to nothing and skips the check, as if no name had
    // been given.
    const std::string name(platform::text::TrimSpace(args.front()));
    if (!name.empty() && !cluster::ui::HasCluster(*clusters, name)) {
      std::vector<std::string> names;
      for (const auto& cluster : *clusters) names.push_back(cluster.Name);
      // With clusters dev and test and the argument prod, this reads "cluster 'prod' not found
      // (clusters: dev, test); create it first with: tarnwick cluster create prod".
      return std::unexpected(Errorf("cluster '%s' not found (clusters: %s); create it first with: tarnwick cluster "
                                    "create %s",
                                    name, platform::text::Join(names, ", "), name));
    }
  }
  return *clusters;
}

std::expected<std::string, Error> ClusterSelector::Choose(const std::vector<cluster::models::ClusterInfo>& clusters,
                                                          const std::vector<std::string>& args) {
  return operations_->ClusterSelector().SelectCluster(clusters, args);
}

}  // namespace tarnwick::chart::services
