#pragma once
// The installation's attempts: Argo CD, the app-of-apps chart and the
// application wait, run by one Installer (so a retry resumes from the step
// that failed) under the installation retry policy, all within the time
// budget. The installation workflow runs its charts through this, and so do
// the tests and probes that exercise the attempts on their own.

#include <chrono>
#include <memory>

#include "internal/chart/providers/argocd/wait.h"
#include "internal/chart/providers/git/repository.h"
#include "internal/chart/providers/helm/manager.h"
#include "internal/chart/utils/config/paths.h"
#include "internal/chart/utils/types/types.h"
#include "internal/shared/errors/retry.h"
#include "internal/shared/executor/executor.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::services {

// What the attempts work with.
struct AttemptSteps {
  std::shared_ptr<providers::helm::HelmManager> helm;
  std::shared_ptr<providers::git::Repository> repository;
  // Runs the wait's kubectl calls: for real (never dry-run), quiet, and
  // bound to the target's context.
  std::shared_ptr<shared::executor::CommandExecutor> waitExecutor;
  utils::config::PathResolver pathResolver;
  std::shared_ptr<platform::term::IOStreams> io;
  std::shared_ptr<platform::clock::Clock> clock;
  std::chrono::nanoseconds argoCDGracePeriod = providers::argocd::GracePeriod;
  // Which failures are tried again, and after how long.
  std::shared_ptr<shared::errors::ExponentialBackoffPolicy> policy = shared::errors::InstallationRetryPolicy();
};

// Installs config's charts and waits for the applications, retrying
// recoverable failures while the budget (from now) covers the pause. A
// BranchNotFoundError comes back unchanged, any other failure as a chart
// error naming the cluster (an "installation"/"chart" one around anything
// that is not a chart error yet). attempts, when given, counts the attempts
// made.
platform::errors::Error InstallWithRetries(const platform::context::Context& ctx,
                                           const utils::types::ChartInstallConfig& config,
                                           std::chrono::nanoseconds budget, const AttemptSteps& steps,
                                           int* attempts = nullptr);

}  // namespace tarnwick::chart::services
