#include "internal/chart/providers/argocd/wait.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/errors/format.h"
#include "support/fake_clock.h"
#include "support/fake_executor.h"

namespace tarnwick::chart::providers::argocd {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using platform::context::Background;
using platform::errors::Sprintf;
using std::chrono::hours;
using std::chrono::milliseconds;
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
// The app-of-apps' plan, asked again whenever a listing looks complete.
const Argv kPlan = kEstimate1;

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

// The INFO progress lines in out.
std::vector<std::string> ProgressLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while ((pos = out.find("INFO: ArgoCD: ", pos)) != std::string::npos) {
    std::size_t end = out.find('\n', pos);
    lines.push_back(out.substr(pos, end - pos));
    pos = end;
  }
  return lines;
}

// kubectl (and helm) that take time: every call moves the fake clock on by
// perCall. A call that would still run at the cutoff (the caller's deadline)
// is stopped there and fails, as the deadline would stop it. Answers come
// from answer(argv); an answer of nullopt is a failure with stderr.
class SlowTools : public shared::executor::CommandExecutor {
 public:
  struct Call {
    Argv argv;
    Duration started;
    Duration ended;
    bool cut;
  };
  SlowTools(std::shared_ptr<FakeClock> clock, Duration perCall, std::optional<Duration> cutoff,
            std::function<std::optional<std::string>(const Argv&)> answer, std::string stderrText = "")
      : clock_(std::move(clock)),
        perCall_(perCall),
        cutoff_(cutoff),
        answer_(std::move(answer)),
        stderr_(std::move(stderrText)) {}

  std::pair<shared::executor::CommandResult, Error> ExecuteWithOptions(
      const platform::context::Context&, const shared::executor::ExecuteOptions& options) override {
    Argv argv{options.Command};
    argv.insert(argv.end(), options.Args.begin(), options.Args.end());
    const Duration started = clock_->elapsed();
    shared::executor::CommandResult result;
    if (cutoff_ && started + perCall_ > *cutoff_) {
      clock_->Advance(std::max(Duration::zero(), *cutoff_ - started));
      calls_.push_back({argv, started, clock_->elapsed(), true});
      result.ExitCode = -1;
      return {result, platform::errors::Errorf("command failed: %s: %w", FakeExecutor::Join(argv),
                                               platform::context::DeadlineExceeded())};
    }
    clock_->Advance(perCall_);
    calls_.push_back({argv, started, clock_->elapsed(), false});
    if (auto out = answer_(argv)) {
      result.Stdout = *out;
      return {result, {}};
    }
    result.ExitCode = 1;
    result.Stderr = stderr_;
    return {result, platform::errors::Errorf("command failed: %s (exit code: 1): exit status 1",
                                             FakeExecutor::Join(argv))};
  }
  const std::vector<Call>& calls() const { return calls_; }

 private:
  std::shared_ptr<FakeClock> clock_;
  Duration perCall_;
  std::optional<Duration> cutoff_;
  std::function<std::optional<std::string>(const Argv&)> answer_;
  std::string stderr_;
  std::vector<Call> calls_;
};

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
  Manager manager_{exec_, io_, clock_, GracePeriod};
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
  exec_->Expect(kListing).Fails(1);                          // kubectl failing once: tried again
  exec_->Expect(kListing).Stdout("garbage without tabs\n");  // garbage: an empty listing
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}, {"b", "Progressing", "Synced"}}));
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}, {"b", "Healthy", "Synced"}}));
  exec_->Expect(kPlan).Fails(1);  // no app-of-apps plan to hold the listing against

  EXPECT_FALSE(manager_.WaitForApplications(Background(), Config(false, false)));
  EXPECT_EQ(Elapsed(), seconds(30 + 4 * 2));
  EXPECT_EQ(clock_->sleeps().front(), seconds(30));
  // Off a terminal: the spinner's first line, one progress line (the next
  // would be due 30 seconds later), the spinner's final line.
  EXPECT_EQ(io_->OutText(),
            "Installing ArgoCD applications...\n"
            "INFO: ArgoCD: no applications listed yet (4s)\n"
            "SUCCESS: All ArgoCD applications installed\n");
}

