/*
 * Drives the Manager's wait on a fake clock to success, timeout, cancellation or a listing error.
 * A test scripts the kubectl and helm answers in the order they are asked for: the first listing,
 * the estimates if that listing is not complete, a listing every two seconds, and the plan once a
 * listing looks complete. Answers from FakeExecutor take no time, while SlowTools moves the clock
 * on with each call. The elapsed time therefore tells how many rounds ran and whether the grace
 * period was spent.
 */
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

// Built from the reader's own arguments, so these tests follow a change of them, while the
// estimates below are spelled out word for word.
const Argv kListing = Kubectl(RecordListingArgs());
const Argv kEstimate1 = {"kubectl", "-n", "argocd", "get", "applications.argoproj.io", "app-of-apps", "-o",
                         "jsonpath={.status.resources[?(@.kind=='Application')].name}"};
const Argv kEstimate2 = {"kubectl", "-n", "argocd", "get", "applications.argoproj.io", "app-of-apps", "-o",
                         "jsonpath={.spec.source}"};
const Argv kEstimate3 = {"kubectl", "-n", "argocd", "get", "applications.argoproj.io", "app-of-apps", "-o",
                         R"(jsonpath={range .status.resources[*]}{.kind}{":"}{.name}{"\n"}{end})"};
// The fourth estimate takes two commands: this one finds the server pod, and Estimate4b runs the
// argocd client inside it.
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

// Silent by default, so no spinner is drawn; tests about the shown progress pass false for silent,
// and the estimate test passes true for verbose to get its debug lines.
utils::types::ChartInstallConfig Config(bool verbose = false, bool silent = true) {
  utils::types::ChartInstallConfig config;
  config.ClusterName = "dev";
  config.Verbose = verbose;
  config.Silent = silent;
  return config;
}

// One application of a JSON listing: name, health, sync ("" leaves the
// field out), and Argo CD's health message.
struct App {
  std::string name;
  std::string health;
  std::string sync;
  std::string message = "";
  bool deleting = false;
};

// Builds the JSON by hand without escaping, so names and messages must not hold quotes or
// backslashes. The status and health objects are written even when empty: `{"b", "", ""}` gives
// `"health":{}` and no sync, which reads as not reconciled yet.
std::string Listing(const std::vector<App>& apps) {
  std::string out = R"({"apiVersion":"v1","kind":"List","items":[)";
  for (std::size_t i = 0; i < apps.size(); ++i) {
    const App& a = apps[i];
    if (i) out += ",";
    out += R"({"metadata":{"name":")" + a.name + "\"";
    if (a.deleting) out += R"(,"deletionTimestamp":"2026-12-18T03:00:00Z")";
    out += R"(},"status":{)";
    std::string health;
    if (!a.health.empty()) health += R"("status":")" + a.health + "\"";
    if (!a.message.empty()) health += std::string(health.empty() ? "" : ",") + R"("message":")" + a.message + "\"";
    out += R"("health":{)" + health + "}";
    if (!a.sync.empty()) out += R"(,"sync":{"status":")" + a.sync + "\"}";
    out += "}}";
  }
  return out + "]}";
}

