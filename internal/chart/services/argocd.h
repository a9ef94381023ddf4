#pragma once
// The Argo CD installation step: install Argo CD with Helm and wait for the
// Argo CD applications, turning failures into chart errors that say whether
// the installation is worth retrying.

#include <memory>

#include "internal/chart/providers/argocd/wait.h"
#include "internal/chart/providers/helm/manager.h"
#include "internal/chart/services/budget.h"
#include "internal/chart/utils/config/paths.h"
#include "internal/chart/utils/types/services.h"
#include "platform/clock/clock.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::services {

using utils::types::ChartInfo;
using utils::types::ChartInstallConfig;

inline constexpr std::chrono::seconds WaitRetryAfter{60};

class ArgoCD : public utils::types::ArgoCDService {
 public:
  // budget: when given, each application wait may take what is left of it.
  ArgoCD(std::shared_ptr<providers::helm::HelmManager> helm, utils::config::PathResolver pathResolver,
         std::shared_ptr<providers::argocd::Manager> manager, std::shared_ptr<platform::term::IOStreams> io,
         std::shared_ptr<const InstallationBudget> budget = nullptr);

  // Helm's status of release "argo-cd" in "argocd".
  std::expected<ChartInfo, Error> GetStatus(const Context& ctx) override;
  // InstallArgoCDWithProgress, then the SUCCESS line "ArgoCD installed". A
  // failure comes back as the "installation"/"ArgoCD" chart error (not
  // recoverable) with the cluster name.
  Error Install(const Context& ctx, ChartInstallConfig config) override;
  // Whether release "argo-cd" is listed in "argocd".
  std::expected<bool, Error> IsInstalled(const Context& ctx) override;
  // The application wait. A failure comes back as the "waiting"/"ArgoCD
  // applications" chart error with the cluster name: recoverable after 60
  // seconds, except when the wait ran out of the caller's time (the budget
  // or the context's deadline), which a retry could not give back, and when
  // kubectl could not list the applications for a minute (an unreachable
  // API server, missing rights, no Application CRD), which a new attempt
  // would only meet again.
  Error WaitForApplications(const Context& ctx, ChartInstallConfig config) override;

 private:
  platform::term::IOStreams& io() const;

  std::shared_ptr<providers::helm::HelmManager> helm_;
  utils::config::PathResolver pathResolver_;
  std::shared_ptr<providers::argocd::Manager> manager_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<const InstallationBudget> budget_;
};

// An ArgoCD service whose application wait runs its kubectl and helm calls
// through waitExecutor (neither dry-run nor verbose), its time on clock, and
// gives Argo CD gracePeriod before its first listing.
std::shared_ptr<ArgoCD> NewArgoCD(std::shared_ptr<providers::helm::HelmManager> helm,
                                  utils::config::PathResolver pathResolver,
                                  std::shared_ptr<shared::executor::CommandExecutor> waitExecutor,
                                  std::shared_ptr<platform::term::IOStreams> io,
                                  std::shared_ptr<platform::clock::Clock> clock,
                                  std::shared_ptr<const InstallationBudget> budget = nullptr,
                                  Duration gracePeriod = providers::argocd::GracePeriod);

}  // namespace tarnwick::chart::services
