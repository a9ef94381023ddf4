/*
 * Drives the Skaffold development workflow end to end against fakes: choose a service, pick a
 * cluster or context, reinstall the charts with autoSync off, find the namespace, then run
 * Skaffold with retries. The fixture builds a temporary tree and hands its fakes to a Service
 * through Make(), and the tests script those fakes beforehand and read their records afterwards.
 * Reinstall timing rests on a manual clock, which the fake reinstaller moves from inside its own
 * call. Some tests call runSkaffoldDev or determineNamespace directly to leave out the earlier
 * steps.
 */
#include "internal/dev/services/scaffold/service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <latch>

#include "support/scripted_prompter.h"
#include "internal/shared/errors/handler.h"
#include "platform/sys/fs.h"
#include "support/fake_clock.h"
#include "support/fake_executor.h"
#include "support/fake_interrupts.h"
#include "support/manual_clock.h"
#include "support/source_dir.h"

namespace tarnwick::dev::services::scaffold {
namespace {

namespace fs = std::filesystem;
using cluster::models::ClusterInfo;
using platform::context::Background;
using platform::prompt::ScriptedPrompter;
using tarnwick::testing::FakeClock;
using tarnwick::testing::FakeExecutor;
using tarnwick::testing::FakeInterrupts;
using tarnwick::testing::ManualClock;
using Argv = std::vector<std::string>;

// Makes kubectl print one "namespace name" line per item. The raw string keeps \n as two
// characters, so that kubectl expands it and not the C++ compiler.
const std::string kSearchTemplate =
    R"(jsonpath={range .items[*]}{.metadata.namespace}{" "}{.metadata.name}{"\n"}{end})";

// Answers its questions at once (unless behaviour says otherwise) and
// finishes as behaviour says.
class FakeReinstaller : public providers::chart::ChartReinstaller {
 public:
  using Request = providers::chart::ReinstallRequest;
  std::function<Error(const Context&, const Request&)> behaviour = [](const Context&, const Request& request) {
    request.questionsAnswered();
    return Error();
  };
  // Atomic because the reinstall runs on a thread other than the workflow's: one test below sees
  // the workflow return while this call is still blocked.
  std::atomic<int> calls{0};
  std::atomic<bool> returned{false};
  // Plain fields, unlike the two above, so tests read them only once the workflow has come back
  // from a finished reinstall.
  cluster::target::Target where;
  Request last;
  Error ReinstallCharts(const Context& ctx, const Request& request) override {
    ++calls;
    where = request.where;
    last = request;
    Error err = behaviour(ctx, request);
    // Set after behaviour ends, so a false value means that the reinstall was started but is still
    // working, or was not called.
    returned = true;
    return err;
  }
};

// Records each Skaffold attempt and answers with the scripted results
// (success once they are used up).
struct FakeSkaffold {
  std::vector<platform::process::Options> runs;
  // Used up from the front, one per attempt: a single "exit status 1" makes the first attempt fail
  // and the second succeed.
  std::vector<Error> results;
  std::function<void()> during;  // runs inside each attempt
  std::vector<int> signals;      // passed on to a running attempt
  bool stoppedByContext = false; // an attempt ended because its context did
  // The lambdas hold this object's address, so it must outlive the runner. Changes to results or
  // during made after Make() still take effect, because they are read at the time of each attempt.
  SkaffoldRunner Runner() {
    SkaffoldRunner runner;
    runner.run = [this](const Context& ctx, const platform::process::Options& options) {
      // Recorded before anything can end the attempt, so cancelled attempts count in runs too.
      runs.push_back(options);
      if (during) during();
      // Looked at after during, which may have fired a signal that cancels the context.
      // Cancellation wins over the scripted results and leaves them unused.
      if (Error err = ctx.Err()) {
        stoppedByContext = true;
        return err;
      }
      if (results.empty()) return Error();
      Error err = results.front();
      results.erase(results.begin());
      return err;
    };
    runner.signal = [this](int sig) { signals.push_back(sig); };
    return runner;
  }
};

// The bare name is what k3d lists; the workflow turns dev into the kubectl context k3d-dev. The
// status shows up in the verbose listing as "dev (1/1)".
ClusterInfo Cluster(const std::string& name) {
  ClusterInfo info;
  info.Name = name;
  info.Status = "1/1";
  return info;
}

class SkaffoldWorkflow : public ::testing::Test {
 protected:
  // The working directory and shop are siblings under the temporary root, which is why the service
  // is found as ../shop/cart/skaffold.yaml. A failed assertion here keeps the test body from
  // running.
  void SetUp() override {
    ASSERT_FALSE(platform::sys::TempDirectory::Create(platform::sys::TempDir(), "skaffold-flow-", dir_));
    fs::create_directories(Work());
    Skaffold("shop/cart/skaffold.yaml");
  }
  std::string Work() const { return dir_.path() + "/work"; }
  // The path is relative to the temporary root, not to Work().
  void Skaffold(const std::string& rel) {
    fs::create_directories(fs::path(dir_.path() + "/" + rel).parent_path());
    std::ofstream(dir_.path() + "/" + rel) << "apiVersion: skaffold/v4beta11\n";
  }

