#pragma once
// The narrow interfaces through which the installer reaches the cluster list,
// the Argo CD service and the app-of-apps service, so each can be replaced in
// tests.

#include <expected>
#include <vector>

#include "internal/chart/utils/types/types.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace tarnwick::cluster::models {
struct ClusterInfo;
}

namespace tarnwick::chart::utils::types {

using Context = platform::context::Context;
using Error = platform::errors::Error;

class ClusterLister {
 public:
  virtual ~ClusterLister() = default;
  // The clusters that exist now; stops (with the context's error) when ctx ends.
  virtual std::expected<std::vector<cluster::models::ClusterInfo>, Error> ListClusters(const Context& ctx) = 0;
};

class AppOfAppsService {
 public:
  virtual ~AppOfAppsService() = default;
  virtual std::expected<ChartInfo, Error> GetStatus(const Context& ctx, const std::string& ns) = 0;
  virtual Error Install(const Context& ctx, ChartInstallConfig config) = 0;
  virtual std::expected<bool, Error> IsInstalled(const Context& ctx, const std::string& ns) = 0;
};

class ArgoCDService {
 public:
  virtual ~ArgoCDService() = default;
  virtual std::expected<ChartInfo, Error> GetStatus(const Context& ctx) = 0;
  virtual Error Install(const Context& ctx, ChartInstallConfig config) = 0;
  virtual std::expected<bool, Error> IsInstalled(const Context& ctx) = 0;
  virtual Error WaitForApplications(const Context& ctx, ChartInstallConfig config) = 0;
};

}  // namespace tarnwick::chart::utils::types