TEST_F(WaitTest, TheGracePeriodIsTheManagers) {
  // A test setting may shorten it (or drop it): the first listing comes
  // that much later, and nothing else changes.
  for (Duration grace : {Duration::zero(), Duration(seconds(7))}) {
    Manager manager(exec_, platform::term::IOStreams::ForTest(), clock_, grace);
    ExpectNoEstimate();
    exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}}));
    exec_->Expect(kPlan).Fails(1);
    const Duration before = Elapsed();
    EXPECT_FALSE(manager.WaitForApplications(Background(), Config()));
    EXPECT_EQ(Elapsed() - before, grace + ListingInterval);
  }
}

TEST_F(WaitTest, AnApplicationWithoutStatusOnTheLastLineIsNotReady) {
  ExpectNoEstimate();
  // kubectl's output for an application Argo CD has not looked at yet ends
  // with its name and two empty fields.
  exec_->Expect(kListing).Stdout("a\tHealthy\tSynced\nb\t\t");
  exec_->Expect(kListing).Stdout("a\tHealthy\tSynced\nb\tHealthy\tSynced");
  exec_->Expect(kPlan).Fails(1);
  EXPECT_FALSE(manager_.WaitForApplications(Background(), Config()));
  EXPECT_EQ(Elapsed(), seconds(30 + 2 * 2));
  EXPECT_THAT(io_->OutText(), HasSubstr("INFO: ArgoCD: 1/2 applications ready (2s); waiting for b\n"));
}

