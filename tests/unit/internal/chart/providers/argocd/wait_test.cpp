#include "internal/chart/providers/argocd/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/errors/format.h"
#include "support/fake_clock.h"
#include "support/fake_executor.h"

namespace tarnwick::chart::providers::argocd {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using platform::context::Background;
using std::chrono::hours;
using std::chrono::seconds;
using tarnwick::testing::FakeClock;
using tarnwick::testing::FakeExecutor;
using Argv = std::vector<std::string>;

Argv Kubectl(const std::vector<std::string>& args) {
  Argv argv = {"kubectl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

const Argv kListing = Kubectl(ListingArgs());
const Argv kDetails = Kubectl(DetailArgs());
const Argv kEstimate1 = {"kubectl", "-n", "argocd", "get", "applications.argoproj.io", "app-of-apps", "-o",
                         "jsonpath={.status.resources[?(@.kind=='Application')].name}"};
const Argv kEstimate2 = {"kubectl", "-n", "argocd", "get", "applications.argoproj.io", "app-of-apps", "-o",
                         "jsonpath={.spec.source}"};
const Argv kEstimate3 = {"kubectl", "-n", "argocd", "get", "applications.argoproj.io", "app-of-apps", "-o",
                         R"(jsonpath={range .status.resources[*]}{.kind}{":"}{.name}{"\n"}{end})"};
const Argv kEstimate4a = {"kubectl", "-n", "argocd", "get", "pod", "-l", "app.kubernetes.io/name=argocd-server",
                          "-o", "jsonpath={.items[0].metadata.name}"};
const Argv kEstimate5 = {"kubectl", "-n", "argocd", "get", "applications.argoproj.io", "-o",
                         R"(jsonpath={range .items[*]}{.metadata.name}{"\n"}{end})"};
const Argv kEstimate6 = {"helm", "get", "values", "app-of-apps", "-n", "argocd"};
const Argv kEstimate7 = {"kubectl", "-n", "argocd", "get", "applicationsets.argoproj.io", "-o",
                         R"(jsonpath={range .items[*]}{.metadata.name}{"\n"}{end})"};

Argv Estimate4b(const std::string& pod) {
  return {"kubectl", "-n", "argocd", "exec", pod, "--", "argocd", "app", "list", "-o", "name"};
}

utils::types::ChartInstallConfig Config(bool verbose = false, bool silent = true) {
  utils::types::ChartInstallConfig config;
  config.ClusterName = "dev";
  config.Verbose = verbose;
  config.Silent = silent;
  return config;
}

std::string Listing(const std::vector<Application>& apps) {
  std::string out;
  for (const auto& app : apps) out += app.Name + "\t" + app.Health + "\t" + app.Sync + "\n";
  return out;
}

class WaitTest : public ::testing::Test {
 protected:
  // No estimate finds anything.
  void ExpectNoEstimate() {
    for (const Argv& argv : {kEstimate1, kEstimate2, kEstimate3, kEstimate4a, kEstimate5, kEstimate6, kEstimate7}) {
      exec_->Expect(argv).Fails(1);
    }
  }
  void ExpectListings(int count, const std::string& out) {
    for (int i = 0; i < count; ++i) exec_->Expect(kListing).Stdout(out);
  }
  Duration Elapsed() const { return clock_->elapsed(); }

  std::shared_ptr<FakeExecutor> exec_ = std::make_shared<FakeExecutor>();
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  Manager manager_{exec_, io_, clock_};
};

TEST_F(WaitTest, DryRunReturnsAtOnceWithoutOutputOrCommands) {
  auto config = Config(true, false);
  config.DryRun = true;
  EXPECT_FALSE(manager_.WaitForApplications(Background(), config));
  EXPECT_EQ(io_->OutText(), "");
  EXPECT_EQ(Elapsed(), Duration::zero());
}

TEST_F(WaitTest, AlreadyCancelledContextIsReported) {
  auto [ctx, cancel] = platform::context::WithCancel(Background());
  cancel();
  EXPECT_EQ(manager_.WaitForApplications(ctx, Config()).Message(), "operation already cancelled: context canceled");
}

TEST_F(WaitTest, WaitsOutTheGraceThenListsEveryTwoSecondsUntilAllAreHealthyAndSynced) {
  ExpectNoEstimate();
  exec_->Expect(kListing).Fails(1);                          // kubectl failing: an empty listing
  exec_->Expect(kListing).Stdout("garbage without tabs\n");  // garbage: an empty listing
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}, {"b", "Progressing", "Synced"}}));
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}, {"b", "Healthy", "Synced"}}));

  EXPECT_FALSE(manager_.WaitForApplications(Background(), Config(false, false)));
  EXPECT_EQ(Elapsed(), seconds(30 + 4 * 2));
  EXPECT_EQ(clock_->sleeps().front(), seconds(30));
  EXPECT_EQ(io_->OutText(),
            "Installing ArgoCD applications...\n"
            "SUCCESS: All ArgoCD applications installed\n");
}

