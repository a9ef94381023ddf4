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
  // An interrupted listing is not "no clusters": the run is ending.
  if (!clusters && ctx.Err()) return std::unexpected(clusters.error());
  if (!clusters || clusters->empty()) {
    if (!clusters && verbose) term::Error(*io_, Sprintf("Failed to list clusters: %v\n", clusters.error()));
    if (clusters && verbose) term::Info(*io_, "Found 0 clusters\n");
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
