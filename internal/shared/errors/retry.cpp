#include "internal/shared/errors/retry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace tarnwick::shared::errors {

namespace {

// Uniform in [0, 1): the top 53 bits of a 64-bit draw scaled down, which can
// never round up to 1 (as uniform_real_distribution may).
double DefaultRandom() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

}  // namespace

Duration ExponentialBackoffPolicy::GetDelay(int attempt) const {
  if (attempt <= 0) return BaseDelay;

  // The growth is computed in floating point and compared with the cap before
  // converting back, so large attempts cannot overflow the nanosecond count.
  const double grown = static_cast<double>(BaseDelay.count()) * std::pow(Multiplier, attempt - 1);
  Duration delay = MaxDelay;
  if (grown < static_cast<double>(MaxDelay.count())) delay = Duration(static_cast<int64_t>(std::max(grown, 0.0)));

  if (Jitter) {
    const double r = Random ? Random() : DefaultRandom();
    const double spread = 0.1 * static_cast<double>(delay.count());
    const auto jitter = static_cast<int64_t>((2 * r - 1) * spread);
    // A cap near the largest duration plus up to 10 percent must not wrap
    // around to a negative wait: the sum saturates.
    if (jitter > 0 && delay.count() > std::numeric_limits<int64_t>::max() - jitter) return Duration::max();
    delay += Duration(jitter);
  }
  return delay;
}

bool ExponentialBackoffPolicy::ShouldRetry(const Error& err, int attempt) const {
  if (!err) return false;
  if (attempt >= MaxAttempts) return false;
  if (const auto* recoverable = err.Get<RecoverableError>()) return recoverable->IsRecoverable();
  const std::string message = err.Message();
  return std::any_of(RetryableErrs.begin(), RetryableErrs.end(),
                     [&](const auto& entry) { return entry.second && message.find(entry.first) != std::string::npos; });
}

std::shared_ptr<ExponentialBackoffPolicy> NewExponentialBackoffPolicy() {
  auto policy = std::make_shared<ExponentialBackoffPolicy>();
  policy->RetryableErrs = {
      {"network timeout", true},    {"connection refused", true}, {"temporary failure", true},
      {"resource not ready", true}, {"cluster not ready", true},  {"service unavailable", true},
  };
  return policy;
}

std::shared_ptr<ExponentialBackoffPolicy> InstallationRetryPolicy() {
  auto policy = NewExponentialBackoffPolicy();
  policy->MaxDelay = std::chrono::minutes(5);
  policy->RetryableErrs = {
      {"helm not ready", true},    {"tiller not ready", true}, {"resource conflict", true},
      {"temporary failure", true}, {"rate limited", true},
  };
  return policy;
}

RetryExecutor::RetryExecutor(std::shared_ptr<const RetryPolicy> policy, Sleeper sleeper)
    : policy_(std::move(policy)), sleeper_(std::move(sleeper)) {}

Error RetryExecutor::Execute(const Context& ctx, const Operation& operation) const {
  // A policy that allows no attempt at all would otherwise report success
  // for an operation that never ran.
  const int max_attempts = std::max(policy_->GetMaxAttempts(), 1);
  Error last;
  for (int attempt = 0; attempt < max_attempts;) {
    if (Error done = ctx.Err()) return done;

    last = operation();
    if (!last) return {};
    if (!policy_->ShouldRetry(last, attempt) || max_attempts == attempt + 1) break;

    ++attempt;
    const Duration delay = policy_->GetDelay(attempt);
    if (callback_) callback_(last, attempt, delay);
    if (Error done = sleeper_(ctx, delay)) return done;
  }
  return last;
}

RetryExecutor NewRetryExecutor(std::shared_ptr<const RetryPolicy> policy, RetryExecutor::Sleeper sleeper) {
  return RetryExecutor(std::move(policy), std::move(sleeper));
}

}  // namespace tarnwick::shared::errors
