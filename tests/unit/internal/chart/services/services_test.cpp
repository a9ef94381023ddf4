// The Argo CD and app-of-apps services over the real Helm manager,
// repository and application wait, with a strict fake executor underneath
// and a fake clock; and the installation time budget that bounds them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/chart/services/appofapps.h"
#include "internal/chart/services/argocd.h"
#include "internal/chart/services/budget.h"
#include "internal/chart/utils/errors/chart_errors.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/errors/retry.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "support/fake_clock.h"
#include "support/fake_executor.h"
#include "support/scoped_env.h"

namespace tarnwick::chart::services {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using ::testing::Not;
using platform::context::Background;
using std::chrono::minutes;
using std::chrono::seconds;
using tarnwick::testing::FakeClock;
using tarnwick::testing::FakeExecutor;
using tarnwick::testing::ScopedTmpDir;
using utils::errors::ChartError;
using Argv = std::vector<std::string>;
namespace sys = platform::sys;

const Argv kRepoAdd = {"helm", "repo", "add", "argo", "https://argoproj.github.io/argo-helm"};
const Argv kRepoUpdate = {"helm", "repo", "update"};

// Puts the program name in front of the arguments, because the listing helper used below supplies
// only what follows kubectl.
Argv Kubectl(const std::vector<std::string>& args) {
  Argv argv = {"kubectl"};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Fixture in which only the command execution, the clock, the home directory and the streams are
// replaced. Each test first tells exec_ which command lines to expect, then calls a service. Since
// the executor is strict, a test that scripts no command also states that none may run.
class ServicesTest : public ::testing::Test {
 protected:
  // The home directory lies inside tmp_, which is why the cleanup checks below expect exactly one
  // remaining entry named "home".
  void SetUp() override { ASSERT_FALSE(sys::MakeDirs(home_, 0755)); }

  // The values file gets a generated name, so its argument is matched by pattern while the other
  // arguments must match exactly.
  Argv ArgoUpgrade() const {
    return {"helm",   "upgrade",   "--install", "argo-cd", "argo/argo-cd", "--version=8.2.7", "--namespace", "argocd",
            "--create-namespace", "--wait", "--timeout", "5m", "-f",
            FakeExecutor::Glob(tmp_.path() + "/argocd-values-*.yaml")};
  }
  // The "--" ends git's options, so an address that starts with a dash cannot be read as one. The
  // destination has to stay last, because ExpectClone takes it from the end of the arguments.
  Argv Clone(const std::string& branch, const std::string& repo = "https://github.com/org/charts.git") const {
    return {"git",    "clone", "--depth", "1", "--single-branch", "--no-tags", "--branch", branch, "--", repo,
            FakeExecutor::Glob(tmp_.path() + "/tarnwick-chart-*")};
  }
  // The chart path may be a Glob pattern for a real clone or plain text for a dry run. The
  // optional "--dry-run" goes last, and further arguments such as the certificate pairs are
  // appended by the caller.
  Argv AppUpgrade(const std::string& chartPath, bool dryRun = false) const {
    Argv argv = {"helm",   "upgrade",   "--install", "app-of-apps", chartPath, "--namespace", "argocd",
                 "--wait", "--timeout", "60m",       "-f",          "./helm-values.yaml"};
    if (dryRun) argv.push_back("--dry-run");
    return argv;
  }
  // A clone that creates the chart where git would, and notes where.
  FakeExecutor::Expectation& ExpectClone(const std::string& branch) {
    return exec_->Expect(Clone(branch)).Do([this](const shared::executor::ExecuteOptions& options) {
      // The last argument is the actual directory chosen for this clone, while the expectation
      // knows only its pattern. Keeping it lets a test check the printed path and compare the
      // directories of two attempts.
      cloned_.push_back(options.Args.back());
      ASSERT_FALSE(sys::MakeDirs(options.Args.back() + "/manifests/app-of-apps", 0755));
    });
  }
  ChartInstallConfig Config() {
    ChartInstallConfig config;
    config.ClusterName = "dev";
    config.Silent = true;
    config.NonInteractive = true;
    // The record is shared by pointer, not copied. A test can change record_ before the call, and
    // what Install writes into the record can be read from record_ afterwards.
    config.AppOfApps = record_;
    return config;
  }
  // Builds a new service on each call over the same executor, streams and clock. Without an
  // argument the budget is null; the test of an exhausted budget passes its own.
  std::shared_ptr<ArgoCD> NewArgo(std::shared_ptr<const InstallationBudget> budget = nullptr) {
    return NewArgoCD(helm_, resolver_, exec_, io_, clock_, std::move(budget));
  }

  // The order of these members matters, as they are initialised from top to bottom. home_ needs
  // tmp_, helm_ and repo_ need exec_ and io_, and appOfApps_ needs helm_, repo_, resolver_ and
  // io_. Moving one above what it uses would read an object that does not exist yet.
  ScopedTmpDir tmp_{"chart-services-test-"};
  std::string home_ = tmp_.path() + "/home";
  std::shared_ptr<FakeExecutor> exec_ = std::make_shared<FakeExecutor>();
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<providers::helm::HelmManager> helm_ = providers::helm::NewHelmManager(exec_, io_);
  std::shared_ptr<providers::git::Repository> repo_ = providers::git::NewRepository(exec_, io_);
  // The lambda captures the fixture and returns home_ when called, so the resolver must not be
  // used after the fixture is gone.
  utils::config::PathResolver resolver_{[this] { return home_; }, [] { return std::string("/work"); }};
  std::shared_ptr<models::AppOfAppsConfig> record_ = [] {
    auto record = models::NewAppOfAppsConfig();
    record->GitHubRepo = "https://github.com/org/charts.git";
    // The branch is cleared so that tests can see the service fill in its own default; tests about
    // a particular branch set it themselves.
    record->GitHubBranch = "";
    return record;
  }();
  AppOfApps appOfApps_{helm_, repo_, resolver_, io_};
  std::vector<std::string> cloned_;
};

TEST_F(ServicesTest, ArgoCDInstallReportsSuccessOrANonRecoverableChartError) {
  exec_->Expect(kRepoAdd);
  exec_->Expect(kRepoUpdate);
  exec_->Expect(ArgoUpgrade());
  EXPECT_FALSE(NewArgo()->Install(Background(), Config()));
  EXPECT_EQ(io_->OutText(), "INFO: Installing ArgoCD...\nSUCCESS: ArgoCD installed\n");

  exec_->Expect(kRepoAdd);
  exec_->Expect(kRepoUpdate);
  // Only the upgrade fails here; both repository commands succeed first, so the error must name
  // the installation and not the repository setup.
  exec_->Expect(ArgoUpgrade()).Fails(1, "Error: timed out waiting for the condition");
  Error err = NewArgo()->Install(Background(), Config());
  const auto* chart = err.Get<ChartError>();
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->Operation, "installation");
  EXPECT_EQ(chart->Component, "ArgoCD");
  EXPECT_FALSE(chart->IsRecoverable());
  EXPECT_THAT(err.Message(), StartsWith("chart installation failed for ArgoCD on cluster dev: failed to install "
                                        "ArgoCD: command failed: helm upgrade --install argo-cd"));
  // The message has to end with the exit status, so helm's own error line may not trail behind it.
  EXPECT_THAT(err.Message(), ::testing::EndsWith("(exit code: 1): exit status 1"));

  exec_->Expect({"helm", "list", "-q", "-n", "argocd", "-f", "argo-cd"}).Stdout("argo-cd\n");
  EXPECT_EQ(NewArgo()->IsInstalled(Background()).value(), true);
  // No output is scripted for this command, so the expected name cannot have been read from helm's
  // reply.
  exec_->Expect({"helm", "status", "argo-cd", "-n", "argocd", "--output", "json"});
  EXPECT_EQ(NewArgo()->GetStatus(Background()).value().Name, "argo-cd");
}

// Two ways for the wait to end early: a cancelled context leaves the error recoverable with a
// delay of 60 seconds, while a used up budget makes it final, since another attempt would have no
// time left.
TEST_F(ServicesTest, AWaitFailureIsRecoverableUnlessItSpentTheCallersTime) {
  auto [ctx, cancel] = platform::context::WithCancel(Background());
  // The first sleep cancels the context, so the wait ends without real time passing and after a
  // single listing.
  clock_->OnSleep([c = cancel](auto) { c(); });
  // An empty list must not count as finished. If it did, the wait would return before its first
  // sleep and the cancellation would never happen.
  exec_->Expect(Kubectl(providers::argocd::RecordListingArgs())).Stdout(R"({"items":[]})");
  Error interrupted = NewArgo()->WaitForApplications(ctx, Config());
  // Removes the cancelling callback before the clock is used again, so the second half ends
  // through its budget and not through this context.
  clock_->OnSleep(nullptr);
  ASSERT_TRUE(interrupted.Is<ChartError>());
  EXPECT_TRUE(interrupted.Get<ChartError>()->IsRecoverable());
  EXPECT_EQ(interrupted.Get<ChartError>()->GetRetryAfter(), seconds(60));
  EXPECT_EQ(interrupted.Message(),
            "chart waiting failed for ArgoCD applications on cluster dev: operation cancelled: context canceled");

  // The budget runs on the same fake clock as the wait. The one application stays in Progressing,
  // so the 5 seconds run out, and the message must list it with its last known health and sync
  // state.
  auto budget = NewInstallationBudget(clock_, seconds(5));
  exec_->Expect(Kubectl(providers::argocd::RecordListingArgs()))
      .Stdout(R"({"items":[{"metadata":{"name":"a"},"status":{"health":{"status":"Progressing"},"sync":{"status":"Synced"}}}]})");
  Error spent = NewArgo(budget)->WaitForApplications(Background(), Config());
  ASSERT_TRUE(spent.Is<ChartError>());
  EXPECT_FALSE(spent.Get<ChartError>()->IsRecoverable());
  EXPECT_TRUE(SpentWaitingTime(spent));
  EXPECT_EQ(spent.Message(),
            "chart waiting failed for ArgoCD applications on cluster dev: timeout waiting for ArgoCD applications "
            "after 5s\n  - a (health: Progressing, sync: Synced)\n"
            "  Next: 'tarnwick status' shows the applications as they are now; the installation waits longer with "
            "--wait-timeout (for example --wait-timeout 90m)");
}

TEST_F(ServicesTest, AppOfAppsClonesInstallsFromTheCloneAndRemovesIt) {
  // With both files of the pair present, the upgrade must carry a --set-file argument for each.
  // The tests that leave the home directory empty expect the command without them.
  ASSERT_FALSE(sys::MakeDirs(home_ + "/.config/tarnwick/certs", 0755));
  ASSERT_FALSE(sys::WriteFileAtomic(home_ + "/.config/tarnwick/certs/localhost.pem", "c", 0644));
  ASSERT_FALSE(sys::WriteFileAtomic(home_ + "/.config/tarnwick/certs/localhost-key.pem", "k", 0600));
  auto config = Config();
  config.Verbose = true;

  ExpectClone("main");
  // The clone's directory is not known until the command runs, so the chart path below it is
  // matched by pattern too.
  Argv upgrade = AppUpgrade(FakeExecutor::Glob(tmp_.path() + "/tarnwick-chart-*/manifests/app-of-apps"));
  upgrade.insert(upgrade.end(), {"--set-file",
                                 "deployment.oss.ingress.localhost.tls.cert=" + home_ +
                                     "/.config/tarnwick/certs/localhost.pem",
                                 "--set-file",
                                 "deployment.oss.ingress.localhost.tls.key=" + home_ +
                                     "/.config/tarnwick/certs/localhost-key.pem"});
  exec_->Expect(upgrade);
  EXPECT_FALSE(appOfApps_.Install(Background(), config));

  // The branch default lands in the shared record; chart path and values
  // file stay as configured.
  EXPECT_EQ(record_->GitHubBranch, "main");
  EXPECT_EQ(record_->ChartPath, "manifests/app-of-apps");
  EXPECT_EQ(record_->ValuesFile, "");
  // Guards the cloned_[0] below: without a recorded clone that access would be out of range.
  ASSERT_EQ(cloned_.size(), 1u);
  EXPECT_EQ(io_->OutText(), "INFO: Using branch 'main'...\n"
                            "INFO:    Chart path: " + cloned_[0] + "/manifests/app-of-apps\n"
                            "INFO:    Values file: ./helm-values.yaml\n");
  // The clone has to be gone once Install returns, leaving only the home directory.
  EXPECT_TRUE(tmp_.Entries() == std::vector<std::string>{"home"});
}

TEST_F(ServicesTest, EveryAttemptClonesAgainAndAFailedHelmStepStillRemovesTheClone) {
  record_->GitHubBranch = "release";
  for (int attempt = 0; attempt < 2; ++attempt) {
    ExpectClone("release");
    // Helm fails after the clone has succeeded, so a directory exists at this point and the
    // cleanup on the error path is really exercised.
    exec_->Expect(AppUpgrade(FakeExecutor::Glob(tmp_.path() + "/tarnwick-chart-*/manifests/app-of-apps")))
        .Fails(1, "Error: INSTALLATION FAILED: rendered manifests contain a resource that already exists");
    Error err = appOfApps_.Install(Background(), Config());
    ASSERT_TRUE(err.Is<ChartError>());
    EXPECT_EQ(err.Get<ChartError>()->Component, "app-of-apps");
    EXPECT_FALSE(err.Get<ChartError>()->IsRecoverable());
    EXPECT_THAT(err.Message(), StartsWith("chart installation failed for app-of-apps on cluster dev: failed to install "
                                          "app-of-apps: "));
    EXPECT_THAT(err.Message(), ::testing::EndsWith("(exit code: 1): exit status 1"));
    EXPECT_TRUE(tmp_.Entries() == std::vector<std::string>{"home"});
  }
  ASSERT_EQ(cloned_.size(), 2u);
  // Different directories show that the second attempt did not go back to the first clone, which
  // had already been removed.
  EXPECT_NE(cloned_[0], cloned_[1]);
}

// Each case lets git exit with the same code, 128, so the text on stderr alone has to decide the
// outcome. A missing branch gets its own error type, an unknown repository or refused login is
// final, and an unresolved host may be tried again after 10 seconds.
TEST_F(ServicesTest, CloneFailuresAreClassifiedByGitsOwnError) {
  enum class Kind { MissingBranch, Permanent, Retried };
  struct Case {
    std::string stderrText;
    Kind kind;
  };
  for (const auto& c : std::vector<Case>{
           {"fatal: Remote branch nope not found in upstream origin\n", Kind::MissingBranch},
           {"fatal: repository 'https://github.com/org/charts.git/' does not exist\n", Kind::Permanent},
           {"fatal: Authentication failed for 'https://github.com/org/charts.git/'\n", Kind::Permanent},
           {"fatal: unable to access 'https://github.com/org/charts.git/': Could not resolve host: github.com\n",
            Kind::Retried},
       }) {
    record_->GitHubBranch = "nope";
    // Uses Clone and not ExpectClone, as a failed clone leaves no chart behind. No helm command is
    // scripted, so Install must stop here.
    exec_->Expect(Clone("nope")).Fails(128, c.stderrText);
    Error err = appOfApps_.Install(Background(), Config());
    if (c.kind == Kind::MissingBranch) {
      ASSERT_TRUE(err.Is<shared::errors::BranchNotFoundError>()) << err.Message();
      EXPECT_EQ(err.Get<shared::errors::BranchNotFoundError>()->Branch, "nope");
    } else {
      ASSERT_TRUE(err.Is<ChartError>()) << err.Message();
      EXPECT_EQ(err.Get<ChartError>()->Operation, "clone");
      EXPECT_EQ(err.Get<ChartError>()->Component, "Git repository");
      // Waiting cannot bring a repository or credentials back: no retry.
      EXPECT_EQ(err.Get<ChartError>()->IsRecoverable(), c.kind == Kind::Retried) << c.stderrText;
      if (c.kind == Kind::Retried) {
        EXPECT_EQ(err.Get<ChartError>()->GetRetryAfter(), seconds(10));
      } else {
        EXPECT_THAT(err.Message(), HasSubstr("check the address (--github-repo)"));
      }
      // git's words travel beside the message, once.
      const auto* failure = platform::errors::As<shared::executor::ToolFailure>(err);
      // The tool's failure must still be reachable through the wrapping chart error; it holds
      // git's stderr, which the message itself leaves out.
      ASSERT_NE(failure, nullptr) << err.Message();
      EXPECT_THAT(failure->Stderr, HasSubstr("fatal: "));
      EXPECT_THAT(err.Message(), Not(HasSubstr("fatal: ")));
    }
    EXPECT_TRUE(tmp_.Entries() == std::vector<std::string>{"home"});
  }
}

TEST_F(ServicesTest, MissingRecordOrRepositoryIsAValidationError) {
  auto config = Config();
  // Resets the pointer in this local config only. record_ still holds the record, which the second
  // half of the test needs.
  config.AppOfApps.reset();
  Error err = appOfApps_.Install(Background(), config);
  ASSERT_TRUE(err.Is<utils::errors::ValidationError>());
  EXPECT_EQ(err.Message(), "validation failed for field 'app-of-apps': configuration is required (value: 'nil')");
  EXPECT_FALSE(err.Get<utils::errors::ValidationError>()->IsRecoverable());

  // This clears the field in the shared record, so the next Config() delivers a record without an
  // address. The reported value is then 'empty', where a missing record gave 'nil'.
  record_->GitHubRepo.clear();
  err = appOfApps_.Install(Background(), Config());
  EXPECT_EQ(err.Message(),
            "validation failed for field 'GitHubRepo': GitHub repository URL is required for app-of-apps installation "
            "(value: 'empty')");
}

TEST_F(ServicesTest, DryRunClonesNothingAndAsksHelmForADryRun) {
  // The address carries a credential in front of the host. The printed command below must show the
  // address without it.
  record_->GitHubRepo = "https://s3cr3t@github.com/org/charts.git";
  auto config = Config();
  config.DryRun = true;
  // The asterisk is literal here and not a Glob: a dry run makes no directory, so both the helm
  // argument and the printed git command show this placeholder text as it stands.
  const std::string placeholder = tmp_.path() + "/tarnwick-chart-*";
  exec_->Expect(AppUpgrade(placeholder + "/manifests/app-of-apps", true));
  EXPECT_FALSE(appOfApps_.Install(Background(), config));
  EXPECT_EQ(io_->OutText(),
            "INFO: Using branch 'main'...\n"
            "Would run: git clone --depth 1 --single-branch --no-tags --branch main -- "
            "https://github.com/org/charts.git " + placeholder + "\n");
}

TEST_F(ServicesTest, StatusAndPresenceOfTheAppOfAppsRelease) {
  // Helm answers with some other release, so presence must depend on the listed name and not
  // merely on there being output. The namespace comes from the caller and is not fixed to argocd.
  exec_->Expect({"helm", "list", "-q", "-n", "apps", "-f", "app-of-apps"}).Stdout("other\n");
  EXPECT_EQ(appOfApps_.IsInstalled(Background(), "apps").value(), false);
  exec_->Expect({"helm", "status", "app-of-apps", "-n", "apps", "--output", "json"}).Fails(1);
  EXPECT_THAT(appOfApps_.GetStatus(Background(), "apps").error().Message(), StartsWith("failed to get chart status"));
}

}  // namespace
}  // namespace tarnwick::chart::services