// The INFO progress lines in out.
std::vector<std::string> ProgressLines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while ((pos = out.find("INFO: ArgoCD: ", pos)) != std::string::npos) {
    // Without a closing newline end is npos: substr then takes the rest, and the next find,
    // starting from npos, ends the loop.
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
  // One record per call, in the clock's elapsed time; cut marks a call that was stopped at the
  // cutoff.
  struct Call {
    Argv argv;
    Duration started;
    Duration ended;
    bool cut;
  };
  // The cutoff is passed in because ExecuteWithOptions does not look at the Context it is given.
  // With nullopt no call is stopped.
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
    // A call may end exactly at the cutoff: with 3 s per call and a cutoff of 35 s, one started at
    // 32 s completes, and one started at 33 s is cut after 2 s.
    if (cutoff_ && started + perCall_ > *cutoff_) {
      // A call begun after the cutoff would give a negative step; max keeps the clock from running
      // backwards.
      clock_->Advance(std::max(Duration::zero(), *cutoff_ - started));
      calls_.push_back({argv, started, clock_->elapsed(), true});
      result.ExitCode = -1;
      // %w keeps DeadlineExceeded in the error chain, so a cut call can be told from a tool that
      // failed by itself with exit code 1.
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
    // Estimate4b is not in the list: without a pod name from kEstimate4a it is not run.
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
  // Declared last, because members are initialised in order and the manager takes the three above.
  Manager manager_{exec_, io_, clock_, GracePeriod};
};

TEST_F(WaitTest, DryRunReturnsAtOnceWithoutOutputOrCommands) {
  auto config = Config();
  config.DryRun = true;
  EXPECT_FALSE(manager_.WaitForApplications(Background(), config));
  EXPECT_EQ(io_->OutText(), "");
  EXPECT_EQ(Elapsed(), Duration::zero());
}

// A context cancelled before the wait starts gets its own wording; a cancel during the wait is
// reported as `operation cancelled`.
TEST_F(WaitTest, AlreadyCancelledContextIsReported) {
  auto [ctx, cancel] = platform::context::WithCancel(Background());
  cancel();
  EXPECT_EQ(manager_.WaitForApplications(ctx, Config()).Message(), "operation already cancelled: context canceled");
}

TEST_F(WaitTest, ApplicationsReadyAlreadyEndTheWaitAtOnceWithoutTheGrace) {
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}, {"b", "Healthy", "Synced"}}));
  // A complete listing is checked against the plan before the wait ends: both planned names are
  // listed here, so it ends without a sleep.
  exec_->Expect(kPlan).Stdout("a b");
  EXPECT_FALSE(manager_.WaitForApplications(Background(), Config()));
  EXPECT_EQ(Elapsed(), Duration::zero());
  EXPECT_EQ(io_->OutText(), "SUCCESS: All ArgoCD applications installed\n");
}

// The failing estimates leave the expected number open. After the grace, listings come at 2, 4 and
// 6 s; only the last looks complete, so the plan is asked once, and its failure does not hold up
// the success.
TEST_F(WaitTest, NothingListedYetWaitsTheGraceThenListsEveryTwoSecondsUntilReady) {
  exec_->Expect(kListing).Stdout(Listing({}));  // the first look: Argo CD has created nothing yet
  ExpectNoEstimate();
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}, {"b", "", ""}}));
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}, {"b", "Progressing", "Synced"}}));
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}, {"b", "Healthy", "Synced"}}));
  exec_->Expect(kPlan).Fails(1);
  EXPECT_FALSE(manager_.WaitForApplications(Background(), Config()));
  EXPECT_EQ(Elapsed(), GracePeriod + seconds(6));
}

// One application in the first listing shows that Argo CD has begun, so only the 2 s before the
// next listing pass.
TEST_F(WaitTest, ListedButNotReadyAtTheStartSkipsTheGrace) {
  exec_->Expect(kListing).Stdout(Listing({{"a", "Progressing", "Synced"}}));
  ExpectNoEstimate();
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}}));
  exec_->Expect(kPlan).Fails(1);
  EXPECT_FALSE(manager_.WaitForApplications(Background(), Config()));
  EXPECT_EQ(Elapsed(), seconds(2));
}

TEST_F(WaitTest, EveryPlannedApplicationMustBeListedAndReady) {
  exec_->Expect(kListing).Stdout(Listing({}));
  exec_->Expect(kEstimate1).Stdout("a b c");
  // Both listed applications are ready, yet `c` is planned and not listed, so neither of the two
  // listings with this text ends the wait. The next one, 6 s after the grace, has all three.
  const std::string two = Listing({{"a", "Healthy", "Synced"}, {"b", "Healthy", "Synced"}});
  exec_->Expect(kListing).Stdout(two);
  exec_->Expect(kListing).Stdout(two);
  exec_->Expect(kListing).Stdout(
      Listing({{"a", "Healthy", "Synced"}, {"b", "Healthy", "Synced"}, {"c", "Healthy", "Synced"}}));
  exec_->Expect(kPlan).Stdout("a b c");
  EXPECT_FALSE(manager_.WaitForApplications(Background(), Config()));
  EXPECT_EQ(Elapsed(), GracePeriod + seconds(6));
}

