#include "internal/chart/services/installer.h"

#include "internal/chart/utils/errors/chart_errors.h"
#include "internal/shared/errors/handler.h"

namespace tarnwick::chart::services {

namespace chart_errors = utils::errors;
using platform::errors::Error;

Installer::Installer(std::shared_ptr<utils::types::ArgoCDService> argoCD,
                     std::shared_ptr<utils::types::AppOfAppsService> appOfApps)
    : argoCD_(std::move(argoCD)), appOfApps_(std::move(appOfApps)) {}

Error Installer::InstallChartsWithContext(const platform::context::Context& ctx,
                                          const utils::types::ChartInstallConfig& config) {
  if (Error err = argoCD_->Install(ctx, config)) {
    return chart_errors::WrapAsChartError("installation", "ArgoCD", err)->WithCluster(config.ClusterName);
  }
  if (!config.HasAppOfApps()) return {};

  if (Error err = appOfApps_->Install(ctx, config)) {
    if (err.Is<shared::errors::BranchNotFoundError>()) return err;
    return chart_errors::WrapAsChartError("installation", "app-of-apps", err)->WithCluster(config.ClusterName);
  }
  if (Error err = argoCD_->WaitForApplications(ctx, config)) {
    return chart_errors::NewRecoverableChartError("waiting", "ArgoCD applications", err, InstallerWaitRetryAfter)
        ->WithCluster(config.ClusterName);
  }
  return {};
}

}  // namespace tarnwick::chart::services