TEST_F(WaitTest, VerboseProgressEveryTenSecondsWithTheFiveOfEightRule) {
  std::vector<Application> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back({"app" + std::to_string(i), "Progressing", "OutOfSync"});
  std::vector<Application> eightLeft = nine;  // app1 is done, eight are not
  eightLeft[0] = {"app1", "Healthy", "Synced"};
  std::vector<Application> done = eightLeft;
  for (auto& app : done) app = {app.Name, "Healthy", "Synced"};

  exec_->Expect(kEstimate1).Stdout("app1 app2 app3");
  ExpectListings(4, Listing(nine));   // 2s..8s
  exec_->Expect(kListing).Stdout(Listing(nine));  // 10s: progress line
  exec_->Expect(kDetails).Stdout(R"({"items":[{"metadata":{"name":"app2"},"status":{"health":{"message":"Deployment app2 is waiting"}}}]})");
  ExpectListings(4, Listing(eightLeft));  // 12s..18s
  exec_->Expect(kListing).Stdout(Listing(eightLeft));  // 20s: progress line
  exec_->Expect(kDetails).Stdout(R"({"items":[]})");
  exec_->Expect(kListing).Stdout(Listing(done));   // 22s

  EXPECT_FALSE(manager_.WaitForApplications(Background(), Config(true, true)));
  EXPECT_EQ(io_->OutText(),
            "INFO: Starting ArgoCD application synchronization...\n"
            "DEBUG:   - Waiting for applications to be created by app-of-apps\n"
            "DEBUG:   - Each application must reach Healthy + Synced status\n"
            "DEBUG:   - Progress updates every 10 seconds in verbose mode\n"
            "INFO: Installing ArgoCD applications...\n"
            "DEBUG: Detected 3 applications planned by app-of-apps\n"
            "INFO: Detected 9 ArgoCD applications to synchronize\n"
            "INFO: ArgoCD Sync Progress: 0/9 applications ready (10s elapsed)\n"
            "INFO:   Still waiting for 9 applications (showing first 5): [app1 (Progressing/OutOfSync) "
            "app2 (Progressing/OutOfSync) app3 (Progressing/OutOfSync) app4 (Progressing/OutOfSync) "
            "app5 (Progressing/OutOfSync)]...\n"
            "INFO:     app2: Deployment app2 is waiting\n"
            "INFO: ArgoCD Sync Progress: 1/9 applications ready (20s elapsed)\n"
            "INFO:   Still waiting for: [app2 (Progressing/OutOfSync) app3 (Progressing/OutOfSync) "
            "app4 (Progressing/OutOfSync) app5 (Progressing/OutOfSync) app6 (Progressing/OutOfSync) "
            "app7 (Progressing/OutOfSync) app8 (Progressing/OutOfSync) app9 (Progressing/OutOfSync)]\n"
            "DEBUG:   Recently completed: [app1]\n"
            "SUCCESS: All ArgoCD applications installed\n");
}

TEST_F(WaitTest, NeverHealthyTimesOutAfterOneHourWithTheReasonForEachApplication) {
  ExpectNoEstimate();
  const std::string stuck = Listing({{"grafana", "Degraded", "Synced"}, {"loki", "Healthy", "OutOfSync"},
                                     {"tempo", "Healthy", "Synced"}});
  ExpectListings(1799, stuck);  // at 2s, 4s, ... 3598s; the limit is reached at 3600s
  exec_->Expect(kDetails).Stdout(
      R"({"items":[{"metadata":{"name":"grafana"},"status":{"resources":[{"kind":"Deployment","name":"grafana","health":{"status":"Degraded","message":"exceeded its progress deadline"}}]}}]})");

  Error err = manager_.WaitForApplications(Background(), Config(false, false));
  EXPECT_EQ(Elapsed(), seconds(30) + hours(1));
  EXPECT_EQ(err.Message(),
            "timeout waiting for ArgoCD applications after 1h0m0s\n"
            "  - grafana (Health: Degraded): Deployment grafana: Degraded (exceeded its progress deadline)\n"
            "  - loki (Sync: OutOfSync)");
  const auto* timeout = platform::errors::As<WaitTimeoutError>(err);
  ASSERT_NE(timeout, nullptr);
  EXPECT_FALSE(timeout->LimitFromCaller);
  EXPECT_EQ(io_->OutText(),
            "Installing ArgoCD applications...\n"
            "ERROR: Timeout after 1h0m0s\n");
}