  // Copies the fixture's current pointers, so a test that replaces io_ or interrupts_ must do so
  // before calling this. Passing a clock overrides the shared clock_ for tests that steer the
  // reinstall budget.
  std::unique_ptr<Service> Make(bool verbose = false, std::shared_ptr<platform::clock::Clock> clock = nullptr) {
    Collaborators c;
    c.executor = exec_;
    c.kubectlProvider = std::make_shared<providers::kubectl::Provider>(exec_, false, io_);
    // Reads listError_ and clusters_ on each call, so a test can change them after the service is
    // built. A set error takes precedence over the list.
    c.listClusters = [this]() -> std::expected<std::vector<ClusterInfo>, Error> {
      if (listError_) return std::unexpected(listError_);
      return clusters_;
    };
    c.reinstaller = reinstaller_;
    c.io = io_;
    c.prompter = prompter_;
    c.clock = clock ? clock : clock_;
    c.interrupts = interrupts_;
    c.runSkaffold = skaffold_.Runner();
    c.workDir = Work();
    return std::make_unique<Service>(c, verbose);
  }
  // The read's result is dropped, so a test about the file being absent asks Exists() instead.
  std::string Values() const {
    std::string text;
    platform::sys::ReadFile(Work() + "/helm-values.yaml", text);
    return text;
  }
  // Searches everything written to the current io_. Tests that run the workflow repeatedly swap in
  // new streams first, or lines from an earlier run would match.
  bool Has(const std::string& text) const { return io_->OutText().find(text) != std::string::npos; }