TEST_F(WaitTest, EveryExpectedApplicationMustBeListedAndReady) {
  const std::string two = Listing({{"a", "Healthy", "Synced"}, {"b", "Healthy", "Synced"}});
  const std::string three = Listing({{"a", "Healthy", "Synced"}, {"b", "Healthy", "Synced"}, {"c", "Healthy", "Synced"}});
  struct Case {
    std::string name;
    std::optional<std::string> planAtStart;  // the app-of-apps' plan when watching starts
    std::size_t expectedTotal;               // the caller's
    std::vector<std::optional<std::string>> confirmations;  // the plan asked again at each complete-looking listing
  };
  for (const auto& c : std::vector<Case>{
           {"planned from the start", "a b c", 0, {"a b c"}},
           {"planned once Argo CD got to it", std::nullopt, 0, {"a b c", "a b c"}},
           {"the caller's total", std::nullopt, 3, {std::nullopt}},
       }) {
    auto io = platform::term::IOStreams::ForTest();
    Manager manager(exec_, io, clock_, GracePeriod);
    if (c.planAtStart) {
      exec_->Expect(kEstimate1).Stdout(*c.planAtStart);
    } else {
      ExpectNoEstimate();
    }
    // All listed applications are ready, but c is not there yet.
    exec_->Expect(kListing).Stdout(two);
    if (c.confirmations.size() == 2) exec_->Expect(kPlan).Stdout(*c.confirmations.front());
    exec_->Expect(kListing).Stdout(three);
    if (c.confirmations.back()) {
      exec_->Expect(kPlan).Stdout(*c.confirmations.back());
    } else {
      exec_->Expect(kPlan).Fails(1);
    }
    Duration before = Elapsed();
    const WaitOptions options{.Budget = std::nullopt, .ExpectedTotal = c.expectedTotal};
    EXPECT_FALSE(manager.WaitForApplications(Background(), Config(), options)) << c.name;
    EXPECT_EQ(Elapsed() - before, seconds(30 + 2 * 2)) << c.name;
    EXPECT_THAT(ProgressLines(io->OutText()),
                ElementsAre(c.planAtStart ? "INFO: ArgoCD: 2/3 applications ready (2s); waiting for c"
                                          : c.expectedTotal ? "INFO: ArgoCD: 2/3 applications ready (2s)"
                                                            : "INFO: ArgoCD: 2/2 applications ready (2s)"))
        << c.name;
    exec_->Verify();
  }

  // Giving up names what never came.
  exec_->Expect(kEstimate1).Stdout("a b c");
  ExpectListings(2, two);  // 2s, 4s
  exec_->Expect(kListing).Stdout(two);  // the last look, 5 seconds before the limit
  Error err =
      manager_.WaitForApplications(Background(), Config(), WaitOptions{.Budget = seconds(39), .ExpectedTotal = 0});
  EXPECT_EQ(err.Message(),
            "timeout waiting for ArgoCD applications after 39s\n"
            "  - c (not created yet)");
  exec_->Verify();
  ExpectNoEstimate();
  ExpectListings(3, two);
  err = manager_.WaitForApplications(Background(), Config(), WaitOptions{.Budget = seconds(39), .ExpectedTotal = 5});
  EXPECT_EQ(err.Message(),
            "timeout waiting for ArgoCD applications after 39s\n"
            "  - 3 more expected applications were never listed");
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
  exec_->Expect(kPlan).Stdout("app1 app2 app3");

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

TEST_F(WaitTest, NeverHealthyTimesOutAfterOneHourNamingEachApplicationWithHealthSyncAndMessage) {
  ExpectNoEstimate();
  const std::string stuck = Listing({{"grafana", "Degraded", "Synced"}, {"loki", "Healthy", "OutOfSync"},
                                     {"tempo", "Healthy", "Synced"}});
  ExpectListings(1800, stuck);  // at 2s, 4s, ... 3598s, and the last look at the limit, 3600s
  exec_->Expect(kDetails).Stdout(
      R"({"items":[{"metadata":{"name":"grafana"},"status":{"resources":[{"kind":"Deployment","name":"grafana","health":{"status":"Degraded","message":"exceeded its progress deadline"}}]}}]})");

  Error err = manager_.WaitForApplications(Background(), Config(false, false));
  EXPECT_EQ(Elapsed(), seconds(30) + hours(1));
  EXPECT_EQ(err.Message(),
            "timeout waiting for ArgoCD applications after 1h0m0s\n"
            "  - grafana (health: Degraded, sync: Synced): Deployment grafana: Degraded (exceeded its progress deadline)\n"
            "  - loki (health: Healthy, sync: OutOfSync)");
  const auto* timeout = platform::errors::As<WaitTimeoutError>(err);
  ASSERT_NE(timeout, nullptr);
  EXPECT_FALSE(timeout->LimitFromCaller);
  // Off a terminal: a progress line every 30 seconds (2s, 32s, ... 3572s),
  // no more; the spinner ends with the failure.
  const std::string out = io_->OutText();
  auto lines = ProgressLines(out);
  ASSERT_EQ(lines.size(), 120u);
  EXPECT_EQ(lines.front(), "INFO: ArgoCD: 1/3 applications ready (2s); waiting for grafana, loki");
  EXPECT_EQ(lines[1], "INFO: ArgoCD: 1/3 applications ready (32s); waiting for grafana, loki");
  EXPECT_EQ(lines.back(), "INFO: ArgoCD: 1/3 applications ready (59m32s); waiting for grafana, loki");
  EXPECT_THAT(out, StartsWith("Installing ArgoCD applications...\nINFO: ArgoCD: 1/3"));
  EXPECT_THAT(out, EndsWith("\nERROR: Timeout after 1h0m0s\n"));
}

TEST_F(WaitTest, ProgressLinesNameFiveApplicationsAndCountTheRest) {
  ExpectNoEstimate();
  std::vector<Application> nine;
  for (int i = 1; i <= 9; ++i) nine.push_back({"app" + std::to_string(i), i == 1 ? "Healthy" : "Missing", "OutOfSync"});
  nine[0].Sync = "Synced";
  ExpectListings(20, Listing(nine));  // 32s .. 70s (the last look, 5 seconds before the limit)
  exec_->Expect(kDetails).Stdout("{}");
  Error err = manager_.WaitForApplications(Background(), Config(), seconds(75));
  EXPECT_THAT(ProgressLines(io_->OutText()),
              ElementsAre("INFO: ArgoCD: 1/9 applications ready (2s); waiting for app2, app3, app4, app5, app6 and 3 more",
                          "INFO: ArgoCD: 1/9 applications ready (32s); waiting for app2, app3, app4, app5, app6 and 3 more"));
  // The error names every one of them.
  for (int i = 2; i <= 9; ++i) {
    EXPECT_THAT(err.Message(), HasSubstr(Sprintf("\n  - app%d (health: Missing, sync: OutOfSync)", i)));
  }
}

TEST_F(WaitTest, ABudgetIsTheWholeWaitGraceIncludedAndItsTimeoutIsFinal) {
  ExpectNoEstimate();
  ExpectListings(13, "");  // 32s .. 54s after the call, and the last look at 55s; nothing ever listed
  Error err = manager_.WaitForApplications(Background(), Config(), seconds(60));
  EXPECT_EQ(Elapsed(), seconds(55));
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
  exec_->Expect(kPlan).Fails(1);
  Duration before = Elapsed();
  EXPECT_FALSE(manager_.WaitForApplications(Background(), Config(), seconds(12)));
  EXPECT_EQ(clock_->sleeps().at(clock_->sleeps().size() - 3), seconds(2));  // the grace
  EXPECT_EQ(Elapsed() - before, seconds(2 + 2 + 2));
}

TEST_F(WaitTest, WithSlowKubectlTheLastLookStillFitsInTheBudget) {
  const std::string stuck = Listing({{"grafana", "Degraded", "Synced"}, {"loki", "Progressing", "OutOfSync"}});
  auto answer = [&](const Argv& argv) -> std::optional<std::string> {
    if (argv == kListing) return stuck;
    if (argv == kDetails) {
      return R"({"items":[{"metadata":{"name":"grafana"},"status":{"health":{"message":"Deployment grafana has no ready pod"}}},)"
             R"({"metadata":{"name":"loki"},"status":{"operationState":{"phase":"Running","message":"waiting for healthy state of apps/Deployment/loki"}}}]})";
    }
    return std::nullopt;  // no estimate finds anything
  };
  struct Case {
    Duration perCall;
    Duration budget;  // not a multiple of the listing interval
    bool detailsFit;
  };
  for (const auto& c : std::vector<Case>{{milliseconds(800), seconds(47), true}, {milliseconds(2500), seconds(101), false}}) {
    auto clock = std::make_shared<FakeClock>();
    auto tools = std::make_shared<SlowTools>(clock, c.perCall, c.budget, answer);
    auto io = platform::term::IOStreams::ForTest();
    Manager manager(tools, io, clock, GracePeriod);
    Error err = manager.WaitForApplications(Background(), Config(), c.budget);
    EXPECT_LE(clock->elapsed(), c.budget);
    ASSERT_FALSE(tools->calls().empty());
    const auto& last = tools->calls().back();
    EXPECT_EQ(last.argv, kDetails);
    EXPECT_EQ(last.cut, !c.detailsFit);
    // The listing before it ran whole, inside the budget.
    const auto& listing = tools->calls()[tools->calls().size() - 2];
    EXPECT_EQ(listing.argv, kListing);
    EXPECT_FALSE(listing.cut);
    if (c.detailsFit) {
      EXPECT_EQ(err.Message(),
                "timeout waiting for ArgoCD applications after 47s\n"
                "  - grafana (health: Degraded, sync: Synced): Deployment grafana has no ready pod\n"
                "  - loki (health: Progressing, sync: OutOfSync): waiting for healthy state of apps/Deployment/loki");
    } else {
      // Argo CD's messages were cut off: the applications are named all the same.
      EXPECT_EQ(err.Message(),
                "timeout waiting for ArgoCD applications after 1m41s\n"
                "  - grafana (health: Degraded, sync: Synced)\n"
                "  - loki (health: Progressing, sync: OutOfSync)");
    }
  }
}

TEST_F(WaitTest, AListingThatKeepsFailingEndsTheWaitWithKubectlsMessage) {
  const std::string refused = "The connection to the server 127.0.0.1:6550 was refused - did you specify the right host or port?\n";
  auto clock = std::make_shared<FakeClock>();
  auto tools = std::make_shared<SlowTools>(
      clock, milliseconds(800), std::nullopt, [](const Argv&) -> std::optional<std::string> { return std::nullopt; },
      refused);
  auto io = platform::term::IOStreams::ForTest();
  Manager manager(tools, io, clock, GracePeriod);
  Error err = manager.WaitForApplications(Background(), Config(false, false));

  const auto* failed = platform::errors::As<ListingFailedError>(err);
  ASSERT_NE(failed, nullptr) << err.Message();
  // Grace 30s, the seven estimates 5.6s, then a minute of failing listings.
  Duration firstListing = seconds(30) + milliseconds(7 * 800);
  EXPECT_GE(clock->elapsed(), firstListing + seconds(60));
  EXPECT_LT(clock->elapsed(), firstListing + seconds(63));
  EXPECT_EQ(err.Message(),
            "cannot list ArgoCD applications: kubectl failed every time for 1m0s: The connection to the server "
            "127.0.0.1:6550 was refused - did you specify the right host or port?\n"
            "  Check:\n"
            "  - is the cluster's API server reachable? kubectl cluster-info\n"
            "  - may you list Argo CD applications? kubectl auth can-i list applications.argoproj.io -n argocd\n"
            "  - is Argo CD's Application CRD installed? kubectl get crd applications.argoproj.io");
  EXPECT_THAT(io->OutText(), EndsWith("\nERROR: Cannot list ArgoCD applications\n"));

  // Failures between good listings are retried for as long as the wait lasts.
  clock = std::make_shared<FakeClock>();
  int listings = 0;
  tools = std::make_shared<SlowTools>(clock, milliseconds(800), std::nullopt,
                                      [&](const Argv& argv) -> std::optional<std::string> {
                                        if (argv != kListing || ++listings % 2 == 0) return std::nullopt;
                                        return Listing({{"a", "Progressing", "Synced"}});
                                      });
  Manager flaky(tools, platform::term::IOStreams::ForTest(), clock, GracePeriod);
  err = flaky.WaitForApplications(Background(), Config(), seconds(181));
  ASSERT_NE(platform::errors::As<WaitTimeoutError>(err), nullptr) << err.Message();
  EXPECT_THAT(err.Message(), HasSubstr("\n  - a (health: Progressing, sync: Synced)"));
  EXPECT_GT(listings, 60);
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
            "timeout waiting for ArgoCD applications after 8s\n  - b (health: Missing, sync: OutOfSync)"},
           {std::nullopt, seconds(3), notReady,
            "timeout waiting for ArgoCD applications after 3s\n  - b (health: Missing, sync: OutOfSync)"},
           {seconds(9), hours(2), ready, ""},
           {Duration::zero(), hours(2), "",
            "timeout waiting for ArgoCD applications after 0s\n  - no ArgoCD application was listed in namespace argocd"},
       }) {
    auto [ctx, cancel] = platform::context::WithTimeout(Background(), c.deadline);
    exec_->Expect(kListing).Stdout(c.listing);
    if (c.listing == notReady) exec_->Expect(kDetails).Stdout("{}");
    if (c.listing == ready) exec_->Expect(kPlan).Fails(1);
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
  // One look whose listing fails says so.
  exec_->Expect(kListing).Fails(1, "error: You must be logged in to the server (Unauthorized)\n");
  EXPECT_EQ(manager_.WaitForApplications(Background(), Config(), seconds(5)).Message(),
            "timeout waiting for ArgoCD applications after 5s\n"
            "  - no ArgoCD application was listed in namespace argocd\n"
            "  - the last listing failed: error: You must be logged in to the server (Unauthorized)");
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
  EXPECT_EQ(io_->OutText(),
            "Installing ArgoCD applications...\n"
            "Installing ArgoCD applications...\n"
            "INFO: ArgoCD: 0/1 applications ready (2s); waiting for a\n");
}

