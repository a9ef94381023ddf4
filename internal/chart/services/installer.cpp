/*
 * Runs the installation's steps in order and records each finished one in a flag, so that calling
 * again after a failure goes on from there. The flags live in the object and are not tied to a
 * configuration, so an Installer must not be reused for a different cluster or installation. The
 * final wait has no flag and runs on every call that gets that far.
 */
#include "internal/chart/services/installer.h"

#include "internal/chart/utils/errors/chart_errors.h"
#include "internal/shared/errors/handler.h"
#include "platform/term/style.h"

namespace tarnwick::chart::services {

namespace chart_errors = utils::errors;
using platform::errors::Error;

Installer::Installer(std::shared_ptr<utils::types::ArgoCDService> argoCD,
                     std::shared_ptr<utils::types::AppOfAppsService> appOfApps,
                     std::shared_ptr<platform::term::IOStreams> io)
    : argoCD_(std::move(argoCD)), appOfApps_(std::move(appOfApps)), io_(std::move(io)) {}

Error Installer::InstallChartsWithContext(const platform::context::Context& ctx,
                                          const utils::types::ChartInstallConfig& config) {
  if (argoCDDone_) {
    platform::term::Info(*io_, appOfAppsDone_
                                   ? "Argo CD and the app-of-apps chart were installed by this run; waiting for the "
                                     "applications again"
                                   : "Argo CD was installed by this run; going on with the app-of-apps chart");
  } else {
    if (Error err = argoCD_->Install(ctx, config)) {
      return chart_errors::WrapAsChartError("installation", "ArgoCD", err)->WithCluster(config.ClusterName);
    }
    // Set only after success. If the app-of-apps step then fails, the next call finds this flag
    // true and the other false, and goes straight to the chart.
    argoCDDone_ = true;
  }
  if (!config.HasAppOfApps()) return {};

  if (!appOfAppsDone_) {
    if (Error err = appOfApps_->Install(ctx, config)) {
      if (err.Is<shared::errors::BranchNotFoundError>()) return err;
      return chart_errors::WrapAsChartError("installation", "app-of-apps", err)->WithCluster(config.ClusterName);
    }
    appOfAppsDone_ = true;
  }
  // The Argo CD service already says which step failed, on which cluster,
  // and whether another attempt can help.
  return argoCD_->WaitForApplications(ctx, config);
}

}  // namespace tarnwick::chart::services