  platform::sys::TempDirectory dir_;
  std::shared_ptr<FakeExecutor> exec_ = std::make_shared<FakeExecutor>();
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
  // A problem with the script is recorded as a test failure and does not abort the test.
  std::shared_ptr<ScriptedPrompter> prompter_ =
      std::make_shared<ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
  // Pauses under 5s pass at once; the budget and the stop grace wait for
  // the test (or the reinstall) to move the time.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(std::chrono::seconds(5));
  std::shared_ptr<FakeInterrupts> interrupts_ = std::make_shared<FakeInterrupts>();
  std::shared_ptr<FakeReinstaller> reinstaller_ = std::make_shared<FakeReinstaller>();
  FakeSkaffold skaffold_;
  std::vector<ClusterInfo> clusters_ = {Cluster("dev")};
  Error listError_;
};

// The full path with its defaults: the cluster comes from the argument and the namespace from the
// flag, so the executor needs no scripted kubectl calls.
TEST_F(SkaffoldWorkflow, ReinstallsWithAutoSyncOffThenRunsSkaffoldInTheServiceDirectory) {
  prompter_->ExpectSelect("Which service would you like to use").ChooseItem("cart");
  ScaffoldFlags flags;
  flags.Namespace = "shop";
  EXPECT_FALSE(Make()->RunScaffoldWorkflow(Background(), {"dev"}, flags));

  EXPECT_EQ(reinstaller_->calls.load(), 1);
  EXPECT_EQ(reinstaller_->where.Context, "k3d-dev");
  EXPECT_EQ(reinstaller_->where.K3dCluster, "dev");
  // Written to the working directory although no values file existed there before.
  EXPECT_EQ(Values(), "global:\n    autoSync: false\n");
  ASSERT_EQ(skaffold_.runs.size(), 1u);
  EXPECT_EQ(skaffold_.runs[0].program, "skaffold");
  EXPECT_EQ(skaffold_.runs[0].args, (Argv{"dev", "--kube-context", "k3d-dev", "--cache-artifacts=false", "-n", "shop"}));
  // Both sides are made canonical because the temporary directory may itself be reached through a
  // symbolic link.
  EXPECT_EQ(fs::canonical(skaffold_.runs[0].dir), fs::canonical(dir_.path() + "/shop/cart"));
  // The selection is shown as a relative path, but the runner gets an absolute directory.
  EXPECT_TRUE(skaffold_.runs[0].dir.starts_with('/'));
  // Compares the whole output, so a changed order or an extra line fails as well as a changed
  // word.
  EXPECT_EQ(io_->OutText(),
            "SUCCESS: \U0001F3AF Found 1 skaffold configuration file(s)\n\n"
            "INFO: Using skaffold configuration: ../shop/cart/skaffold.yaml\n"
            "WARNING: Tarnwick chart needs to be reinstalled to disable autoSync for Skaffold usage...\n"
            "SUCCESS: ArgoCD Applications reinstalled\n"
            "\n"
            "INFO: Running Skaffold commands (service: cart, namespace: shop)...\n"
            "WARNING: If you encounter issues after Skaffold command: delete and rebootstrap the cluster\n"
            "INFO: Skaffold development session completed\n");
  // The last pause on record is a 100 ms one, not the 3 s pause that goes before a retry.
  EXPECT_EQ(clock_->sleeps().back(), std::chrono::milliseconds(100));
}

// The reinstaller is still called in a dry run, so that it can print its own plan, while the
// values file and Skaffold itself are held back and replaced by "Would" lines.
TEST_F(SkaffoldWorkflow, ADryRunShowsThePlanAndChangesNothing) {
  exec_->SetDryRun();
  std::ofstream(Work() + "/helm-values.yaml") << "global:\n    autoSync: true\n";
  prompter_->ExpectSelect("Which service would you like to use").ChooseItem("cart");
  ScaffoldFlags flags;
  flags.Namespace = "shop";
  EXPECT_FALSE(Make()->RunScaffoldWorkflow(Background(), {"dev"}, flags));
  EXPECT_EQ(Values(), "global:\n    autoSync: true\n") << "the user's values file is left alone";
  EXPECT_EQ(reinstaller_->calls.load(), 1) << "the reinstall is asked for its own plan";
  EXPECT_TRUE(skaffold_.runs.empty());
  EXPECT_TRUE(Has("Would write: " + Work() + "/helm-values.yaml (global.autoSync: false)\n")) << io_->OutText();
  EXPECT_TRUE(Has("Would run: skaffold dev --kube-context k3d-dev --cache-artifacts=false -n shop (in ")) << io_->OutText();
}

TEST_F(SkaffoldWorkflow, SkippingTheBootstrapSwitchesTheContextAndSearchesTheNamespace) {
  // The current context k3d-qa differs from the target k3d-dev, so a use-context call follows.
  // When the two are equal, as in the three-failures test, no switch is scripted.
  exec_->Expect({"kubectl", "config", "current-context"}).Stdout("k3d-qa\n");
  exec_->Expect({"kubectl", "config", "use-context", "k3d-dev"});
  // The second output line, "shop cart", matches the chosen service, and its first word becomes
  // the -n shop argument checked below.
  exec_->Expect({"kubectl", "--context", "k3d-dev", "get", "deployment", "--all-namespaces", "-o", kSearchTemplate})
      .Stdout("default web\nshop cart\n");
  prompter_->ExpectSelect().ChooseItem("cart");
  ScaffoldFlags flags;
  flags.SkipBootstrap = true;
  EXPECT_FALSE(Make()->RunScaffoldWorkflow(Background(), {"dev"}, flags));
  EXPECT_EQ(reinstaller_->calls.load(), 0);
  EXPECT_FALSE(platform::sys::Exists(Work() + "/helm-values.yaml")) << "no values file is written";
  ASSERT_EQ(skaffold_.runs.size(), 1u);
  EXPECT_EQ(skaffold_.runs[0].args, (Argv{"dev", "--kube-context", "k3d-dev", "--cache-artifacts=false", "-n", "shop"}));
  EXPECT_TRUE(Has("INFO: Skipping chart install for cluster 'dev' (--skip-bootstrap flag provided)\n"));
  EXPECT_TRUE(Has("INFO: Switched kubectl's current context from 'k3d-qa' to 'k3d-dev'\n"));
}

TEST_F(SkaffoldWorkflow, ANamedContextIsNeitherListedNorMadeCurrent) {
  // No k3d listing, no context switch: every call names the context instead.
  listError_ = platform::errors::New("k3d must not be asked");
  exec_->Expect({"kubectl", "--context", "shared", "get", "deployment", "--all-namespaces", "-o", kSearchTemplate})
      .Stdout("shop cart\n");
  prompter_->ExpectSelect().ChooseItem("cart");
  ScaffoldFlags flags;
  flags.SkipBootstrap = true;
  flags.KubeContext = "shared";
  EXPECT_FALSE(Make()->RunScaffoldWorkflow(Background(), {}, flags));
  ASSERT_EQ(skaffold_.runs.size(), 1u);
  EXPECT_EQ(skaffold_.runs[0].args, (Argv{"dev", "--kube-context", "shared", "--cache-artifacts=false", "-n", "shop"}));
  EXPECT_TRUE(Has("INFO: Skipping chart install for cluster 'shared' (--skip-bootstrap flag provided)\n"));

  // The reinstall is asked for the named context too.
  prompter_->ExpectSelect().ChooseItem("cart");
  // This run gives the namespace by flag, so no second kubectl search has to be scripted.
  flags.SkipBootstrap = false;
  flags.Namespace = "shop";
  EXPECT_FALSE(Make()->RunScaffoldWorkflow(Background(), {}, flags));
  EXPECT_EQ(reinstaller_->where.Context, "shared");
  EXPECT_EQ(reinstaller_->where.From, cluster::target::Origin::NamedContext);
  // Entry 1 is the second run, and argument 2 is the value that follows "dev --kube-context".
  EXPECT_EQ(skaffold_.runs.at(1).args.at(2), "shared");
}

// Three ways to fail before Skaffold starts, run one after the other. The first two come back
// marked as reported because their message is already on the screen.
TEST_F(SkaffoldWorkflow, NoSkaffoldFileOrNoClusterIsShownAndComesBackReported) {
  fs::remove_all(dir_.path() + "/shop");
  Error noFile = Make()->RunScaffoldWorkflow(Background(), {}, {});
  EXPECT_TRUE(tarnwick::shared::errors::IsReported(noFile));
  EXPECT_TRUE(platform::errors::Is(noFile, ui::ErrNoSkaffoldFiles()));

  // Puts back the file removed above, so that the workflow gets past the service menu and reaches
  // the cluster step.
  Skaffold("shop/cart/skaffold.yaml");
  clusters_.clear();
  io_ = platform::term::IOStreams::ForTest();
  prompter_->ExpectSelect().ChooseItem("cart");
  {
    // Verbose mode is what prints the "Found 0 clusters" line checked after this block.
    Error noCluster = Make(true)->RunScaffoldWorkflow(Background(), {}, {});
    EXPECT_TRUE(tarnwick::shared::errors::IsReported(noCluster));
    EXPECT_EQ(noCluster.Message(), "no clusters found");
  }
  EXPECT_TRUE(Has("INFO: Found 0 clusters\n"));
  EXPECT_TRUE(
      io_->OutText().ends_with("ERROR: No clusters found. Create a cluster first with: tarnwick cluster create\n"));

  // A listing that failed is not "no clusters": its error comes back.
  listError_ = platform::errors::New("failed to list clusters: k3d exploded");
  io_ = platform::term::IOStreams::ForTest();
  prompter_->ExpectSelect().ChooseItem("cart");
  Error err = Make(true)->RunScaffoldWorkflow(Background(), {}, {});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "failed to list clusters: k3d exploded");
  EXPECT_FALSE(Has("No clusters found"));
  EXPECT_EQ(reinstaller_->calls.load(), 0);
  EXPECT_TRUE(skaffold_.runs.empty());
}

// The menus come in a fixed order, service first and then cluster. Choosing staging gives the
// context k3d-staging, and verbose mode adds "--verbosity info" at the end of Skaffold's
// arguments.
TEST_F(SkaffoldWorkflow, WithoutAnArgumentTheClusterIsChosenFromAMenu) {
  clusters_ = {Cluster("dev"), Cluster("staging")};
  prompter_->ExpectSelect("Which service would you like to use").ChooseItem("cart");
  prompter_->ExpectSelect("Select cluster for scaffold").ChooseItem("staging");
  ScaffoldFlags flags;
  flags.Namespace = "shop";
  auto service = Make(true);
  EXPECT_FALSE(service->RunScaffoldWorkflow(Background(), {}, flags));
  EXPECT_TRUE(Has("INFO: Found 2 clusters\nINFO:   - dev (1/1)\nINFO:   - staging (1/1)\n"));
  EXPECT_EQ(skaffold_.runs.at(0).args,
            (Argv{"dev", "--kube-context", "k3d-staging", "--cache-artifacts=false", "-n", "shop", "--verbosity", "info"}));
}

TEST_F(SkaffoldWorkflow, AReinstallTheUserDeclinedOrThatFailedIsAnErrorAndSkaffoldDoesNotStart) {
  prompter_->ExpectSelect().ChooseItem("cart");
  reinstaller_->behaviour = [](const Context&, const auto&) {
    // Returned without calling questionsAnswered(), as when the user says no at a prompt. This
    // error is turned into a plain cancellation message, while the helm failure below keeps its
    // text behind two prefixes.
    return platform::errors::New("installation cancelled by user");
  };
  EXPECT_EQ(Make()->RunScaffoldWorkflow(Background(), {"dev"}, {}).Message(), "chart installation cancelled");
  EXPECT_TRUE(skaffold_.runs.empty());

  prompter_->ExpectSelect().ChooseItem("cart");
  reinstaller_->behaviour = [](const Context&, const auto& request) {
    request.questionsAnswered();
    return platform::errors::New("helm upgrade failed");
  };
  EXPECT_EQ(Make()->RunScaffoldWorkflow(Background(), {"dev"}, {}).Message(),
            "chart install failed: chart installation failed: helm upgrade failed");
  EXPECT_TRUE(skaffold_.runs.empty());

  prompter_->ExpectSelect().ChooseItem("cart");
  ScaffoldFlags bad;
  // The reinstaller is still set to fail with the helm error, so the different message shows that
  // the missing values file stopped the workflow first.
  bad.HelmValuesFile = dir_.path() + "/missing.yaml";
  EXPECT_EQ(Make()->RunScaffoldWorkflow(Background(), {"dev"}, bad).Message(),
            "chart install failed: failed to create development helm values: helm values file not found: " +
                dir_.path() + "/missing.yaml");
}

TEST_F(SkaffoldWorkflow, AReinstallThatFinishesInTimeIsNotCutOff) {
  // The budget's sleep blocks until the test moves the clock, which it never
  // does: the result is first, whatever the threads' order.
  auto clock = std::make_shared<ManualClock>(std::chrono::seconds(5));
  prompter_->ExpectSelect().ChooseItem("cart");
  ScaffoldFlags flags;
  flags.Namespace = "shop";
  // The reinstaller keeps its default behaviour, which answers and returns at once. The 150 s
  // budget is above the clock's 5 s limit, so its sleep cannot end by itself and win.
  EXPECT_FALSE(Make(false, clock)->RunScaffoldWorkflow(Background(), {"dev"}, flags));
  EXPECT_TRUE(Has("SUCCESS: ArgoCD Applications reinstalled\n"));
  EXPECT_EQ(skaffold_.runs.size(), 1u);
}

// The user may take as long as they like over the reinstall's questions:
// the budget starts once the last is answered.
TEST_F(SkaffoldWorkflow, TheReinstallBudgetStartsOnceTheQuestionsAreAnswered) {
  auto clock = std::make_shared<ManualClock>(std::chrono::seconds(5));
  // The order inside is the test: ten minutes go by, four times the 2m30s budget, before
  // questionsAnswered() is called, and no sleep may be on record yet. Only after that call does a
  // sleeper appear, and the context must still be live.
  reinstaller_->behaviour = [&](const Context& ctx, const auto& request) {
    clock->Advance(std::chrono::minutes(10));  // a slow answer
    EXPECT_TRUE(clock->sleeps().empty()) << "the budget runs while the user answers";
    request.questionsAnswered();
    clock->AwaitSleepers(1);  // now the budget runs
    EXPECT_FALSE(ctx.Err());
    return Error();
  };
  prompter_->ExpectSelect().ChooseItem("cart");
  ScaffoldFlags flags;
  flags.Namespace = "shop";
  auto service = Make(false, clock);
  EXPECT_FALSE(service->RunScaffoldWorkflow(Background(), {"dev"}, flags));
  // The first sleep asked for is the budget itself, 150 s or 2m30s, in full and not reduced by the
  // ten minutes already gone.
  EXPECT_EQ(clock->sleeps().front(), std::chrono::seconds(150));
  EXPECT_TRUE(Has("SUCCESS: ArgoCD Applications reinstalled\n"));
  EXPECT_EQ(skaffold_.runs.size(), 1u);
}

// An installation over its budget is stopped, and Skaffold does not start on
// charts whose Argo CD may still sync: the command fails saying how to give
// the reinstall more time.
TEST_F(SkaffoldWorkflow, AReinstallOverItsBudgetIsStoppedAndSkaffoldDoesNotStart) {
  // Pairs one way of calling the command with the retry command that the error must suggest. The
  // suggestion repeats the arguments and flags given, then adds a longer --reinstall-timeout.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    ScaffoldFlags flags;
    std::string retry;
  };
  ScaffoldFlags named;
  named.KubeContext = "shared";
  named.Service = "cart";
  named.DeploymentMode = "oss-tenant";
  named.NonInteractive = true;
  for (const auto& c : std::vector<Case>{
           {"cluster", {"dev"}, {}, "tarnwick dev skaffold dev --reinstall-timeout 5m0s"},
           {"context and flags",
            {},
            named,
            "tarnwick dev skaffold --context shared --service cart --deployment-mode=oss-tenant --non-interactive "
            "--reinstall-timeout 5m0s"},
       }) {
    // Each case needs a new clock, since time moved forward in one case would carry over into the
    // next.
    auto clock = std::make_shared<ManualClock>(std::chrono::seconds(5));
    // The reinstaller is shared by both cases, so a true value left by the first would hide a
    // reinstall still running in the second.
    reinstaller_->returned = false;
    reinstaller_->behaviour = [&](const Context& ctx, const auto& request) {
      request.questionsAnswered();
      // Waits until the budget's sleep is registered before moving the time. Advancing earlier
      // could be missed by a sleep that starts later, and the budget would then not run out.
      clock->AwaitSleepers(1);                     // the budget is running
      clock->Advance(std::chrono::seconds(150));   // ... and now spent
      // Returns once the workflow cancels the context, which lets the reinstall end within the
      // stop grace.
      ctx.WaitFor(std::chrono::hours(1));          // works on until stopped
      return platform::errors::New("chart installation cancelled: context canceled");
    };
    io_ = platform::term::IOStreams::ForTest();
    // A service named by flag skips the menu, so a scripted answer would be left over in the
    // second case.
    if (c.flags.Service.empty()) prompter_->ExpectSelect().ChooseItem("cart");
    Error err = Make(false, clock)->RunScaffoldWorkflow(Background(), c.args, c.flags);
    ASSERT_TRUE(err) << c.name;
    // The workflow must not come back with its timeout error until the cancelled reinstall has
    // really ended.
    EXPECT_TRUE(reinstaller_->returned.load()) << c.name << ": the reinstall still runs";
    EXPECT_EQ(err.Message(),
              "chart reinstall did not finish within 2m30s and was stopped; Skaffold was not started, since Argo CD "
              "may still sync over what it deploys. Give the reinstall more time: " +
                  c.retry)
        << c.name;
    EXPECT_TRUE(skaffold_.runs.empty()) << c.name;
    EXPECT_FALSE(Has("ArgoCD Applications reinstalled")) << c.name;
  }
  // The reinstall was asked as the flags say.
  EXPECT_EQ(reinstaller_->last.deploymentMode, "oss-tenant");
  EXPECT_TRUE(reinstaller_->last.nonInteractive);
}

