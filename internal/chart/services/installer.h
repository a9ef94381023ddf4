#pragma once
// One installation attempt: Argo CD, then (when the configuration names a
// chart repository) the app-of-apps chart and the wait for its applications.

#include <memory>

#include "internal/chart/utils/types/services.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace tarnwick::chart::services {

// How long the installer suggests waiting after an application wait failed.
inline constexpr std::chrono::seconds InstallerWaitRetryAfter{30};

class Installer {
 public:
  Installer(std::shared_ptr<utils::types::ArgoCDService> argoCD,
            std::shared_ptr<utils::types::AppOfAppsService> appOfApps);

  // Argo CD's failure comes back as the "installation"/"ArgoCD" chart error,
  // the app-of-apps' as "installation"/"app-of-apps" (a BranchNotFoundError
  // unchanged), and a failed wait as a new recoverable "waiting"/"ArgoCD
  // applications" chart error around the service's; each with the cluster
  // name. Without an app-of-apps repository only Argo CD is installed.
  platform::errors::Error InstallChartsWithContext(const platform::context::Context& ctx,
                                                   const utils::types::ChartInstallConfig& config);

 private:
  std::shared_ptr<utils::types::ArgoCDService> argoCD_;
  std::shared_ptr<utils::types::AppOfAppsService> appOfApps_;
};

}  // namespace tarnwick::chart::services
