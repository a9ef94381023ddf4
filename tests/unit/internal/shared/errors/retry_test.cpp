#include "internal/shared/errors/retry.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "platform/errors/format.h"

namespace tarnwick::shared::errors {
namespace {

using namespace std::chrono_literals;
using platform::errors::Errorf;
using platform::errors::New;

class ChartFailure : public platform::errors::ErrorObject, public RecoverableError {
 public:
  ChartFailure(std::string text, bool recoverable) : text_(std::move(text)), recoverable_(recoverable) {}
  std::string Message() const override { return text_; }
  Duration GetRetryAfter() const override { return 5s; }
  bool IsRecoverable() const override { return recoverable_; }

 private:
  std::string text_;
  bool recoverable_;
};

std::shared_ptr<ExponentialBackoffPolicy> Steady(Duration base, double multiplier, Duration max) {
  auto policy = NewExponentialBackoffPolicy();
  policy->BaseDelay = base;
  policy->Multiplier = multiplier;
  policy->MaxDelay = max;
  policy->Jitter = false;
  return policy;
}

TEST(ExponentialBackoffPolicy, GrowsFromTheBaseAndStopsAtTheCap) {
  struct Case {
    Duration base;
    double multiplier;
    Duration max;
    int attempt;
    Duration want;
  };
  Case cases[] = {
      {10s, 2, 5min, -1, 10s},    {10s, 2, 5min, 0, 10s},     {10s, 2, 5min, 1, 10s},
      {10s, 2, 5min, 2, 20s},     {10s, 2, 5min, 5, 160s},    {10s, 2, 5min, 6, 5min},
      {10s, 2, 5min, 5000, 5min}, {1s, 1.5, 1min, 3, 2250ms}, {100ms, 3, 1h, 4, 2700ms},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Steady(c.base, c.multiplier, c.max)->GetDelay(c.attempt), c.want)
        << "base " << c.base.count() << " x" << c.multiplier << " attempt " << c.attempt;
  }
}

TEST(ExponentialBackoffPolicy, JitterMovesTheDelayUpToTenPercentAfterTheCap) {
  auto policy = Steady(10s, 2, 5min);
  policy->Jitter = true;
  double r = 0;
  policy->Random = [&] { return r; };

  struct Case {
    double r;
    int attempt;
    Duration want;
  };
  Case cases[] = {
      {0.0, 0, 10s},         // the first try never jitters
      {0.0, 1, 9s},          // lowest draw: 10 percent below
      {0.5, 2, 20s},         // middle draw: unchanged
      {0.75, 2, 21s},        // 5 percent above
      {0.0, 6, 270s},        // jitter applies to the capped delay
      {0.875, 6, 322500ms},  // and may lift it above the cap
  };
  for (const auto& c : cases) {
    r = c.r;
    EXPECT_EQ(policy->GetDelay(c.attempt), c.want) << "r=" << c.r << " attempt " << c.attempt;
  }

  // A cap at the largest duration: the jitter saturates instead of wrapping.
  auto huge = Steady(10s, 2, Duration::max());
  huge->Jitter = true;
  huge->Random = [] { return 0.999; };
  EXPECT_EQ(huge->GetDelay(200), Duration::max());

  // The default random source stays within the bounds and actually varies.
  auto real = NewExponentialBackoffPolicy();
  std::set<int64_t> seen;
  for (int i = 0; i < 200; ++i) {
    Duration d = real->GetDelay(2);
    EXPECT_GE(d, 18s);
    EXPECT_LT(d, 22s);
    seen.insert(d.count());
  }
  EXPECT_GT(seen.size(), 1u);
}

TEST(RetryPolicies, DefaultsAndRetryableTexts) {
  auto general = NewExponentialBackoffPolicy();
  auto install = InstallationRetryPolicy();
  for (const auto& p : {general, install}) {
    EXPECT_EQ(p->GetMaxAttempts(), 3);
    EXPECT_EQ(p->BaseDelay, 10s);
    EXPECT_EQ(p->MaxDelay, 5min);
    EXPECT_EQ(p->Multiplier, 2.0);
    EXPECT_TRUE(p->Jitter);
  }
  EXPECT_EQ(general->RetryableErrs.size(), 6u);
  EXPECT_EQ(install->RetryableErrs.size(), 5u);

  struct Case {
    Error err;
    int attempt;
    bool general, install;
  };
  Case cases[] = {
      {New("dial: temporary failure in name resolution"), 0, true, true},
      {New("network timeout while pulling"), 1, true, false},
      {New("connection refused"), 0, true, false},
      {New("service unavailable"), 0, true, false},
      {New("helm not ready yet"), 0, false, true},
      {New("rate limited by registry"), 0, false, true},
      {New("Network Timeout"), 0, false, false},    // case-sensitive
      {New("temporary failure"), 3, false, false},  // out of attempts
      {New("chart not found"), 0, false, false},
      {Error(), 0, false, false},
      // An error that knows whether it is recoverable decides for itself.
      {platform::errors::Make<ChartFailure>("network timeout", false), 0, false, false},
      {platform::errors::Make<ChartFailure>("disk quota", true), 0, true, true},
      {platform::errors::Make<ChartFailure>("disk quota", true), 3, false, false},
      // Only the outer value is asked; a wrapped one falls back to the text.
      {Errorf("install: %w", platform::errors::Make<ChartFailure>("disk quota", true)), 0, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(general->ShouldRetry(c.err, c.attempt), c.general) << c.err.Message() << " #" << c.attempt;
    EXPECT_EQ(install->ShouldRetry(c.err, c.attempt), c.install) << c.err.Message() << " #" << c.attempt;
  }

  general->RetryableErrs["network timeout"] = false;
  EXPECT_FALSE(general->ShouldRetry(New("network timeout"), 0));
}

struct Recorder {
  std::vector<Duration> waits;
  std::vector<std::pair<int, Duration>> callbacks;
};

RetryExecutor Recorded(std::shared_ptr<const RetryPolicy> policy, Recorder& rec) {
  RetryExecutor exec = NewRetryExecutor(std::move(policy), [&rec](const Context& ctx, Duration d) {
    rec.waits.push_back(d);
    return ctx.Err();
  });
  exec.SetRetryCallback([&rec](const Error& err, int attempt, Duration delay) {
    EXPECT_TRUE(err);
    rec.callbacks.emplace_back(attempt, delay);
  });
  return exec;
}

TEST(RetryExecutor, RunsTheOperationTheRightNumberOfTimes) {
  struct Case {
    const char* name;
    int maxAttempts;
    std::vector<const char*> results;  // per run; nullptr = success
    int wantRuns;
    const char* wantErr;  // nullptr = success
  };
  Case cases[] = {
      {"retryable keeps failing",
       3,
       {"temporary failure", "temporary failure", "temporary failure #3"},
       3,
       "temporary failure #3"},
      {"not retryable", 3, {"chart not found"}, 1, "chart not found"},
      {"succeeds on the second try", 3, {"connection refused", nullptr}, 2, nullptr},
      {"first try succeeds", 3, {nullptr}, 1, nullptr},
      {"stops at the policy's limit",
       5,
       {"temporary failure", "temporary failure", "temporary failure", "temporary failure", "temporary failure"},
       5,
       "temporary failure"},
      {"a policy with no attempts still runs once", 0, {"temporary failure"}, 1, "temporary failure"},
  };
  for (const auto& c : cases) {
    auto policy = Steady(10s, 2, 5min);
    policy->MaxAttempts = c.maxAttempts;
    Recorder rec;
    RetryExecutor exec = Recorded(policy, rec);
    int runs = 0;
    Error err = exec.Execute(platform::context::Background(), [&]() -> Error {
      const char* result = c.results.at(static_cast<size_t>(runs++));
      return result ? New(result) : Error();
    });
    EXPECT_EQ(runs, c.wantRuns) << c.name;
    EXPECT_EQ(err.Message(), c.wantErr ? c.wantErr : "") << c.name;

    // One wait between consecutive runs, using GetDelay(1), GetDelay(2), ...
    ASSERT_EQ(rec.waits.size(), static_cast<size_t>(c.wantRuns - 1)) << c.name;
    ASSERT_EQ(rec.callbacks.size(), rec.waits.size()) << c.name;
    for (size_t i = 0; i < rec.waits.size(); ++i) {
      EXPECT_EQ(rec.waits[i], policy->GetDelay(static_cast<int>(i) + 1)) << c.name;
      EXPECT_EQ(rec.callbacks[i], std::make_pair(static_cast<int>(i) + 1, rec.waits[i])) << c.name;
    }
  }
}

TEST(RetryExecutor, CancellationReturnsTheContextErrorNotTheOperations) {
  auto policy = Steady(10s, 2, 5min);

  // Already ended: the operation never runs.
  {
    auto [ctx, cancel] = platform::context::WithCancel(platform::context::Background());
    cancel();
    int runs = 0;
    Error err = NewRetryExecutor(policy, platform::context::Sleep).Execute(ctx, [&] {
      ++runs;
      return Error();
    });
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(platform::errors::Is(err, platform::context::Canceled()));
  }

  // Ends before a wait: the real sleeper wakes at once and the loop stops.
  {
    auto [ctx, cancel] = platform::context::WithCancel(platform::context::Background());
    RetryExecutor exec = NewRetryExecutor(policy, platform::context::Sleep);
    exec.SetRetryCallback([&](const Error&, int, Duration) { cancel(); });
    int runs = 0;
    Error err = exec.Execute(ctx, [&] {
      ++runs;
      return New("temporary failure");
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(err.Message(), "context canceled");
  }

  // A deadline that passes during a wait.
  {
    auto [ctx, cancel] = platform::context::WithCancel(platform::context::Background());
    RetryExecutor exec =
        NewRetryExecutor(policy, [](const Context&, Duration) { return platform::context::DeadlineExceeded(); });
    int runs = 0;
    Error err = exec.Execute(ctx, [&] {
      ++runs;
      return New("temporary failure");
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(err.Message(), "context deadline exceeded");
  }
}

}  // namespace
}  // namespace tarnwick::shared::errors