TEST_F(SkaffoldWorkflow, AReinstallThatWillNotStopKeepsSkaffoldFromStarting) {
  // The limit of 11 s sits between the two waits: the 10 s stop grace passes at once, while the
  // 150 s budget still blocks until the clock is advanced.
  auto clock = std::make_shared<ManualClock>(std::chrono::seconds(11));  // the stop grace passes at once
  auto release = std::make_shared<std::latch>(1);
  // Captures shared pointers by value because this call outlasts the workflow and may still be
  // running when the test's own variables go away.
  reinstaller_->behaviour = [clock, release](const Context&, const auto& request) {
    request.questionsAnswered();
    clock->AwaitSleepers(1);
    clock->Advance(std::chrono::seconds(150));
    release->wait();  // ignores its context
    return Error();
  };
  prompter_->ExpectSelect().ChooseItem("cart");
  Error err = Make(false, clock)->RunScaffoldWorkflow(Background(), {"dev"}, {});
  // Has to come after the workflow returns: opening the latch sooner would let the reinstall
  // finish within the grace. Without it the blocked thread would not end.
  release->count_down();
  EXPECT_EQ(err.Message(), "chart reinstall did not stop within 10s after its 2m30s budget; Skaffold was not started");
  EXPECT_TRUE(skaffold_.runs.empty());
}

