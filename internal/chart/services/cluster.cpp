#include "internal/chart/services/cluster.h"

#include "platform/errors/format.h"
#include "platform/term/style.h"

namespace tarnwick::chart::services {

namespace term = platform::term;
using platform::errors::Sprintf;

ClusterSelector::ClusterSelector(std::shared_ptr<utils::types::ClusterLister> lister,
                                 std::shared_ptr<ui::OperationsUI> operations,
                                 std::shared_ptr<platform::term::IOStreams> io)
    : lister_(std::move(lister)), operations_(std::move(operations)), io_(std::move(io)) {}

std::expected<std::string, Error> ClusterSelector::SelectCluster(const Context& ctx,
                                                                 const std::vector<std::string>& args, bool verbose) {
  auto clusters = lister_->ListClusters(ctx);
  // A listing that failed (Docker not running, k3d broken or hung, Ctrl-C)
  // is not "no clusters": its own error ("failed to list clusters: ...",
  // with k3d's words beside it) says why.
  if (!clusters) return std::unexpected(clusters.error());
  if (clusters->empty()) {
    if (verbose) term::Info(*io_, "Found 0 clusters\n");
    term::Error(*io_, "No clusters found. Create a cluster first with: tarnwick cluster create");
    return std::string();
  }
  if (verbose) {
    term::Info(*io_, Sprintf("Found %d clusters\n", clusters->size()));
    for (const auto& cluster : *clusters) term::Info(*io_, Sprintf("  - %s (%s)\n", cluster.Name, cluster.Status));
  }
  return operations_->ClusterSelector().SelectCluster(*clusters, args);
}

}  // namespace tarnwick::chart::services