TEST_F(WaitTest, AnApplicationBeingDeletedIsNotWaitedForAndIsSaidSo) {
  auto io = platform::term::IOStreams::ForTest();  // not a terminal: lines, no spinner
  Manager manager(exec_, io, clock_, GracePeriod);
  const std::string listing = Listing({{"a", "Healthy", "Synced"}, {"old", "Progressing", "OutOfSync", "", true}});
  exec_->Expect(kListing).Stdout(listing);
  // The first look already has a ready application besides the one going away.
  exec_->Expect(kPlan).Fails(1);
  EXPECT_FALSE(manager.WaitForApplications(Background(), Config(false, false)));
  EXPECT_EQ(io->OutText(), "SUCCESS: All ArgoCD applications installed\n");

  // While waiting, it is said once.
  exec_->Expect(kListing).Stdout(Listing({{"a", "Progressing", "Synced"}, {"old", "", "", "", true}}));
  ExpectNoEstimate();
  ExpectListings(2, Listing({{"a", "Progressing", "Synced"}, {"old", "", "", "", true}}));
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}}));
  exec_->Expect(kPlan).Fails(1);
  auto io2 = platform::term::IOStreams::ForTest();
  Manager waiting(exec_, io2, clock_, GracePeriod);
  EXPECT_FALSE(waiting.WaitForApplications(Background(), Config(false, false)));
  const std::string out = io2->OutText();
  EXPECT_EQ(out.find("INFO: old is being deleted: not waited for\n"), out.rfind("INFO: old is being deleted"));
  // The total is 1 and not 2: the application on its way out is left out of the count.
  EXPECT_THAT(out, HasSubstr("INFO: ArgoCD: 0/1 applications ready ("));
}

TEST_F(WaitTest, DegradedIsNamedWithItsMessageAtOnceAndTheWaitGoesOnUntilItRecovers) {
  auto io = platform::term::IOStreams::ForTest();
  Manager manager(exec_, io, clock_, GracePeriod);
  exec_->Expect(kListing).Stdout(Listing({{"web", "Progressing", "Synced"}}));
  ExpectNoEstimate();
  const std::string degraded = Listing({{"web", "Degraded", "Synced", "Back-off pulling image web:1"}});
  // Three identical listings: the warning belongs to the change to Degraded, so the repeats must
  // add nothing.
  ExpectListings(3, degraded);
  exec_->Expect(kListing).Stdout(Listing({{"web", "Healthy", "Synced"}}));
  exec_->Expect(kPlan).Fails(1);
  EXPECT_FALSE(manager.WaitForApplications(Background(), Config(false, false)));
  const std::string out = io->OutText();
  // Said once, when it turned Degraded, not only at the end.
  EXPECT_THAT(out, HasSubstr("WARNING: web is Degraded: Back-off pulling image web:1\n"));
  EXPECT_EQ(out.find("web is Degraded"), out.rfind("web is Degraded"));
  EXPECT_THAT(out, EndsWith("SUCCESS: All ArgoCD applications installed\n"));
  EXPECT_EQ(ProgressLines(out).size(), 2u);  // 0/1 while waiting, then nothing new until the end
}