TEST_F(SkaffoldWorkflow, AFailedAttemptIsRetriedAfterAPause) {
  skaffold_.results = {platform::errors::New("exit status 1")};
  // Given by hand as service name, configuration file and directory, since calling runSkaffoldDev
  // directly bypasses the menu.
  ServiceSelection selection{"cart", "../shop/cart/skaffold.yaml", "../shop/cart"};
  ScaffoldFlags flags;
  flags.Namespace = "shop";
  EXPECT_FALSE(Make()->runSkaffoldDev(Background(), selection, flags));
  EXPECT_EQ(skaffold_.runs.size(), 2u);
  EXPECT_EQ(io_->OutText(),
            "\n"
            "INFO: Running Skaffold commands (service: cart, namespace: shop)...\n"
            "WARNING: Skaffold attempt 1 failed: exit status 1\n"
            "WARNING: Skaffold attempt 2/3 (retrying after error)...\n"
            "WARNING: If you encounter issues after Skaffold command: delete and rebootstrap the cluster\n"
            "INFO: Skaffold development session completed\n");
  // One failure gives exactly one pause of 3 s, which is under the clock's 5 s limit and so takes
  // no real time.
  EXPECT_EQ(clock_->sleeps(), std::vector<ManualClock::Duration>{std::chrono::seconds(3)});
}

