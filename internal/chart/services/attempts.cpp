/*
 * Runs the chart installation as a series of attempts that share one time budget. The budget feeds
 * three things built here: the context the attempts run under, the retry policy and the Argo CD
 * service's waits. The retry executor calls the lambda for each attempt and judges the error it
 * returns.
 */
#include "internal/chart/services/attempts.h"

#include "internal/chart/services/appofapps.h"
#include "internal/chart/services/argocd.h"
#include "internal/chart/services/budget.h"
#include "internal/chart/services/installer.h"
#include "internal/chart/utils/errors/chart_errors.h"
#include "internal/shared/errors/handler.h"

namespace tarnwick::chart::services {

using platform::errors::Error;

Error InstallWithRetries(const Context& ctx, const ChartInstallConfig& config, std::chrono::nanoseconds total,
                         const AttemptSteps& steps, int* attempts) {
  auto budget = NewInstallationBudget(steps.clock, total);
  auto [installCtx, cancelInstall] = budget->Bound(ctx);
  // Releases the derived context on every way out, an exception included.
  struct CancelOnReturn {
    platform::context::CancelFunc& cancel;
    ~CancelOnReturn() { cancel(); }
  } cancelOnReturn{cancelInstall};

  // Pauses sleep on steps.clock, the clock the budget also reads, so a pause uses up budget time.
  shared::errors::RetryExecutor retry(
      NewBudgetRetryPolicy(steps.policy, budget),
      [clock = steps.clock](const Context& sleepCtx, Duration d) { return clock->Sleep(sleepCtx, d); });

  // One installer for every attempt: a retry resumes from the step that failed.
  Installer installer(NewArgoCD(steps.helm, steps.pathResolver, steps.waitExecutor, steps.io, steps.clock, budget,
                                steps.argoCDGracePeriod),
                      NewAppOfApps(steps.helm, steps.repository, steps.pathResolver, steps.io), steps.io);
  const Context& attemptCtx = installCtx;
  return retry.Execute(installCtx, [&]() -> Error {
    // Counted before the context check, so an attempt that finds the context already ended still
    // counts.
    if (attempts) ++*attempts;
    if (Error err = attemptCtx.Err()) return err;
    Error err = installer.InstallChartsWithContext(attemptCtx, config);
    if (!err) return {};
    if (err.Is<shared::errors::BranchNotFoundError>()) return err;
    return utils::errors::WrapAsChartError("installation", "chart", err)->WithCluster(config.ClusterName);
  });
}

}  // namespace tarnwick::chart::services
