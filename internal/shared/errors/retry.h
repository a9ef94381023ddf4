#pragma once
// Retrying an operation with exponential back-off. A RetryPolicy decides how
// often and how long to wait; RetryExecutor runs the operation until it
// succeeds, the policy says stop, or the context ends. Waits go through an
// injectable sleeper and the jitter through an injectable random source, so
// tests run without real time passing.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "internal/shared/errors/recoverable.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace tarnwick::shared::errors {

using Error = platform::errors::Error;
using Context = platform::context::Context;
using Duration = std::chrono::nanoseconds;

class RetryPolicy {
 public:
  virtual ~RetryPolicy() = default;
  // How long to wait before attempt (counted from 0 for the first try).
  virtual Duration GetDelay(int attempt) const = 0;
  virtual int GetMaxAttempts() const = 0;
  // Whether err, returned by attempt, is worth another try.
  virtual bool ShouldRetry(const Error& err, int attempt) const = 0;
};

class ExponentialBackoffPolicy : public RetryPolicy {
 public:
  int MaxAttempts = 3;
  Duration BaseDelay = std::chrono::seconds(10);
  Duration MaxDelay = std::chrono::minutes(5);
  double Multiplier = 2.0;
  bool Jitter = true;
  // Texts that mark an error as transient; an entry counts while set to true.
  std::map<std::string, bool> RetryableErrs;
  // Uniform numbers in [0, 1) for the jitter; empty: a seeded generator.
  std::function<double()> Random;

  // attempt <= 0: BaseDelay. Otherwise BaseDelay * Multiplier^(attempt-1),
  // capped at MaxDelay, then (with Jitter) moved by up to 10 percent either
  // way; the cap comes first, so a jittered delay may exceed MaxDelay by up to
  // 10 percent.
  Duration GetDelay(int attempt) const override;
  int GetMaxAttempts() const override { return MaxAttempts; }
  // No once attempt reaches MaxAttempts. An error that implements
  // RecoverableError decides for itself; any other is retried when its text
  // contains one of RetryableErrs (case-sensitive).
  bool ShouldRetry(const Error& err, int attempt) const override;
};

// MaxAttempts 3, BaseDelay 10s, MaxDelay 5m, Multiplier 2, Jitter on, and the
// general transient errors ("network timeout", "connection refused",
// "temporary failure", "resource not ready", "cluster not ready",
// "service unavailable").
std::shared_ptr<ExponentialBackoffPolicy> NewExponentialBackoffPolicy();

// The default policy with the installation's transient errors instead:
// "helm not ready", "tiller not ready", "resource conflict",
// "temporary failure", "rate limited".
std::shared_ptr<ExponentialBackoffPolicy> InstallationRetryPolicy();

class RetryExecutor {
 public:
  using Operation = std::function<Error()>;
  // Called before each wait with the error, the number of the coming attempt
  // and the delay.
  using RetryCallback = std::function<void(const Error& err, int attempt, Duration delay)>;
  // Waits d or until ctx ends; returns the context's error when it ended first.
  using Sleeper = std::function<Error(const Context& ctx, Duration d)>;

  // sleeper does every wait between attempts (the program's clock, or a
  // test's); it must not be empty.
  RetryExecutor(std::shared_ptr<const RetryPolicy> policy, Sleeper sleeper);

  void SetRetryCallback(RetryCallback callback) { callback_ = std::move(callback); }

  // Runs operation until it succeeds (no error), the policy gives up (the last
  // error is returned) or ctx ends (the context's error is returned, also when
  // it ends during a wait). The operation runs at least once unless ctx has
  // already ended, even under a policy that allows fewer than one attempt.
  Error Execute(const Context& ctx, const Operation& operation) const;

 private:
  std::shared_ptr<const RetryPolicy> policy_;
  RetryCallback callback_;
  Sleeper sleeper_;
};

RetryExecutor NewRetryExecutor(std::shared_ptr<const RetryPolicy> policy, RetryExecutor::Sleeper sleeper);

}  // namespace tarnwick::shared::errors