TEST_F(SkaffoldWorkflow, ThreeFailuresAreReportedAndFailTheWorkflow) {
  // Three errors match the limit of three attempts, and the final message carries the last one,
  // exit status 3.
  skaffold_.results = {platform::errors::New("exit status 1"), platform::errors::New("exit status 2"),
                       platform::errors::New("exit status 3")};
  prompter_->ExpectSelect().ChooseItem("cart");
  ScaffoldFlags flags;
  flags.Namespace = "shop";
  flags.SkipBootstrap = true;
  exec_->Expect({"kubectl", "config", "current-context"}).Stdout("k3d-dev\n");
  auto service = Make();
  Error err = service->RunScaffoldWorkflow(Background(), {"dev"}, flags);
  // This error type tells the caller that the failure is already printed, so it need not be shown
  // again.
  EXPECT_TRUE(err.Is<shared::errors::AlreadyHandledError>()) << "the ERROR line said it: " << err.Message();
  EXPECT_EQ(err.Message(), "skaffold failed after 3 attempts: exit status 3");
  EXPECT_EQ(skaffold_.runs.size(), 3u);
  EXPECT_TRUE(io_->OutText().ends_with("ERROR: Skaffold failed after 3 attempts: exit status 3\n"));
  EXPECT_FALSE(Has("session completed"));
  EXPECT_FALSE(service->IsRunning());
}

