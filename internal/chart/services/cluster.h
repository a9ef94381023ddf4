#pragma once
// Which cluster the charts are installed on: the clusters that exist, the
// one named on the command line or chosen from a menu.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "internal/chart/ui/operations.h"
#include "internal/chart/utils/types/services.h"
#include "internal/cluster/service/service.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::services {

using platform::context::Context;
using platform::errors::Error;

// The cluster service as the installation's cluster lister.
class ClusterServiceLister : public utils::types::ClusterLister {
 public:
  explicit ClusterServiceLister(std::shared_ptr<cluster::service::ClusterService> service)
      : service_(std::move(service)) {}
  std::expected<std::vector<cluster::models::ClusterInfo>, Error> ListClusters(const Context& ctx) override {
    return service_->ListClusters(ctx);
  }

 private:
  std::shared_ptr<cluster::service::ClusterService> service_;
};

class ClusterSelector {
 public:
  ClusterSelector(std::shared_ptr<utils::types::ClusterLister> lister, std::shared_ptr<ui::OperationsUI> operations,
                  std::shared_ptr<platform::term::IOStreams> io);

  // Lists the clusters. A failed listing is returned as its error. When it
  // finds none, prints "No clusters found. Create a cluster first with:
  // tarnwick cluster create" and gives an empty name. Otherwise (with
  // the list in verbose mode) the first argument, which must name a listed
  // cluster, or the one chosen from the menu. An interrupted menu reads
  // "cluster selection failed: ^C".
  std::expected<std::string, Error> SelectCluster(const Context& ctx, const std::vector<std::string>& args,
                                                  bool verbose);

  // The first half of SelectCluster, for before any question is asked: the
  // listing (its error as above; none found: the "No clusters found" line
  // and an empty list), and a cluster named by the first argument checked
  // to be among them ("cluster '<name>' not found", with the names that
  // exist).
  std::expected<std::vector<cluster::models::ClusterInfo>, Error> ListForInstallation(
      const Context& ctx, const std::vector<std::string>& args, bool verbose);
  // The second half: the named cluster or the one chosen from the menu.
  std::expected<std::string, Error> Choose(const std::vector<cluster::models::ClusterInfo>& clusters,
                                           const std::vector<std::string>& args);

 private:
  std::shared_ptr<utils::types::ClusterLister> lister_;
  std::shared_ptr<ui::OperationsUI> operations_;
  std::shared_ptr<platform::term::IOStreams> io_;
};

}  // namespace tarnwick::chart::services
