// The installation time budget, alone and around whole installation
// attempts: the installation's own attempts, retried under the installation
// policy within the budget.

#include "internal/chart/services/budget.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/chart/services/argocd.h"
#include "internal/chart/services/attempts.h"
#include "internal/chart/utils/errors/chart_errors.h"
#include "internal/shared/errors/handler.h"
#include "platform/sys/fs.h"
#include "support/fake_clock.h"
#include "support/fake_executor.h"
#include "support/scoped_env.h"

namespace tarnwick::chart::services {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using platform::context::Background;
using std::chrono::minutes;
using std::chrono::seconds;
using tarnwick::testing::FakeClock;
using tarnwick::testing::FakeExecutor;
using tarnwick::testing::ScopedTmpDir;
using Argv = std::vector<std::string>;
namespace chart_errors = utils::errors;
namespace sys = platform::sys;

// The budget counts on the injected clock, but the context it hands out ends at a real-time
// deadline: what is left on the fake clock is added to the real present moment. Whoever changes
// Bound has to keep the two apart, since advancing the fake clock does not move a deadline already
// given out.
TEST(InstallationBudget, CountsDownOnItsClockAndBoundsContexts) {
  auto clock = std::make_shared<FakeClock>();
  InstallationBudget budget(clock, minutes(30));
  EXPECT_EQ(budget.Total(), minutes(30));
  EXPECT_EQ(budget.Remaining(), minutes(30));
  clock->Advance(minutes(20));
  EXPECT_EQ(budget.Remaining(), minutes(10));
  EXPECT_FALSE(budget.Exhausted());

  // Real time passes while Bound runs, so the deadline cannot be compared for equality. Reading
  // the real clock before and after the call brackets it: it must lie between the first reading
  // plus 10 minutes and the second reading plus 10 minutes.
  auto before = platform::context::Clock::now();
  auto [ctx, cancel] = budget.Bound(Background());
  ASSERT_TRUE(ctx.Deadline().has_value());
  EXPECT_GE(*ctx.Deadline(), before + minutes(10));
  EXPECT_LE(*ctx.Deadline(), platform::context::Clock::now() + minutes(10));
  cancel();

  // 20 and 11 minutes make 31 of the 30, and what remains is held at zero instead of turning into
  // minus one minute.
  clock->Advance(minutes(11));
  EXPECT_EQ(budget.Remaining(), Duration::zero());
  EXPECT_TRUE(budget.Exhausted());
  // A total of zero is spent from the start, although no time has passed since this budget was
  // made.
  EXPECT_TRUE(InstallationBudget(clock, Duration::zero()).Exhausted());
}

class BudgetedInstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    record_->GitHubRepo = "https://github.com/org/charts.git";
    // Without jitter the pauses are exact, so the tests can compare the fake clock's elapsed time
    // with whole seconds.
    policy_->Jitter = false;
  }

  // The installation's own attempts, as the workflow runs them.
  Error Install(Duration total) {
    // The cluster name reaches the error texts ("on cluster dev"). No kube context is set here,
    // and the helm and kubectl lines expected in this fixture accordingly carry no context switch.
    ChartInstallConfig config;
    config.ClusterName = "dev";
    config.Silent = true;
    config.NonInteractive = true;
    config.AppOfApps = record_;
    AttemptSteps steps{.helm = helm_,
                       .repository = repo_,
                       .waitExecutor = exec_,
                       .pathResolver = resolver_,
                       .io = io_,
                       .clock = clock_,
                       .argoCDGracePeriod = providers::argocd::GracePeriod,
                       .policy = policy_};
    // The number of attempts comes back through the pointer, because the returned error alone does
    // not tell how often the installation was tried.
    return InstallWithRetries(Background(), config, total, steps, &attempts_);
  }

  void ExpectArgoCD() {
    exec_->Expect({"helm", "repo", "add", "argo", "https://argoproj.github.io/argo-helm"});
    exec_->Expect({"helm", "repo", "update"});
    exec_->Expect({"helm", "upgrade", "--install", "argo-cd", "argo/argo-cd", "--version=8.2.7", "--namespace",
                   "argocd", "--create-namespace", "--wait", "--timeout", "5m", "-f",
                   FakeExecutor::Glob(tmp_.path() + "/argocd-values-*.yaml")});
  }
  FakeExecutor::Expectation& ExpectClone() {
    return exec_->Expect({"git", "clone", "--depth", "1", "--single-branch", "--no-tags", "--branch", "main", "--",
                          "https://github.com/org/charts.git", FakeExecutor::Glob(tmp_.path() + "/tarnwick-chart-*")});
  }
  void ExpectAppOfApps() {
    // The fake git creates nothing by itself, so the chart directory that the following helm call
    // names is made here. The clone target is a generated path, known only when the call arrives,
    // and is taken from the last argument.
    ExpectClone().Do([](const shared::executor::ExecuteOptions& options) {
      ASSERT_FALSE(sys::MakeDirs(options.Args.back() + "/manifests/app-of-apps", 0755));
    });
    exec_->Expect({"helm", "upgrade", "--install", "app-of-apps",
                   FakeExecutor::Glob(tmp_.path() + "/tarnwick-chart-*/manifests/app-of-apps"), "--namespace",
                   "argocd", "--wait", "--timeout", "60m", "-f", "./helm-values.yaml"});
  }
  // Each of these seven queries fails with exit code 1, so the wait gets nothing to estimate the
  // number of applications from and has to carry on with plain listings.
  void ExpectNoEstimate() {
    const std::vector<Argv> estimates = {
        {"kubectl", "-n", "argocd", "get", "applications.argoproj.io", "app-of-apps", "-o",
         "jsonpath={.status.resources[?(@.kind=='Application')].name}"},
        {"kubectl", "-n", "argocd", "get", "applications.argoproj.io", "app-of-apps", "-o", "jsonpath={.spec.source}"},
        {"kubectl", "-n", "argocd", "get", "applications.argoproj.io", "app-of-apps", "-o",
         R"(jsonpath={range .status.resources[*]}{.kind}{":"}{.name}{"\n"}{end})"},
        {"kubectl", "-n", "argocd", "get", "pod", "-l", "app.kubernetes.io/name=argocd-server", "-o",
         "jsonpath={.items[0].metadata.name}"},
        {"kubectl", "-n", "argocd", "get", "applications.argoproj.io", "-o",
         R"(jsonpath={range .items[*]}{.metadata.name}{"\n"}{end})"},
        {"helm", "get", "values", "app-of-apps", "-n", "argocd"},
        {"kubectl", "-n", "argocd", "get", "applicationsets.argoproj.io", "-o",
         R"(jsonpath={range .items[*]}{.metadata.name}{"\n"}{end})"},
    };
    for (const auto& argv : estimates) exec_->Expect(argv).Fails(1);
  }
  static Argv Kubectl(const std::vector<std::string>& args) {
    Argv argv = {"kubectl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  ScopedTmpDir tmp_{"budgeted-install-test-"};
  std::shared_ptr<FakeExecutor> exec_ = std::make_shared<FakeExecutor>();
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  // Members are initialised in the order they are declared, so exec_ and io_ must stay above the
  // helm manager and the repository that are built from them. tmp_ stays first so that it is
  // destroyed last.
  std::shared_ptr<providers::helm::HelmManager> helm_ = providers::helm::NewHelmManager(exec_, io_);
  std::shared_ptr<providers::git::Repository> repo_ = providers::git::NewRepository(exec_, io_);
  utils::config::PathResolver resolver_{[this] { return tmp_.path() + "/home"; }, [] { return std::string(); }};
  std::shared_ptr<models::AppOfAppsConfig> record_ = models::NewAppOfAppsConfig();
  std::shared_ptr<shared::errors::ExponentialBackoffPolicy> policy_ = shared::errors::InstallationRetryPolicy();
  int attempts_ = 0;
};

// An hour of budget leaves ample room for another attempt, so it is the kind of failure and not
// the lack of time that ends the run after one. No git call is scripted, so a clone would reach
// the fake executor unexpected.
TEST_F(BudgetedInstallTest, HelmFailingIsReportedWithItsOutputAfterOneAttemptAndNoClone) {
  exec_->Expect({"helm", "repo", "add", "argo", "https://argoproj.github.io/argo-helm"});
  exec_->Expect({"helm", "repo", "update"});
  exec_->Expect({"helm", "upgrade", "--install", "argo-cd", "argo/argo-cd", "--version=8.2.7", "--namespace", "argocd",
                 "--create-namespace", "--wait", "--timeout", "5m", "-f",
                 FakeExecutor::Glob(tmp_.path() + "/argocd-values-*.yaml")})
      .Fails(1, "Error: INSTALLATION FAILED: cannot re-use a name that is still in use");
  Error err = Install(minutes(60));
  EXPECT_EQ(attempts_, 1);
  EXPECT_THAT(err.Message(), StartsWith("chart installation failed for ArgoCD on cluster dev: failed to install "
                                        "ArgoCD: command failed: helm upgrade --install argo-cd argo/argo-cd"));
  EXPECT_THAT(err.Message(), ::testing::EndsWith("(exit code: 1): exit status 1"));
  EXPECT_EQ(clock_->elapsed(), Duration::zero());
  // The generated values file that helm was given is removed on the failure path too.
  EXPECT_TRUE(tmp_.Entries().empty());
}

TEST_F(BudgetedInstallTest, ApplicationsThatNeverBecomeHealthyEndTheInstallationWhenTheBudgetIsSpent) {
  ExpectArgoCD();
  ExpectAppOfApps();
  const std::string degraded =
      R"({"items":[{"metadata":{"name":"grafana"},"status":{"health":{"status":"Degraded",)"
      R"("message":"Deployment \"grafana\" exceeded its progress deadline"},"sync":{"status":"Synced"}}}]})";
  // The first look finds the application listed (so no grace period), then
  // a listing every two seconds, the last one five seconds before the
  // 30-minute budget is spent; the reason comes with each listing.
  exec_->Expect(Kubectl(providers::argocd::RecordListingArgs())).Stdout(degraded);
  ExpectNoEstimate();
  // Two seconds apart, 898 listings span 897 gaps, that is 1794 seconds, which just fits before
  // the last look at 1795 seconds. Changing the polling interval, the budget or the final margin
  // changes this count.
  for (int i = 0; i < 898; ++i) exec_->Expect(Kubectl(providers::argocd::RecordListingArgs())).Stdout(degraded);

  Error err = Install(minutes(30));
  EXPECT_EQ(attempts_, 1);
  // The attempts' context ends with the budget too, measured on the real
  // clock, so the fake time stops a hair before the last look is due.
  EXPECT_LE(clock_->elapsed(), minutes(30) - seconds(5));
  // The two bounds put the end between 29m54s and 29m55s on the fake clock. The window of one
  // second absorbs the small difference between real and fake time.
  EXPECT_GT(clock_->elapsed(), minutes(30) - seconds(6));
  EXPECT_EQ(err.Message(),
            "chart waiting failed for ArgoCD applications on cluster dev: timeout waiting for ArgoCD applications "
            "after 30m0s\n"
            "  - grafana (health: Degraded, sync: Synced): Deployment \"grafana\" exceeded its progress deadline\n"
            "  Next: 'tarnwick status' shows the applications as they are now; the installation waits longer with "
            "--wait-timeout (for example --wait-timeout 90m)");
  EXPECT_TRUE(SpentWaitingTime(err));
}