TEST_F(SkaffoldWorkflow, TerminationOrHangUpStopsSkaffoldAndEndsTheCommandAsCancelled) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    // Assigned in place, so the object keeps its address and Make() below builds a runner bound to
    // the reset state.
    skaffold_ = FakeSkaffold();
    interrupts_ = std::make_shared<FakeInterrupts>();
    // This failure would normally cause a retry. Here the cancelled context ends the attempt
    // first, so it is not consumed.
    skaffold_.results = {platform::errors::New("exit status 1")};
    auto service = Make();
    skaffold_.during = [&] { EXPECT_TRUE(interrupts_->Fire(sig)); };
    ServiceSelection selection{"cart", "../shop/cart/skaffold.yaml", "../shop/cart"};
    ScaffoldFlags flags;
    flags.Namespace = "shop";
    Error err = service->runSkaffoldDev(Background(), selection, flags);
    EXPECT_TRUE(platform::errors::Is(err, platform::context::Canceled())) << err.Message();
    EXPECT_EQ(err.Message(), "skaffold stopped (" + platform::process::SignalName(sig) + "): context canceled");
    EXPECT_TRUE(skaffold_.stoppedByContext) << "Skaffold's run was stopped, not left running";
    // Both signals stop Skaffold through its context. Only the interrupt in the next test goes
    // through the runner's signal hook.
    EXPECT_TRUE(skaffold_.signals.empty());
    EXPECT_EQ(skaffold_.runs.size(), 1u) << "no retry";
    // The claim on signals must be given back when the run ends, however it ended.
    EXPECT_EQ(interrupts_->LiveClaims(), 0);
  }
}