TEST_F(WaitTest, OnATerminalTheSpinnerCarriesTheCountAndEndsInAFinalState) {
  const std::string half = Listing({{"a", "Healthy", "Synced"}, {"b", "Progressing", "Synced"}});
  const std::string done = Listing({{"a", "Healthy", "Synced"}, {"b", "Healthy", "Synced"}});
  struct Case {
    std::string term;
    std::string last;  // the second listing
    std::optional<Duration> budget;
  };
  for (const auto& c : std::vector<Case>{{"xterm-256color", done, std::nullopt},
                                         {"xterm-256color", half, seconds(39)},
                                         {"dumb", done, std::nullopt}}) {
    auto io = platform::term::IOStreams::ForTest();
    io->SetStdoutTTY(true);
    io->SetDumbTerminal(c.term == "dumb");
    Manager manager(exec_, io, clock_, GracePeriod);
    ExpectNoEstimate();
    exec_->Expect(kListing).Stdout(half);
    exec_->Expect(kListing).Stdout(c.last);
    if (c.last == done) {
      exec_->Expect(kPlan).Fails(1);
    } else {
      exec_->Expect(kListing).Stdout(half);  // the last look
      exec_->Expect(kDetails).Stdout("{}");
    }
    Error err = c.budget ? manager.WaitForApplications(Background(), Config(false, false), *c.budget)
                         : manager.WaitForApplications(Background(), Config(false, false));
    const std::string out = io->OutText();
    if (c.term == "dumb") {
      EXPECT_FALSE(err);
      // Lines only: no control sequence on a terminal that cannot take one.
      EXPECT_EQ(out,
                "Installing ArgoCD applications...\n"
                "INFO: ArgoCD: 1/2 applications ready (2s); waiting for b\n"
                "SUCCESS: All ArgoCD applications installed\n");
    } else {
      EXPECT_THAT(out, HasSubstr(" Installing ArgoCD applications... 1/2 applications ready ("));
      EXPECT_THAT(out, Not(HasSubstr("INFO: ArgoCD:")));
      // The animation is cleared and the final line is the last thing written.
      EXPECT_THAT(out, EndsWith(c.budget ? "\r\x1b[2KERROR: Timeout after 39s\n"
                                         : "\r\x1b[2KSUCCESS: All ArgoCD applications installed\n"));
    }
    exec_->Verify();
  }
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
    Manager manager(exec_, io, clock_, GracePeriod);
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
  Manager manager(exec_, quiet, clock_, GracePeriod);
  exec_->Expect(kListing).Fails(1);
  EXPECT_TRUE(manager.parseApplications(Background(), false).empty());
  EXPECT_EQ(quiet->OutText(), "");
}

TEST(WaitTimeoutErrorText, NamesEveryApplicationThatIsNotReady) {
  std::vector<PendingApplication> pending;
  for (int i = 0; i < 12; ++i) pending.push_back({"app" + std::to_string(i) + " (health: Missing, sync: OutOfSync)", ""});
  pending.push_back({"late (not created yet)", ""});
  WaitTimeoutError err(std::chrono::minutes(30), pending, true, true);
  err.Unlisted = 2;
  std::string text = err.Message();
  EXPECT_THAT(text, StartsWith("timeout waiting for ArgoCD applications after 30m0s\n"
                               "  - app0 (health: Missing, sync: OutOfSync)\n"));
  EXPECT_THAT(text, HasSubstr("\n  - app11 (health: Missing, sync: OutOfSync)\n  - late (not created yet)\n"
                              "  - 2 more expected applications were never listed"));
}

}  // namespace
}  // namespace tarnwick::chart::providers::argocd