TEST_F(BudgetedInstallTest, ARecoverableFailureIsRetriedOnlyWhileTheBudgetCoversThePause) {
  // Clone failures are recoverable; the pauses are 10s, then 20s.
  // Argo CD is installed once: the retries resume at the clone.
  ExpectArgoCD();
  // After the first failure 25 seconds are left and the 10-second pause fits. After the second, 15
  // seconds are left and the 20-second pause does not, so a third clone is not scripted.
  for (int i = 0; i < 2; ++i) {
    ExpectClone().Fails(128, "fatal: unable to access 'https://github.com/org/charts.git/': Could not resolve host");
  }
  Error err = Install(seconds(25));  // 10s fits, 10s + 20s does not
  EXPECT_EQ(attempts_, 2);
  // Only the pause that was taken shows on the clock. The refused one is not slept through first,
  // and the caller gets the clone error itself rather than a timeout.
  EXPECT_EQ(clock_->elapsed(), seconds(10));
  EXPECT_THAT(err.Message(), StartsWith("chart clone failed for Git repository on cluster dev: failed to clone"));

  // Leftover expectations of the first run would mix with those of the second, so they are checked
  // before more are scripted. The counter is reset by hand, and Argo CD is expected again because
  // resuming at the clone holds only within one Install call.
  exec_->Verify();
  attempts_ = 0;
  ExpectArgoCD();
  for (int i = 0; i < 3; ++i) {
    ExpectClone().Fails(128, "fatal: unable to access 'https://github.com/org/charts.git/': Could not resolve host");
  }
  err = Install(minutes(5));  // the policy's three attempts fit
  EXPECT_EQ(attempts_, 3);
}