// Unreadable output is not retried, unlike a kubectl call that fails: one listing is scripted in
// each round, and the wait is over after it.
TEST_F(WaitTest, AListingThatIsNotAnApplicationListingEndsTheWaitAtOnce) {
  for (const std::string garbage : {"<html>502 Bad Gateway</html>", "", R"({"kind":"Status"})"}) {
    SCOPED_TRACE(garbage);
    exec_->Expect(kListing).Stdout(garbage);
    Error err = manager_.WaitForApplications(Background(), Config());
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.Is<NotAListingError>());
    EXPECT_THAT(err.Message(), StartsWith("kubectl printed output that is not an application listing"));
    exec_->Verify();
  }
  // Also when it turns up while waiting.
  exec_->Expect(kListing).Stdout(Listing({}));
  ExpectNoEstimate();
  exec_->Expect(kListing).Stdout("error: You must be logged in to the server");
  Error err = manager_.WaitForApplications(Background(), Config());
  EXPECT_EQ(err.Message(),
            "kubectl printed output that is not an application listing: \"error: You must be logged in to the server\"");
  // The three rounds above took no time on the shared clock, so this is the grace plus one
  // interval, both from the last wait.
  EXPECT_EQ(Elapsed(), GracePeriod + seconds(2));
}

// The healthy `web` is left out of the message, and the others keep the order of the listing.
// `loki` has neither health nor sync and so gets the text for an application that is not
// reconciled yet.
TEST_F(WaitTest, GivingUpNamesEachApplicationWithItsStateAndReasonOnceWithTheNextSteps) {
  exec_->Expect(kListing).Stdout(Listing({}));
  ExpectNoEstimate();
  const std::string stuck = Listing({{"grafana", "Degraded", "Synced", "Deployment grafana exceeded its progress deadline"},
                                     {"loki", "", ""},
                                     {"tempo", "Missing", "OutOfSync"},
                                     {"web", "Healthy", "Synced"}});
  // A 45 s budget: the grace (30 s) leaves the ten seconds of watching,
  // listings at 32, 34, 36 and 38 s and the last look at 40 s, five seconds
  // before the end.
  ExpectListings(5, stuck);
  Error err = manager_.WaitForApplications(Background(), Config(), seconds(45));
  EXPECT_EQ(err.Message(),
            "timeout waiting for ArgoCD applications after 45s\n"
            "  - grafana (health: Degraded, sync: Synced): Deployment grafana exceeded its progress deadline\n"
            "  - loki (not reconciled by Argo CD yet)\n"
            "  - tempo (health: Missing, sync: OutOfSync)\n"
            "  Next: 'tarnwick status' shows the applications as they are now; the installation waits longer with "
            "--wait-timeout (for example --wait-timeout 90m)");
  EXPECT_EQ(Elapsed(), seconds(40));
  const auto* timeout = platform::errors::As<WaitTimeoutError>(err);
  ASSERT_NE(timeout, nullptr);
  // The 45 s came in as an argument and not from a default, and the error has to say so through
  // this field.
  EXPECT_TRUE(timeout->LimitFromCaller);
}

// Checks that time spent inside kubectl counts against the budget. At 3 s a call, seven failing
// estimates would alone take 21 of the 35 s, so the last look has to start early enough to finish
// before the end.
TEST_F(WaitTest, WithSlowKubectlTheReasonsComeWithTheLastListingInsideTheBudget) {
  // Every call takes 3 s; the budget (35 s) is no multiple of the interval.
  const Duration budget = seconds(35);
  const std::string stuck = Listing({{"oss-worker", "Degraded", "OutOfSync", "Back-off restarting failed container"}});
  // The budget is also the cutoff, so a call running past it fails here as it would under a real
  // deadline.
  auto slow = std::make_shared<SlowTools>(clock_, seconds(3), budget, [&](const Argv& argv) -> std::optional<std::string> {
    if (argv == kListing) return stuck;
    return std::nullopt;  // every estimate fails
  });
  Manager manager(slow, io_, clock_, GracePeriod);
  Error err = manager.WaitForApplications(Background(), Config(), budget);
  EXPECT_THAT(err.Message(), HasSubstr("\n  - oss-worker (health: Degraded, sync: OutOfSync): Back-off restarting "
                                       "failed container\n"));
  EXPECT_THAT(err.Message(), StartsWith("timeout waiting for ArgoCD applications after 35s\n"));
  // No call may run into the deadline, since a listing cut there would bring no reasons for the
  // message.
  for (const auto& call : slow->calls()) EXPECT_FALSE(call.cut) << FakeExecutor::Join(call.argv);
  EXPECT_LE(Elapsed(), budget);
}