// After Ctrl-C the attempt's own exit status 130 is neither reported as a failure nor retried, and
// the command ends in success. The termination signals above return a cancelled error instead.
TEST_F(SkaffoldWorkflow, AnAttemptTheUserStoppedIsNotRetried) {
  skaffold_.results = {platform::errors::New("exit status 130")};
  auto service = Make();
  skaffold_.during = [&] {
    EXPECT_TRUE(service->IsRunning());
    EXPECT_TRUE(interrupts_->Fire(SIGINT)) << "the interrupt is claimed while Skaffold runs";
  };
  ServiceSelection selection{"cart", "../shop/cart/skaffold.yaml", "../shop/cart"};
  ScaffoldFlags flags;
  flags.Namespace = "shop";
  EXPECT_FALSE(service->runSkaffoldDev(Background(), selection, flags));
  EXPECT_EQ(skaffold_.runs.size(), 1u);
  EXPECT_EQ(skaffold_.signals, std::vector<int>{SIGINT}) << "Ctrl-C is passed on to Skaffold";
  EXPECT_TRUE(Has("INFO: Received interrupt signal, stopping Skaffold...\n"));
  EXPECT_FALSE(Has("attempt 1 failed"));
  EXPECT_EQ(interrupts_->LiveClaims(), 0);
}

TEST_F(SkaffoldWorkflow, TheNamespaceFlagWinsOverTheSearch) {
  auto service = Make();
  ScaffoldFlags flags;
  flags.Namespace = "mine";
  // No kubectl call is scripted at this point, because the flag settles the namespace without a
  // search.
  EXPECT_EQ(service->determineNamespace(Background(), "cart", flags).value(), "mine");

  // The search tries deployments, then statefulsets, then pods. All three answer with no output
  // here, so the result falls back to "default". No --context is passed, since no cluster was
  // chosen beforehand.
  exec_->Expect({"kubectl", "get", "deployment", "--all-namespaces", "-o", kSearchTemplate});
  exec_->Expect({"kubectl", "get", "statefulset", "--all-namespaces", "-o", kSearchTemplate});
  exec_->Expect({"kubectl", "get", "pod", "--all-namespaces", "-o", kSearchTemplate});
  EXPECT_EQ(service->determineNamespace(Background(), "cart", {}).value(), "default");
}

// Starts a real process through the terminal runner. The tests/fakes directory is put first in
// PATH so that the skaffold found there runs in place of an installed one.
TEST_F(SkaffoldWorkflow, TheRealRunnerStartsSkaffoldInTheDirectoryWithTheTerminal) {
  platform::sys::TempDirectory state;
  ASSERT_FALSE(platform::sys::TempDirectory::Create(platform::sys::TempDir(), "fake-state-", state));
  // Scripts the exit codes one per line: the first attempt fails with 1 and is retried, the second
  // ends with 0.
  std::ofstream(state.path() + "/skaffold-exits") << "1\n0\n";
  // The variable may be unset, and building a std::string from a null pointer is undefined
  // behaviour, hence the empty fallback.
  const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (tarnwick::testing::SourceDir() + "/tests/fakes:" + oldPath).c_str(), 1);
  ::setenv("FAKE_STATE", state.path().c_str(), 1);

  // Filled in without Make(), which would install the recording fake as runner. The reinstaller
  // and prompter stay unset because runSkaffoldDev is called directly.
  Collaborators c;
  c.executor = exec_;
  c.io = io_;
  c.clock = clock_;
  c.interrupts = interrupts_;
  c.workDir = Work();
  c.runSkaffold = TerminalSkaffoldRunner();
  Service service(c, false);
  ServiceSelection selection{"cart", "../shop/cart/skaffold.yaml", "../shop/cart"};
  ScaffoldFlags flags;
  flags.Namespace = "shop";
  Error err = service.runSkaffoldDev(Background(), selection, flags);
  ::setenv("PATH", oldPath.c_str(), 1);
  ::unsetenv("FAKE_STATE");

  // Checked after the environment is put back, so a failure here cannot leave the changed PATH to
  // later tests.
  EXPECT_FALSE(err);
  std::string calls, dirs;
  platform::sys::ReadFile(state.path() + "/calls.log", calls);
  platform::sys::ReadFile(state.path() + "/skaffold-dirs", dirs);
  // Both attempts use the same arguments. There is no --kube-context because no cluster was
  // selected for this service object.
  EXPECT_EQ(calls, "skaffold dev --cache-artifacts=false -n shop\nskaffold dev --cache-artifacts=false -n shop\n");
  const std::string cart = fs::canonical(dir_.path() + "/shop/cart").string();
  EXPECT_EQ(dirs, cart + "\n" + cart + "\n");
  EXPECT_TRUE(Has("WARNING: Skaffold attempt 1 failed: exit status 1\n"));
}

}  // namespace
}  // namespace tarnwick::dev::services::scaffold