TEST(BudgetRetryPolicy, KeepsTheInnerRulesAndItsPlannedDelay) {
  auto clock = std::make_shared<FakeClock>();
  auto budget = NewInstallationBudget(clock, minutes(10));
  auto inner = shared::errors::InstallationRetryPolicy();
  inner->Random = [] { return 0.75; };  // +5 percent
  BudgetRetryPolicy policy(inner, budget);
  EXPECT_EQ(policy.GetMaxAttempts(), 3);
  Error recoverable = chart_errors::NewRecoverableChartError("clone", "Git repository", platform::errors::New("x"),
                                                            seconds(10));
  EXPECT_TRUE(policy.ShouldRetry(recoverable, 0));
  // 10,000 ms plus 5 percent is 10,500 ms: the wrapper passes on the inner policy's pause with its
  // jitter, unrounded and not cut to the budget.
  EXPECT_EQ(policy.GetDelay(1), std::chrono::milliseconds(10500));
  EXPECT_FALSE(policy.ShouldRetry(chart_errors::NewChartError("installation", "ArgoCD", platform::errors::New("x")), 0));
  // The same error was accepted at attempt 0. With three attempts allowed, attempt 3 is past the
  // limit however much budget is left.
  EXPECT_FALSE(policy.ShouldRetry(recoverable, 3));
  // A listing that kept failing meets the same failure on a new attempt.
  Error listingFailed = chart_errors::NewRecoverableChartError(
      "waiting", "ArgoCD applications",
      platform::errors::Make<providers::argocd::ListingFailedError>(seconds(60), "connection refused",
                                                                    platform::errors::New("exit status 1")),
      seconds(30));
  // This error is built as recoverable and the full ten minutes are still there, so only the
  // listing failure wrapped inside it explains the refusal that follows.
  EXPECT_TRUE(ListingKeptFailing(listingFailed));
  EXPECT_FALSE(policy.ShouldRetry(listingFailed, 0));
  clock->Advance(minutes(10));
  EXPECT_FALSE(policy.ShouldRetry(recoverable, 0));
}

}  // namespace
}  // namespace tarnwick::chart::services