TEST_F(WaitTest, ABudgetIsTheWholeWaitGraceIncludedAndItsTimeoutIsFinal) {
  ExpectNoEstimate();
  ExpectListings(14, "");  // 32s .. 58s after the call; nothing ever listed
  Error err = manager_.WaitForApplications(Background(), Config(), seconds(60));
  EXPECT_EQ(Elapsed(), seconds(60));
  EXPECT_EQ(err.Message(),
            "timeout waiting for ArgoCD applications after 1m0s\n"
            "  - no ArgoCD application was listed in namespace argocd");
  ASSERT_NE(platform::errors::As<WaitTimeoutError>(err), nullptr);
  EXPECT_TRUE(platform::errors::As<WaitTimeoutError>(err)->LimitFromCaller);

  // A budget shorter than the grace period shortens the grace, leaving ten
  // seconds to watch.
  exec_->Verify();
  ExpectNoEstimate();
  exec_->Expect(kListing).Stdout(Listing({{"a", "Progressing", "Synced"}}));
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}}));
  Duration before = Elapsed();
  EXPECT_FALSE(manager_.WaitForApplications(Background(), Config(), seconds(12)));
  EXPECT_EQ(clock_->sleeps().at(clock_->sleeps().size() - 3), seconds(2));  // the grace
  EXPECT_EQ(Elapsed() - before, seconds(2 + 2 + 2));
}

TEST_F(WaitTest, TooLittleTimeLeftMeansOneLookNotAPretendedSuccess) {
  struct Case {
    std::optional<Duration> budget;
    Duration deadline;
    std::string listing;
    std::string want;  // empty: success
  };
  const std::string ready = Listing({{"a", "Healthy", "Synced"}});
  const std::string notReady = Listing({{"a", "Healthy", "Synced"}, {"b", "Missing", "OutOfSync"}});
  for (const auto& c : std::vector<Case>{
           {std::nullopt, seconds(8), ready, ""},
           {std::nullopt, seconds(8), notReady,
            "timeout waiting for ArgoCD applications after 8s\n  - b (Missing/OutOfSync)"},
           {std::nullopt, seconds(3), notReady,
            "timeout waiting for ArgoCD applications after 3s\n  - b (Missing/OutOfSync)"},
           {seconds(9), hours(2), ready, ""},
           {Duration::zero(), hours(2), "",
            "timeout waiting for ArgoCD applications after 0s\n  - no ArgoCD application was listed in namespace argocd"},
       }) {
    auto [ctx, cancel] = platform::context::WithTimeout(Background(), c.deadline);
    exec_->Expect(kListing).Stdout(c.listing);
    if (c.listing == notReady) exec_->Expect(kDetails).Stdout("{}");
    Error err = c.budget ? manager_.WaitForApplications(ctx, Config(), *c.budget)
                         : manager_.WaitForApplications(ctx, Config());
    cancel();
    if (c.want.empty()) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      // What was left of the deadline, in whole seconds.
      EXPECT_EQ(err.Message(), c.want);
    }
    exec_->Verify();
  }
  EXPECT_EQ(Elapsed(), Duration::zero());
}

TEST_F(WaitTest, AnInterruptEndsTheWaitAsCancelled) {
  for (Duration at : {Duration(seconds(30)), Duration(seconds(36))}) {
    auto [ctx, cancel] = platform::context::WithCancel(Background());
    Duration start = clock_->elapsed();
    clock_->OnSleep([&, c = cancel](Duration now) {
      if (now - start >= at) c();
    });
    if (at > seconds(30)) {
      ExpectNoEstimate();
      ExpectListings(2, Listing({{"a", "Progressing", "Synced"}}));  // at 32s and 34s
    }
    Error err = manager_.WaitForApplications(ctx, Config(false, false));
    EXPECT_EQ(err.Message(), "operation cancelled: context canceled");
    EXPECT_TRUE(platform::errors::Is(err, platform::context::Canceled()));
    clock_->OnSleep(nullptr);
    exec_->Verify();
  }
  // The spinner was stopped without a failure line.
  EXPECT_EQ(io_->OutText(), "Installing ArgoCD applications...\nInstalling ArgoCD applications...\n");
}

