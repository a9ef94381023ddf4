#pragma once
// The installation's time budget: how long one chart installation may take,
// every retried attempt included (the chart install and bootstrap commands'
// --wait-timeout, one hour by default).
//
// The budget bounds the installation three ways:
//   - Bound(ctx) gives the context the attempts run under; its deadline is
//     the budget's end, so no attempt outlives it;
//   - the Argo CD service gives each application wait what is left of the
//     budget as its limit, so a wait that runs out ends with its own time-out
//     error and the list of applications that are not ready;
//   - BudgetRetryPolicy stops retrying once the budget is spent, when a wait
//     spent it, or when the pause before the next attempt would outlast it.

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "internal/shared/errors/retry.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"

namespace tarnwick::chart::services {

using Duration = std::chrono::nanoseconds;
using platform::context::Context;
using platform::errors::Error;

inline constexpr Duration DefaultInstallationBudget = std::chrono::hours(1);

class InstallationBudget {
 public:
  // Starts now, on clock. A total of zero or less is spent from the start.
  explicit InstallationBudget(std::shared_ptr<platform::clock::Clock> clock,
                              Duration total = DefaultInstallationBudget);

  Duration Total() const { return total_; }
  // What is left; zero once spent.
  Duration Remaining() const;
  bool Exhausted() const { return Remaining() <= Duration::zero(); }
  // A context derived from ctx that ends when the budget does.
  std::pair<Context, platform::context::CancelFunc> Bound(const Context& ctx) const;

 private:
  std::shared_ptr<platform::clock::Clock> clock_;
  Duration total_;
  platform::clock::MonoTime start_;
};

std::shared_ptr<InstallationBudget> NewInstallationBudget(std::shared_ptr<platform::clock::Clock> clock,
                                                          Duration total = DefaultInstallationBudget);

// inner's rules, within the budget: no retry once the budget is spent, after
// an application wait that ran out of the caller's time or could not list
// the applications at all, or when the pause before the next attempt would
// take the rest of the budget (the attempt could not even start). The pause
// it measures is the one GetDelay then returns for that attempt.
class BudgetRetryPolicy : public shared::errors::RetryPolicy {
 public:
  BudgetRetryPolicy(std::shared_ptr<const shared::errors::RetryPolicy> inner,
                    std::shared_ptr<const InstallationBudget> budget);

  Duration GetDelay(int attempt) const override;
  int GetMaxAttempts() const override { return inner_->GetMaxAttempts(); }
  bool ShouldRetry(const Error& err, int attempt) const override;

 private:
  std::shared_ptr<const shared::errors::RetryPolicy> inner_;
  std::shared_ptr<const InstallationBudget> budget_;
  // The delay ShouldRetry measured, for the attempt it was measured for
  // (inner delays may be jittered, so asking twice could differ).
  mutable std::optional<std::pair<int, Duration>> planned_;
};

std::shared_ptr<BudgetRetryPolicy> NewBudgetRetryPolicy(std::shared_ptr<const shared::errors::RetryPolicy> inner,
                                                        std::shared_ptr<const InstallationBudget> budget);

// True when err (or a cause) is an application wait that ended because the
// caller's time (budget or deadline) ran out.
bool SpentWaitingTime(const Error& err);
// True when err (or a cause) is an application wait that ended because
// kubectl kept failing to list the applications.
bool ListingKeptFailing(const Error& err);

}  // namespace tarnwick::chart::services
