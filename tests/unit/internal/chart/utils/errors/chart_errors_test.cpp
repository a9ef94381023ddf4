/*
 * Checks the chart error records: their messages, recovery settings, wrapping rules and the fixed
 * sentinel errors. An Error made from a record shares it, so later changes to the record show
 * through handles taken earlier. The retry policy looks at the outermost value only, through the
 * RecoverableError interface, so wrapping a record in another error hides its recovery setting.
 * The tests follow that from construction through wrapping to the policy's decision.
 */
#include "internal/chart/utils/errors/chart_errors.h"

#include <gtest/gtest.h>

#include "internal/shared/errors/retry.h"
#include "platform/errors/format.h"

namespace tarnwick::chart::utils::errors {
namespace {

using namespace std::chrono_literals;
using platform::errors::Errorf;
using shared::errors::RecoverableError;

// How the retry policy sees an error: through the interface of the outer value.
const RecoverableError* Recoverable(const Error& err) { return dynamic_cast<const RecoverableError*>(err.Object()); }

TEST(ChartError, MessageNamesTheClusterOnlyWhenKnown) {
  Error cause = platform::errors::New("exit status 1");
  struct Case {
    Error err;
    std::string want;
  };
  // Two cases have a part left out. A missing cause is printed as "<nil>" and does not fail. A
  // validation error without a field name switches to the general form, which shows the constraint
  // but drops the value "x".
  Case cases[] = {
      {NewChartError("installation", "ArgoCD", cause), "chart installation failed for ArgoCD: exit status 1"},
      {NewChartError("installation", "ArgoCD", cause)->WithCluster("dev"),
       "chart installation failed for ArgoCD on cluster dev: exit status 1"},
      {NewChartError("clone", "Git repository", Error()), "chart clone failed for Git repository: <nil>"},
      {NewValidationError("GitHubRepo", "empty", "GitHub repository URL is required for app-of-apps installation"),
       "validation failed for field 'GitHubRepo': GitHub repository URL is required for app-of-apps installation "
       "(value: 'empty')"},
      {NewValidationError("", "x", "configuration is required"),
       "validation failed: constraint violation: configuration is required"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.Message(), c.want);
}

TEST(ChartError, ConstructorsSetRecoveryAndTimestamp) {
  // Clock readings taken on both sides bracket the timestamps. The comparisons include equality
  // because the clock may not advance between two calls.
  auto before = std::chrono::system_clock::now();
  Error cause = platform::errors::New("boom");
  auto plain = NewChartError("installation", "chart", cause);
  auto retryable = NewRecoverableChartError("waiting", "ArgoCD applications", cause, 30s);
  auto after = std::chrono::system_clock::now();

  EXPECT_EQ(plain->Operation, "installation");
  EXPECT_EQ(plain->Component, "chart");
  EXPECT_EQ(plain->ClusterName, "");
  EXPECT_TRUE(platform::errors::Is(plain, cause));
  // Without an explicit recovery setting a record is not recoverable and its delay is zero.
  EXPECT_FALSE(Recoverable(plain)->IsRecoverable());
  EXPECT_EQ(Recoverable(plain)->GetRetryAfter(), 0s);
  EXPECT_GE(plain->Timestamp, before);
  EXPECT_LE(plain->Timestamp, after);

  EXPECT_TRUE(Recoverable(retryable)->IsRecoverable());
  EXPECT_EQ(Recoverable(retryable)->GetRetryAfter(), 30s);
}

TEST(ChartError, WithClusterAndWithRecoveryChangeTheSharedRecord) {
  auto record = NewChartError("clone", "Git repository", platform::errors::New("x"));
  // Both handles are taken before the record is changed. If making an Error copied the record,
  // they would still show no cluster and no recovery.
  Error first = record;
  Error second = record;
  auto returned = record->WithCluster("alpha")->WithRecovery(10s);
  // The setters return the record they were called on, so a chain of them changes one object and
  // makes no copy.
  EXPECT_EQ(returned.get(), record.get());
  for (const Error& handle : {first, second}) {
    EXPECT_EQ(handle.Get<ChartError>()->ClusterName, "alpha");
    EXPECT_TRUE(Recoverable(handle)->IsRecoverable());
    EXPECT_EQ(Recoverable(handle)->GetRetryAfter(), 10s);
  }

  auto validation = NewValidationError("f", "v", "c");
  Error handle = validation;
  // On a validation error the setters act on the chart record inside it, which is why the cluster
  // is read through Chart() below.
  validation->WithCluster("beta")->WithRecovery(5s);
  EXPECT_EQ(validation->Chart()->ClusterName, "beta");
  EXPECT_TRUE(Recoverable(handle)->IsRecoverable());
  EXPECT_EQ(Recoverable(handle)->GetRetryAfter(), 5s);
  // The field form of the message does not mention the cluster.
  EXPECT_EQ(handle.Message(), "validation failed for field 'f': c (value: 'v')");
}

// Wrapping keeps the innermost description: a chart error as the outer value is returned as it is,
// and the operation and component passed in are ignored. Other errors, including a chart error
// further down the chain, become the cause of a new record.
TEST(WrapAsChartError, PassesAChartErrorThroughUnchanged) {
  // A recoverable clone failure wrapped by two outer layers stays what it was.
  auto clone = NewRecoverableChartError("clone", "Git repository", platform::errors::New("timeout"), 10s);
  // The returned record is the clone error itself, so setting the cluster here changes the
  // original too. That is why its message below reads "on cluster dev".
  auto wrapped = WrapAsChartError("installation", "app-of-apps", clone)->WithCluster("dev");
  auto again = WrapAsChartError("installation", "chart", wrapped);
  EXPECT_EQ(again.get(), clone.get());
  EXPECT_EQ(again->Operation, "clone");
  EXPECT_EQ(again->Component, "Git repository");
  EXPECT_TRUE(again->IsRecoverable());
  EXPECT_EQ(Error(clone).Message(), "chart clone failed for Git repository on cluster dev: timeout");

  // Only the outer value counts: a chart error inside another error is wrapped anew.
  Error inner = NewRecoverableChartError("waiting", "ArgoCD applications", platform::errors::New("slow"), 60s);
  auto rewrapped = WrapAsChartError("installation", "chart", Errorf("step: %w", inner));
  EXPECT_NE(rewrapped.get(), inner.Get<ChartError>());
  // The new record starts out as not recoverable, although the chart error inside it was. Adding
  // context before wrapping therefore loses the recovery setting.
  EXPECT_FALSE(rewrapped->IsRecoverable());
  EXPECT_EQ(rewrapped.AsError().Message(), "chart installation failed for chart: step: chart waiting failed for ArgoCD "
                                          "applications: slow");

  // A chart validation error is a different record: it becomes the cause of a new one.
  auto validation = NewValidationError("app-of-apps", "nil", "configuration is required");
  auto aroundValidation = WrapAsChartError("installation", "app-of-apps", validation);
  EXPECT_EQ(aroundValidation->Operation, "installation");
  // Compares identity and not text, so the cause must be the very validation error that was passed
  // in.
  EXPECT_TRUE(aroundValidation->Cause.SameAs(validation));

  auto plain = WrapAsChartError("installation", "ArgoCD", platform::errors::New("exit status 1"));
  EXPECT_EQ(plain.AsError().Message(), "chart installation failed for ArgoCD: exit status 1");
}

TEST(ValidationError, UnwrapsToTheConstraintAndIsNotRecoverable) {
  auto err = NewValidationError("GitHubRepo", "empty", "a repository is required");
  Error handle = err;
  // One step of unwrapping leads to the constraint text, without the field name and value that the
  // outer message carries.
  EXPECT_EQ(handle.Unwrap().Message(), "constraint violation: a repository is required");
  EXPECT_EQ(err->Chart()->Operation, "validation");
  EXPECT_EQ(err->Chart()->Component, "configuration");
  EXPECT_FALSE(Recoverable(handle)->IsRecoverable());
  EXPECT_EQ(Recoverable(handle)->GetRetryAfter(), 0s);
  // It holds a chart record but is not one by type, so WrapAsChartError builds a new record around
  // it and does not pass it through.
  EXPECT_FALSE(handle.Is<ChartError>());
  EXPECT_TRUE(handle.Is<ValidationError>());
}

// A record that is the outer value decides by its own setting, whatever its text says. Only errors
// without that interface are judged by their message.
TEST(ChartError, RetryPolicyAsksTheRecordNotTheMessage) {
  auto policy = shared::errors::InstallationRetryPolicy();
  struct Case {
    const char* name;
    Error err;
    bool wantRetry;
  };
  // In the last case the outer error is a plain one, so the recoverable record inside is not
  // asked. The text left to judge ends in "<nil>" and gives the policy no reason to retry.
  Case cases[] = {
      {"recoverable without a retryable phrase",
       NewRecoverableChartError("clone", "Git repository", platform::errors::New("exit status 128"), 10s), true},
      {"not recoverable despite a retryable phrase",
       NewChartError("installation", "ArgoCD", platform::errors::New("temporary failure")), false},
      {"validation error", NewValidationError("GitHubRepo", "empty", "rate limited"), false},
      {"recoverable record inside another error falls back to the text",
       Errorf("attempt: %w", NewRecoverableChartError("waiting", "ArgoCD applications", Error(), 60s)), false},
  };
  for (const auto& c : cases) EXPECT_EQ(policy->ShouldRetry(c.err, 0), c.wantRetry) << c.name;
}

// A sentinel is recognised by being the same object, not by its words.
TEST(Sentinels, CompareByIdentityThroughWrapping) {
  struct Case {
    const Error& sentinel;
    std::string message;
  };
  Case cases[] = {
      {ErrChartNotFound, "chart not found"},
      {ErrChartAlreadyInstalled, "chart already installed"},
      {ErrInvalidConfiguration, "invalid configuration"},
      {ErrClusterNotReady, "cluster not ready"},
      {ErrHelmNotAvailable, "helm not available"},
      {ErrKubectlNotAvailable, "kubectl not available"},
      {ErrInsufficientResources, "insufficient cluster resources"},
      {ErrNetworkTimeout, "network timeout"},
      {ErrAuthenticationFailed, "authentication failed"},
      {ErrPermissionDenied, "permission denied"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.sentinel.Message(), c.message);
    // The %w verb keeps the sentinel in the chain, so it is still found after context has been
    // added.
    EXPECT_TRUE(platform::errors::Is(Errorf("check: %w", c.sentinel), c.sentinel));
    // A new error with identical text must not match, so code that reports one of these conditions
    // has to return the declared sentinel.
    EXPECT_FALSE(platform::errors::Is(platform::errors::New(c.message), c.sentinel));
  }
}

}  // namespace
}  // namespace tarnwick::chart::utils::errors
