/*
 * Measures the installation's time from the moment the budget object is built and decides whether
 * a retry still fits in it. Remaining is the base for both the context's deadline and the retry
 * decision. ShouldRetry stores the pause it measured, and GetDelay hands that same pause back for
 * the planned attempt.
 */
#include "internal/chart/services/budget.h"

#include "internal/chart/providers/argocd/wait.h"

namespace tarnwick::chart::services {

// start_ reads clock_, so clock_ must stay declared before it in the class, and the clock must not
// be null.
InstallationBudget::InstallationBudget(std::shared_ptr<platform::clock::Clock> clock, Duration total)
    : clock_(std::move(clock)), total_(total), start_(clock_->Monotonic()) {}

Duration InstallationBudget::Remaining() const {
  Duration left = total_ - clock_->Since(start_);
  return left > Duration::zero() ? left : Duration::zero();
}

std::pair<Context, platform::context::CancelFunc> InstallationBudget::Bound(const Context& ctx) const {
  // The time left on clock_ is carried over to the context's own clock: with 20 minutes left, the
  // deadline falls 20 minutes from now.
  return platform::context::WithDeadline(ctx, platform::context::Clock::now() + Remaining());
}

std::shared_ptr<InstallationBudget> NewInstallationBudget(std::shared_ptr<platform::clock::Clock> clock,
                                                          Duration total) {
  return std::make_shared<InstallationBudget>(std::move(clock), total);
}

bool SpentWaitingTime(const Error& err) {
  const auto* timeout = platform::errors::As<providers::argocd::WaitTimeoutError>(err);
  return timeout != nullptr && timeout->LimitFromCaller;
}

bool ListingKeptFailing(const Error& err) {
  return platform::errors::As<providers::argocd::ListingFailedError>(err) != nullptr;
}

BudgetRetryPolicy::BudgetRetryPolicy(std::shared_ptr<const shared::errors::RetryPolicy> inner,
                                     std::shared_ptr<const InstallationBudget> budget)
    : inner_(std::move(inner)), budget_(std::move(budget)) {}

Duration BudgetRetryPolicy::GetDelay(int attempt) const {
  if (planned_ && planned_->first == attempt) return planned_->second;
  return inner_->GetDelay(attempt);
}

bool BudgetRetryPolicy::ShouldRetry(const Error& err, int attempt) const {
  // Dropped first, so that a refused retry leaves no old pause behind for GetDelay.
  planned_.reset();
  if (!inner_->ShouldRetry(err, attempt)) return false;
  if (SpentWaitingTime(err) || ListingKeptFailing(err)) return false;
  // attempt is the one that failed: after attempt 1, the pause before attempt 2 is measured and
  // kept under 2.
  Duration delay = inner_->GetDelay(attempt + 1);
  if (budget_->Remaining() <= delay) return false;
  planned_ = {attempt + 1, delay};
  return true;
}

std::shared_ptr<BudgetRetryPolicy> NewBudgetRetryPolicy(std::shared_ptr<const shared::errors::RetryPolicy> inner,
                                                        std::shared_ptr<const InstallationBudget> budget) {
  return std::make_shared<BudgetRetryPolicy>(std::move(inner), std::move(budget));
}

}  // namespace tarnwick::chart::services