TEST_F(WaitTest, AListingThatKeepsFailingEndsTheWaitWithKubectlsMessage) {
  exec_->Expect(kListing).Stdout(Listing({}));
  ExpectNoEstimate();
  // A failed listing is tried again at each interval until the failures span a minute: 31 failures
  // 2 s apart cover 30 x 2 = 60 s from the first to the last.
  for (int i = 0; i < 31; ++i) exec_->Expect(kListing).Fails(1, "The connection to the server was refused");
  Error err = manager_.WaitForApplications(Background(), Config());
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), StartsWith("cannot list ArgoCD applications: kubectl failed every time for 1m0s: The "
                                        "connection to the server was refused\n"));
}

TEST_F(WaitTest, AnInterruptEndsTheWaitAsCancelled) {
  auto [ctx, cancel] = platform::context::WithCancel(Background());
  exec_->Expect(kListing).Stdout(Listing({}));
  // The hook cancels at the first sleep that reaches ten seconds. That lies inside the 30 s grace,
  // so the wait ends before the estimates or a second listing are asked for, and none of them is
  // scripted.
  clock_->OnSleep([&, cancel = cancel](Duration at) {
    if (at >= seconds(10)) cancel();
  });
  Error err = manager_.WaitForApplications(ctx, Config());
  EXPECT_EQ(err.Message(), "operation cancelled: context canceled");
}

TEST_F(WaitTest, OnATerminalTheSpinnerCarriesTheCountAndTheDegradedApplication) {
  auto io = platform::term::IOStreams::ForTest();
  io->SetStdoutTTY(true);
  Manager manager(exec_, io, clock_, GracePeriod);
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}, {"b", "Degraded", "Synced", "no pods"}}));
  ExpectNoEstimate();
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}, {"b", "Degraded", "Synced", "no pods"}}));
  exec_->Expect(kListing).Stdout(Listing({{"a", "Healthy", "Synced"}, {"b", "Healthy", "Synced"}}));
  exec_->Expect(kPlan).Fails(1);
  EXPECT_FALSE(manager.WaitForApplications(Background(), Config(false, false)));
  const std::string out = io->OutText();
  // The spinner text takes the place of the separate lines: the degraded application is named
  // beside the count, and no WARNING line is written.
  EXPECT_THAT(out, HasSubstr("1/2 applications ready - b is Degraded"));
  EXPECT_THAT(out, Not(HasSubstr("WARNING:")));
  EXPECT_THAT(out, EndsWith("SUCCESS: All ArgoCD applications installed\n"));
}

// Each case lists the commands in the order they must be asked, ending with the one that gives the
// number. An estimate that fails, or succeeds without naming an application, passes on to the
// next. The first case stops after one command. In the last one all fail: 0 then means not known,
// and the count is left to the listings.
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
  // The ApplicationSets case counts seven applications for each set, 3 x 7 = 21. In the third case
  // the newline after the pod name has to be stripped, or the command would not match Estimate4b.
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
      // Stdout is set for failing steps too: in the third case the argocd call exits with 1, yet
      // its output is still read and gives 2.
      auto& e = exec_->Expect(step.argv).Stdout(step.out);
      if (step.fail) e.Fails(1);
    }
    EXPECT_EQ(manager.getTotalExpectedApplications(Background(), Config(true)), c.want) << c.debug;
    EXPECT_THAT(io->OutText(), HasSubstr(c.debug));
    // Checked after each case, so a step that was not reached shows up in the case it belongs to
    // and not in a later one.
    exec_->Verify();
  }
}

}  // namespace
}  // namespace tarnwick::chart::providers::argocd