TEST_F(WaitTest, ExpectedTotalTriesTheEstimatesInOrder) {
  struct Step {
    Argv argv;
    std::string out;  // empty with fail: the command fails
    bool fail;
  };
  struct Case {
    std::vector<Step> steps;
    int want;
    std::string debug;
  };
  const std::vector<Case> cases = {
      {{{kEstimate1, "a b c", false}}, 3, "Detected 3 applications planned by app-of-apps"},
      {{{kEstimate1, "", true},
        {kEstimate2, "{\"repoURL\":\"x\"}", false},
        {kEstimate3, "Application:a\nAppProject:p\nApplication:b\n", false}},
       2,
       "Found 2 total Application resources in app-of-apps status"},
      {{{kEstimate1, "", false},
        {kEstimate2, "", true},
        {kEstimate3, "AppProject:p\n", false},
        {kEstimate4a, "argocd-server-7d9\n", false},
        {Estimate4b("argocd-server-7d9"), "app-of-apps\nargocd/app-of-apps\nargocd/grafana\n", true}},
       2,
       "Found 2 applications via ArgoCD CLI"},
      {{{kEstimate1, "", true},
        {kEstimate2, "", true},
        {kEstimate3, "", true},
        {kEstimate4a, "", true},
        {kEstimate5, "a\n\nb\n", false}},
       2,
       "Found 2 total ArgoCD applications"},
      {{{kEstimate1, "", true},
        {kEstimate2, "", true},
        {kEstimate3, "", true},
        {kEstimate4a, "pod", false},
        {Estimate4b("pod"), "", true},
        {kEstimate5, "", true},
        {kEstimate6, "apps:\n  - name: a\n  - name: b\n", false}},
       2,
       "Estimated 2 applications from helm values"},
      {{{kEstimate1, "", true},
        {kEstimate2, "", true},
        {kEstimate3, "", true},
        {kEstimate4a, "", true},
        {kEstimate5, "", true},
        {kEstimate6, "", true},
        {kEstimate7, "platform\nobservability\ndata\n", false}},
       21,
       "Estimated 21 applications from 3 ApplicationSets"},
      {{{kEstimate1, "", true},
        {kEstimate2, "", true},
        {kEstimate3, "", true},
        {kEstimate4a, "", true},
        {kEstimate5, "", true},
        {kEstimate6, "", true},
        {kEstimate7, "", true}},
       0,
       "Could not determine total expected applications upfront, will discover dynamically"},
  };
  for (const auto& c : cases) {
    auto io = platform::term::IOStreams::ForTest();
    Manager manager(exec_, io, clock_);
    for (const auto& step : c.steps) {
      auto& e = exec_->Expect(step.argv).Stdout(step.out);
      if (step.fail) e.Fails(1);
    }
    EXPECT_EQ(manager.getTotalExpectedApplications(Background(), Config(true)), c.want) << c.debug;
    EXPECT_THAT(io->OutText(), HasSubstr(c.debug));
    exec_->Verify();
  }
}

TEST_F(WaitTest, FailingListingWarnsOnlyInVerboseMode) {
  exec_->Expect(kListing).Fails(1);
  EXPECT_TRUE(manager_.parseApplications(Background(), true).empty());
  EXPECT_THAT(io_->OutText(), StartsWith("WARNING: kubectl jsonpath failed: command failed: kubectl -n argocd get "
                                         "applications.argoproj.io"));
  auto quiet = platform::term::IOStreams::ForTest();
  Manager manager(exec_, quiet, clock_);
  exec_->Expect(kListing).Fails(1);
  EXPECT_TRUE(manager.parseApplications(Background(), false).empty());
  EXPECT_EQ(quiet->OutText(), "");
}

TEST(WaitTimeoutErrorText, ListsAtMostTenApplications) {
  std::vector<PendingApplication> pending;
  for (int i = 0; i < 12; ++i) pending.push_back({"app" + std::to_string(i) + " (Health: Missing)", ""});
  WaitTimeoutError err(std::chrono::minutes(30), pending, true, true);
  std::string text = err.Message();
  EXPECT_THAT(text, StartsWith("timeout waiting for ArgoCD applications after 30m0s\n  - app0 (Health: Missing)\n"));
  EXPECT_THAT(text, HasSubstr("\n  - app9 (Health: Missing)\n  ... and 2 more"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("app10")));
}

}  // namespace
}  // namespace tarnwick::chart::providers::argocd
