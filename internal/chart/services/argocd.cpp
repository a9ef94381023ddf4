/*
 * Installs Argo CD through Helm and then waits for its applications, sorting wait failures into
 * those another attempt may cure and those that end the installation. Status and install calls go
 * to helm_, while the wait goes to manager_, which NewArgoCD gives an executor of its own. The
 * chart errors built here carry the cluster name. The budget is optional and shared with the
 * caller, so time spent earlier shortens a later wait.
 */
#include "internal/chart/services/argocd.h"

#include "internal/chart/utils/errors/chart_errors.h"
#include "platform/term/style.h"

namespace tarnwick::chart::services {

namespace chart_errors = utils::errors;
namespace term = platform::term;

ArgoCD::ArgoCD(std::shared_ptr<providers::helm::HelmManager> helm, utils::config::PathResolver pathResolver,
               std::shared_ptr<providers::argocd::Manager> manager, std::shared_ptr<term::IOStreams> io,
               std::shared_ptr<const InstallationBudget> budget)
    : helm_(std::move(helm)),
      pathResolver_(std::move(pathResolver)),
      manager_(std::move(manager)),
      io_(std::move(io)),
      budget_(std::move(budget)) {}

std::shared_ptr<ArgoCD> NewArgoCD(std::shared_ptr<providers::helm::HelmManager> helm,
                                  utils::config::PathResolver pathResolver,
                                  std::shared_ptr<shared::executor::CommandExecutor> waitExecutor,
                                  std::shared_ptr<term::IOStreams> io, std::shared_ptr<platform::clock::Clock> clock,
                                  std::shared_ptr<const InstallationBudget> budget, Duration gracePeriod) {
  // io is copied here because the next statement still needs it; waitExecutor and clock have their
  // last use and are moved.
  auto manager = providers::argocd::NewManager(std::move(waitExecutor), io, std::move(clock), gracePeriod);
  return std::make_shared<ArgoCD>(std::move(helm), std::move(pathResolver), std::move(manager), std::move(io),
                                  std::move(budget));
}

term::IOStreams& ArgoCD::io() const { return *io_; }

std::expected<ChartInfo, Error> ArgoCD::GetStatus(const Context& ctx) {
  return helm_->GetChartStatus(ctx, std::string(providers::helm::ArgoReleaseName),
                               std::string(providers::helm::ArgoNamespace));
}

std::expected<bool, Error> ArgoCD::IsInstalled(const Context& ctx) {
  return helm_->IsChartInstalled(ctx, std::string(providers::helm::ArgoReleaseName),
                                 std::string(providers::helm::ArgoNamespace));
}

Error ArgoCD::Install(const Context& ctx, ChartInstallConfig config) {
  // A failed install returns before the success line, so that line appears only when Helm reported
  // no error.
  if (Error err = helm_->InstallArgoCDWithProgress(ctx, config)) {
    return chart_errors::WrapAsChartError("installation", "ArgoCD", err)->WithCluster(config.ClusterName);
  }
  term::Success(io(), "ArgoCD installed");
  return {};
}

Error ArgoCD::WaitForApplications(const Context& ctx, ChartInstallConfig config) {
  if (config.Verbose) term::Info(io(), "Waiting for ArgoCD applications...");
  // Remaining is read when the wait starts, not when the service is built: with a 60-minute budget
  // and 25 minutes used, the wait gets 35.
  Error err = budget_ ? manager_->WaitForApplications(ctx, config, budget_->Remaining())
                      : manager_->WaitForApplications(ctx, config);
  if (!err) return {};
  // Another attempt cannot help when the time is spent, kubectl keeps
  // failing, or what it prints is no application listing at all.
  if (SpentWaitingTime(err) || ListingKeptFailing(err) || err.Is<providers::argocd::NotAListingError>()) {
    return chart_errors::NewChartError("waiting", "ArgoCD applications", err)->WithCluster(config.ClusterName);
  }
  // Any other wait failure may pass with time, so it is marked recoverable; the retry policy still
  // decides whether another attempt follows.
  return chart_errors::NewRecoverableChartError("waiting", "ArgoCD applications", err, WaitRetryAfter)
      ->WithCluster(config.ClusterName);
}

}  // namespace tarnwick::chart::services
