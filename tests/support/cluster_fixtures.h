#pragma once
// Small builders the cluster tests share: cluster records by name, and a
// strict fake executor that matches the random k3d configuration path.

#include <initializer_list>
#include <string>
#include <vector>

#include "internal/cluster/models/types.h"
#include "platform/sys/fs.h"
#include "support/fake_executor.h"

namespace tarnwick::testing {

// k3d clusters with just these names (type k3d, nothing else set).
inline std::vector<cluster::models::ClusterInfo> ClustersNamed(std::initializer_list<const char*> names) {
  std::vector<cluster::models::ClusterInfo> clusters;
  for (const char* name : names) {
    cluster::models::ClusterInfo info;
    info.Name = name;
    info.Type = cluster::models::ClusterTypeK3d;
    clusters.push_back(info);
  }
  return clusters;
}

// The strict fake, except that the random path in "k3d cluster create
// --config <path>" is matched as "<config>". The file's content is kept,
// since the provider removes the file once the creation ends.
class ConfigCapturingExecutor : public FakeExecutor {
 public:
  std::pair<shared::executor::CommandResult, platform::errors::Error> ExecuteWithOptions(
      const platform::context::Context& ctx, const shared::executor::ExecuteOptions& options) override {
    auto copy = options;
    if (copy.Command == "k3d" && copy.Args.size() > 3 && copy.Args[1] == "create" && copy.Args[2] == "--config") {
      platform::sys::ReadFile(copy.Args[3], config_text);
      copy.Args[3] = "<config>";
    }
    return FakeExecutor::ExecuteWithOptions(ctx, copy);
  }
  std::string config_text;
};

}  // namespace tarnwick::testing
