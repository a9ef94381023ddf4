// The installation workflow from request to result over the real wizard,
// Helm manager, repository, services and application wait, with a strict
// fake executor underneath (every executor the workflow asks for records
// its switches), a fake clock, a scripted prompter and a fake cluster list.

#include "internal/chart/services/chart_service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "internal/chart/providers/argocd/applications.h"
#include "internal/chart/providers/argocd/reader.h"
#include "internal/chart/services/validation.h"
#include "internal/chart/utils/config/settings.h"
#include "internal/chart/utils/errors/chart_errors.h"
#include "internal/shared/errors/handler.h"
#include "support/scripted_prompter.h"
#include "platform/sys/fs.h"
#include "platform/yaml/codec.h"
#include "platform/yaml/path.h"
#include "support/fake_clock.h"
#include "support/fake_executor.h"
#include "support/scoped_env.h"

namespace tarnwick::chart::services {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using platform::context::Background;
using tarnwick::testing::FakeClock;
using tarnwick::testing::FakeExecutor;
using tarnwick::testing::ScopedTmpDir;
using Argv = std::vector<std::string>;
namespace sys = platform::sys;

// The comments and the order of the keys matter: the file Helm gets is rendered anew without the
// comments and with sorted keys, while this one must stay as it is byte for byte. The text also
// ends inside deployment.oss, so a test can append lines indented by four spaces to add further
// keys to that mapping.
const char* const kBaseValues =
    "# the user's own file\n"
    "global:\n"
    "  domain: example.test   # keep me\n"
    "deployment:\n"
    "  oss:\n"
    "    enabled: true\n";

// helm naming the target's context, as every helm call of an installation does.
Argv Helm(const std::string& context, const std::vector<std::string>& args) {
  Argv argv = {"helm", "--kube-context", context};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}
// Built with the context of the default request's cluster: the cluster "dev" is addressed as
// "k3d-dev". The dry run uses these two directly because its helm upgrades carry an extra argument
// that the fixture's helpers do not add.
const Argv kRepoAdd = Helm("k3d-dev", {"repo", "add", "argo", "https://argoproj.github.io/argo-helm"});
const Argv kRepoUpdate = Helm("k3d-dev", {"repo", "update"});
const Argv kFirstEstimate = {"kubectl",      "-n", "argocd", "get", "applications.argoproj.io", "app-of-apps", "-o",
                             "jsonpath={.status.resources[?(@.kind=='Application')].name}"};

// kubectl naming the context, as every kubectl call of an installation does.
Argv Kubectl(const std::vector<std::string>& args, const std::string& context = "k3d-dev") {
  Argv argv = {"kubectl", "--context", context};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

cluster::models::ClusterInfo Cluster(const std::string& name) {
  cluster::models::ClusterInfo info;
  info.Name = name;
  info.Status = "1/1";
  return info;
}

class FakeLister : public utils::types::ClusterLister {
 public:
  // A set err wins over the list, so a test can tell a failed listing from an empty one. The call
  // is counted before either outcome, which lets a count of zero prove that the workflow stopped
  // before it looked for clusters.
  std::expected<std::vector<cluster::models::ClusterInfo>, Error> ListClusters(const Context&) override {
    ++calls;
    if (err) return std::unexpected(err);
    return clusters;
  }
  // "dev" is the cluster the default request names. "staging" gives the tests a second valid
  // choice and a second name for the texts that list what exists.
  std::vector<cluster::models::ClusterInfo> clusters = {Cluster("dev"), Cluster("staging")};
  Error err;
  int calls = 0;
};

// One call as the workflow made it: the command line and the switches of
// the executor it went through.
struct Call {
  std::string line;
  // The switches belong to the executor and are fixed when it is made, so a recorded call shows
  // which kind of executor the workflow chose for that step, not a property of the command line.
  bool dryRun;
  bool verbose;
};

// Passes every call to the strict fake and notes the switches.
class Recording : public shared::executor::CommandExecutor {
 public:
  // The list of calls is held by reference: it must outlive the executor, and tests empty it
  // between cases rather than replace it. The inner fake is shared, so executors with different
  // switches draw on one script.
  Recording(std::shared_ptr<FakeExecutor> inner, bool dryRun, bool verbose, std::vector<Call>& calls)
      : inner_(std::move(inner)), dryRun_(dryRun), verbose_(verbose), calls_(calls) {}
  std::pair<shared::executor::CommandResult, Error> ExecuteWithOptions(
      const Context& ctx, const shared::executor::ExecuteOptions& options) override {
    Argv argv = {options.Command};
    argv.insert(argv.end(), options.Args.begin(), options.Args.end());
    // The call is noted before it is passed on, so it shows up in the list even when the fake
    // answers with a failure. A dry executor forwards as well, which is why dry-run tests still
    // script the calls they expect.
    calls_.push_back({FakeExecutor::Join(argv), dryRun_, verbose_});
    return inner_->ExecuteWithOptions(ctx, options);
  }
  bool DryRun() const override { return dryRun_; }

 private:
  std::shared_ptr<FakeExecutor> inner_;
  bool dryRun_;
  bool verbose_;
  std::vector<Call>& calls_;
};

class WorkflowTest : public ::testing::Test {
 protected:
  // An Error that converts to false means success, hence ASSERT_FALSE around the file operations.
  // The user's values file exists before each test, so tests can check afterwards that the
  // installation left it untouched.
  void SetUp() override {
    ASSERT_FALSE(sys::MakeDirs(home_, 0755));
    ASSERT_FALSE(sys::MakeDirs(work_, 0755));
    ASSERT_FALSE(sys::WriteFileAtomic(basePath(), kBaseValues, 0644));
  }

  std::string basePath() const { return work_ + "/helm-values.yaml"; }
  // The workflow writes the values for Helm here, beside the user's file. Most tests end by
  // checking that it is gone, because it can hold credentials copied from the user's values and
  // must not outlive the run.
  std::string tempPath() const { return work_ + "/helm-values-tmp.yaml"; }
  std::string readBase() const {
    std::string text;
    EXPECT_FALSE(sys::ReadFile(basePath(), text));
    return text;
  }

  // Built anew for each install, so a test that replaces io_ between its cases gets the new
  // streams in the next run. The callbacks capture the fixture and leave their traces in its
  // members, which therefore add up over several installs unless a test clears them.
  Collaborators collaborators() {
    Collaborators c;
    c.io = io_;
    c.prompter = prompter_;
    // Each executor the workflow asks for writes into the same list, so the order of calls is kept
    // even where a dry and a real executor take turns.
    c.executor = [this](bool dryRun, bool verbose) -> std::shared_ptr<shared::executor::CommandExecutor> {
      return std::make_shared<Recording>(exec_, dryRun, verbose, calls_);
    };
    c.clock = clock_;
    c.clusterLister = [this](bool verbose) -> std::shared_ptr<utils::types::ClusterLister> {
      listerVerbose_ = verbose;
      return lister_;
    };
    // Records how the check was called and returns the scripted error, which by default is empty
    // and means that the tools are all there.
    c.checkPrerequisites = [this](const Context&, bool nonInteractive) {
      prerequisites_.push_back(nonInteractive);
      return prerequisitesErr_;
    };
    c.regenerateCertificates = [this](const Context&, const std::string& certDir) {
      ++certificates_;
      certDirs_.push_back(certDir);
    };
    c.workingDirectory = work_;
    // Both directories lie inside the test's temporary directory, so the run does not depend on
    // the home or working directory of whoever starts the tests.
    c.pathResolver = utils::config::PathResolver([this] { return home_; }, [this] { return work_; });
    return c;
  }

  // The base request goes through without a question: a named cluster, a mode and the
  // non-interactive switch. Tests change single fields of it, so a field changed here changes the
  // starting point of most workflow tests.
  InstallationRequest request() const {
    InstallationRequest r;
    r.Args = {"dev"};
    r.GitHubRepo = std::string(utils::config::DefaultOSSRepositoryURL);
    r.GitHubBranch = "main";
    r.DeploymentMode = "oss-tenant";
    r.NonInteractive = true;
    // Short enough that the application wait looks once instead of waiting.
    r.WaitTimeout = std::chrono::seconds(5);
    return r;
  }

  Error install(const InstallationRequest& r, const Context& ctx = Background()) {
    return InstallChartsWithConfigContext(ctx, r, collaborators());
  }

  // kubectl's current context is another one: the run reads it, then
  // switches to the chosen cluster's.
  void expectSwitchTo(const std::string& context) {
    // kubectl ends its answer with a newline, while the message about the switch shows the bare
    // name, so the workflow has to trim it.
    exec_->Expect({"kubectl", "config", "current-context"}).Stdout("k3d-previous\n");
    exec_->Expect({"kubectl", "config", "use-context", context});
  }
  // The calls of a whole installation on "dev" from repo, branch main.
  // The Argo CD calls; the upgrade's expectation comes back for a failure.
  FakeExecutor::Expectation& expectArgoCD(const std::string& context = "k3d-dev") {
    // The two repository calls must succeed for the upgrade to be reached. The upgrade's
    // expectation is returned so that a test can attach a failure to that step alone.
    exec_->Expect(Helm(context, {"repo", "add", "argo", "https://argoproj.github.io/argo-helm"}));
    exec_->Expect(Helm(context, {"repo", "update"}));
    return exec_->Expect(Helm(context, {"upgrade", "--install", "argo-cd", "argo/argo-cd", "--version=8.2.7",
                                        "--namespace", "argocd", "--create-namespace", "--wait", "--timeout", "5m",
                                        "-f", FakeExecutor::Glob(tmp_.path() + "/argocd-values-*.yaml")}));
  }
  // The address is matched exactly, so a credential written into it would break the match. The
  // target directory has a generated name and is matched by pattern.
  FakeExecutor::Expectation& expectClone(const std::string& repo, const std::string& branch = "main") {
    return exec_->Expect({"git", "clone", "--depth", "1", "--single-branch", "--no-tags", "--branch", branch, "--",
                          repo, FakeExecutor::Glob(tmp_.path() + "/tarnwick-chart-*")});
  }
  void expectCloneMakingTheChart(const std::string& repo, const std::string& branch = "main") {
    // No real git runs, so the chart directory that the app-of-apps upgrade points to is made
    // here, in the directory given as the last argument.
    expectClone(repo, branch).Do([](const shared::executor::ExecuteOptions& options) {
      ASSERT_FALSE(sys::MakeDirs(options.Args.back() + "/manifests/app-of-apps", 0755));
    });
  }
  FakeExecutor::Expectation& expectAppOfApps(const std::string& context = "k3d-dev") {
    // The values file is the temporary one, not the user's own. Helm's 60-minute timeout does not
    // follow the request: it is the same whether a test waits five seconds or an hour for the
    // applications.
    return exec_->Expect(Helm(context, {"upgrade", "--install", "app-of-apps",
                                        FakeExecutor::Glob(tmp_.path() + "/tarnwick-chart-*/manifests/app-of-apps"),
                                        "--namespace", "argocd", "--wait", "--timeout", "60m", "-f", tempPath()}));
  }
  void expectAllHealthy(const std::string& context = "k3d-dev") {
    // One application that is both Healthy and Synced is enough to end the wait at the first look.
    // The query for the plan then fails, which must not turn the finished installation into an
    // error.
    exec_->Expect(Kubectl(providers::argocd::RecordListingArgs(), context)).Stdout(R"({"items":[{"metadata":{"name":"grafana"},"status":{"health":{"status":"Healthy"},"sync":{"status":"Synced"}}}]})");
    exec_->Expect(Kubectl(providers::argocd::PlanArgs(), context)).Fails(1);  // no app-of-apps plan yet
  }
  void expectInstallation(const std::string& repo = std::string(utils::config::DefaultOSSRepositoryURL)) {
    expectSwitchTo("k3d-dev");
    expectArgoCD();
    expectCloneMakingTheChart(repo);
    expectAppOfApps();
    expectAllHealthy();
  }

  // Just the command lines, for checks where the switches of the executor do not matter. An empty
  // result means that no external tool was started.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& call : calls_) out.push_back(call.line);
    return out;
  }

  // Must stay the first member: home_ and work_ are computed from its path while the fixture is
  // being built.
  ScopedTmpDir tmp_{"chart-workflow-test-"};
  std::string home_ = tmp_.path() + "/home";
  std::string work_ = tmp_.path() + "/work";
  std::shared_ptr<FakeExecutor> exec_ = std::make_shared<FakeExecutor>();
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  // A question that was not scripted is reported through this callback as a test failure, so a
  // test that scripts no answers also proves that the user was not asked.
  std::shared_ptr<platform::prompt::ScriptedPrompter> prompter_ =
      std::make_shared<platform::prompt::ScriptedPrompter>([](const std::string& p) { ADD_FAILURE() << p; });
  std::shared_ptr<FakeLister> lister_ = std::make_shared<FakeLister>();
  std::vector<Call> calls_;
  std::vector<bool> prerequisites_;
  Error prerequisitesErr_;
  int certificates_ = 0;
  std::vector<std::string> certDirs_;
  bool listerVerbose_ = false;
};

// The plain success path, compared as a whole: the values handed to Helm, the complete output and
// what is left on disk. A new message or a leftover file has to be added here deliberately.
TEST_F(WorkflowTest, NonInteractiveInstallRunsEveryStepOnTheNamedClusterAndLeavesNothingBehind) {
  std::string handedToHelm;
  expectSwitchTo("k3d-dev");
  expectArgoCD();
  expectCloneMakingTheChart(std::string(utils::config::DefaultOSSRepositoryURL));
  // The temporary file exists only while the run lasts, so its content and mode are captured
  // inside the fake upgrade, at the moment Helm would read it.
  expectAppOfApps().Do([&](const shared::executor::ExecuteOptions&) {
    // The values Helm gets: the user's file with the mode applied, owner-only.
    ASSERT_FALSE(sys::ReadFile(tempPath(), handedToHelm));
    struct stat st{};
    ASSERT_EQ(::stat(tempPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  });
  expectAllHealthy();

  ASSERT_FALSE(install(request()));

  // Rendered from the parsed values, hence the sorted keys, the four-space indentation and the
  // missing comments. The mode oss-tenant keeps deployment.oss enabled and writes
  // deployment.saas.enabled as false although the user's file has no saas section.
  EXPECT_EQ(handedToHelm,
            "deployment:\n"
            "    oss:\n"
            "        enabled: true\n"
            "    saas:\n"
            "        enabled: false\n"
            "global:\n"
            "    domain: example.test\n");
  EXPECT_EQ(io_->OutText(),
            "WARNING: Running in non-interactive mode with oss-tenant deployment\n"
            "INFO: Switched kubectl's current context from 'k3d-previous' to 'k3d-dev'\n"
            "WARNING: Skipping certificate regeneration (non-interactive mode)\n"
            "INFO: Installing ArgoCD...\n"
            "SUCCESS: ArgoCD installed\n"
            "INFO: Using branch 'main'...\n"
            "SUCCESS: All ArgoCD applications installed\n"
            "INFO: See the platform at any time with: tarnwick status dev\n");
  // One check, told that it may not ask anything. Certificates stay untouched because the run is
  // non-interactive, as the output above says.
  EXPECT_THAT(prerequisites_, ElementsAre(true));
  EXPECT_EQ(certificates_, 0);
  EXPECT_EQ(readBase(), kBaseValues);
  EXPECT_FALSE(sys::Exists(tempPath()));
  // The log directory is meant to stay. The generated Argo CD values and the clone, both created
  // in this same directory, are gone.
  EXPECT_THAT(tmp_.Entries(), ElementsAre("home", "tarnwick-deployment-logs", "work"));
  // Nothing ran dry or narrated.
  for (const auto& call : calls_) EXPECT_FALSE(call.dryRun || call.verbose) << call.line;
}

// The user's file holds no SaaS password, yet the dry run of saas-shared goes through and prints
// its plan, whereas a non-interactive saas-tenant run ends on that same gap in
// BadRequestsFailBeforeAnyToolRuns.
TEST_F(WorkflowTest, DryRunReadsTheExistingValuesWritesNothingAndOnlyShowsTheChanges) {
  InstallationRequest r = request();
  r.DryRun = true;
  r.Verbose = true;
  r.NonInteractive = false;
  r.DeploymentMode = "saas-shared";  // the plan follows the mode: its repository and values
  // One confirmation and no other question: in a dry run the wizard's configuration choice is
  // skipped, and an unscripted question would fail the test.
  prompter_->ExpectConfirm().Yes();
  expectSwitchTo("k3d-dev");
  exec_->Expect(kRepoAdd);
  exec_->Expect(kRepoUpdate);
  // The extra --dry-run comes last, after the values file. No git call is scripted at all: the
  // clone is only printed, so the chart path given to helm below matches the pattern without a
  // clone having filled it.
  exec_->Expect(Helm("k3d-dev", {"upgrade", "--install", "argo-cd", "argo/argo-cd", "--version=8.2.7", "--namespace",
                                 "argocd", "--create-namespace", "--wait", "--timeout", "5m", "-f",
                                 FakeExecutor::Glob(tmp_.path() + "/argocd-values-*.yaml"), "--dry-run"}));
  exec_->Expect(Helm("k3d-dev", {"upgrade", "--install", "app-of-apps",
                                 FakeExecutor::Glob(tmp_.path() + "/tarnwick-chart-*/manifests/app-of-apps"),
                                 "--namespace", "argocd", "--wait", "--timeout", "60m", "-f", tempPath(), "--dry-run"}));

  ASSERT_FALSE(install(r));

  const std::string out = io_->OutText();
  EXPECT_THAT(out, HasSubstr("INFO: Using existing configuration (dry-run mode)\n"));
  EXPECT_THAT(out, HasSubstr("INFO: Found 2 clusters\nINFO:   - dev (1/1)\nINFO:   - staging (1/1)\n"));
  EXPECT_THAT(out, HasSubstr("INFO: Skipping certificate regeneration (dry-run mode)\n"));
  EXPECT_THAT(out, HasSubstr("Would use deployment mode saas-shared: repository " +
                             std::string(utils::config::DefaultSaaSSharedRepositoryURL) +
                             ", values helm-values-tmp.yaml with deployment.oss.enabled=false, "
                             "deployment.saas.enabled=true\n"));
  EXPECT_THAT(out, HasSubstr("\nWould run: git clone --depth 1 --single-branch --no-tags --branch main -- " +
                             std::string(utils::config::DefaultSaaSSharedRepositoryURL)));
  // Each of these two lines belongs to a route not taken here: the non-interactive run, and the
  // wizard with a mode chosen beforehand.
  EXPECT_EQ(out.find("Running in non-interactive mode"), std::string::npos);
  EXPECT_EQ(out.find("Deployment mode pre-selected"), std::string::npos);
  // The context switch changes the user's kubeconfig, so it is only shown
  // (and not announced as done).
  ASSERT_GE(calls_.size(), 2u);
  // Call 0 is the harmless read of the current context, call 1 the switch. Without the size check
  // above, a run that stopped early would read past the end of the list instead of failing
  // plainly.
  EXPECT_EQ(calls_[1].line, "kubectl config use-context k3d-dev");
  EXPECT_TRUE(calls_[1].dryRun);
  EXPECT_EQ(out.find("Switched kubectl's current context"), std::string::npos);
  EXPECT_TRUE(listerVerbose_);
  EXPECT_EQ(certificates_, 0);
  EXPECT_FALSE(sys::Exists(tempPath()));
  EXPECT_EQ(readBase(), kBaseValues);
}

// Each case spoils one field of a request that would otherwise install. The mode is compared
// exactly, so capitals are enough to make it unknown, and saas-tenant fails because the user's
// file has no repository password.
TEST_F(WorkflowTest, BadRequestsFailBeforeAnyToolRuns) {
  struct Case {
    std::string name;
    std::function<void(InstallationRequest&)> change;
    std::string want;
  };
  const Case cases[] = {
      {"no mode", [](InstallationRequest& r) { r.DeploymentMode = ""; },
       "--deployment-mode is required when using --non-interactive"},
      {"unknown mode", [](InstallationRequest& r) { r.DeploymentMode = "OSS-TENANT"; },
       "non-interactive configuration failed: invalid deployment mode: OSS-TENANT"},
      {"saas without credentials", [](InstallationRequest& r) { r.DeploymentMode = "saas-tenant"; },
       "non-interactive configuration failed: configuration validation failed: SaaS repository password must be "
       "configured in helm-values.yaml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallationRequest r = request();
    c.change(r);
    Error err = install(r);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.want);
    // The list of calls is not emptied between the cases, so this also covers the cases before.
    EXPECT_THAT(lines(), IsEmpty());
    EXPECT_FALSE(sys::Exists(tempPath()));
    EXPECT_EQ(readBase(), kBaseValues);
  }
  // The prerequisite check's own error stops everything too, unchanged.
  prerequisitesErr_ = platform::errors::New("helm is missing");
  EXPECT_EQ(install(request()).Message(), "helm is missing");
  // The counter runs over the three cases above and this last request, so in none of the four did
  // the workflow get as far as listing clusters.
  EXPECT_EQ(lister_->calls, 0);
}

TEST_F(WorkflowTest, NoClusterIsAFailureAlreadyExplained) {
  lister_->clusters.clear();
  InstallationRequest r = request();
  r.Verbose = true;
  Error err = install(r);
  ASSERT_TRUE(err);
  // The explanation has already been printed, and this wrapper tells the caller not to print the
  // error again. The cause must stay reachable through it, so that code can still recognise the
  // missing cluster.
  EXPECT_TRUE(err.Is<shared::errors::AlreadyHandledError>());
  EXPECT_TRUE(platform::errors::Is(err, ErrNoCluster()));
  EXPECT_THAT(io_->OutText(), HasSubstr("INFO: Found 0 clusters\n"));
  EXPECT_THAT(io_->OutText(),
              HasSubstr("ERROR: No clusters found. Create a cluster first with: tarnwick cluster create\n"));
  EXPECT_THAT(lines(), IsEmpty());
  // The values file written for the run is gone again.
  EXPECT_FALSE(sys::Exists(tempPath()));
}

TEST_F(WorkflowTest, TheClusterIsCheckedBeforeTheWizardAsksAnything) {
  // An interactive run with no mode: the wizard would ask first. The
  // prompter fails the test on any question.
  struct Case {
    std::vector<cluster::models::ClusterInfo> clusters;
    std::vector<std::string> args;
    std::string error;  // the whole message
  };
  // An empty list gives the same error with or without a name, because no name could match. With
  // clusters present, a wrong name is answered with the names that exist and the command that
  // would create the missing one.
  for (const auto& c : std::vector<Case>{
           {{}, {}, "no cluster to install on"},
           {{}, {"dev"}, "no cluster to install on"},
           {{Cluster("dev"), Cluster("staging")}, {"prod"},
            "cluster 'prod' not found (clusters: dev, staging); create it first with: tarnwick cluster create prod"},
       }) {
    lister_->clusters = c.clusters;
    InstallationRequest r = request();
    r.NonInteractive = false;
    // Without a mode the first question would come at once. As nothing is scripted for the
    // prompter, an error from the cluster check shows that it ran before the wizard.
    r.DeploymentMode.clear();
    r.Args = c.args;
    Error err = install(r);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_THAT(lines(), IsEmpty());
    EXPECT_FALSE(sys::Exists(tempPath()));
  }
}

// A listing that failed (Docker not running, k3d broken) is not "no
// clusters": its own error comes back, to be shown with k3d's words.
TEST_F(WorkflowTest, AFailedClusterListingSaysWhy) {
  // The list is empty as well as failed. A workflow that looked at the number of clusters before
  // the error would wrongly report that there are none.
  lister_->clusters.clear();
  lister_->err = platform::errors::New("failed to list clusters: k3d exploded");
  Error err = install(request());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "failed to list clusters: k3d exploded");
  EXPECT_FALSE(platform::errors::Is(err, ErrNoCluster()));
  EXPECT_THAT(io_->OutText(), Not(HasSubstr("No clusters found")));
  EXPECT_THAT(lines(), IsEmpty());
  EXPECT_FALSE(sys::Exists(tempPath()));
  EXPECT_EQ(readBase(), kBaseValues);
}

// The interactive route: the wizard with a pre-selected mode, the
// confirmation, then the context switch and certificates.
TEST_F(WorkflowTest, ConfirmationDecidesWhetherAnythingChanges) {
  struct Case {
    std::string name;
    std::function<void(platform::prompt::ScriptedPrompter::Answer&)> answer;
    std::string wantErr;  // empty: installed
    bool interrupted;
  };
  // Enter gives the same result as No, so the default answer refuses the installation. Ctrl-C
  // differs from both: it counts as an interruption and keeps the prompt's own error, whereas a
  // refusal gets the message about cancelling.
  const Case cases[] = {
      {"yes", [](auto& a) { a.Yes(); }, "", false},
      {"no", [](auto& a) { a.No(); }, "installation cancelled by user", false},
      {"enter", [](auto& a) { a.AcceptDefault(); }, "installation cancelled by user", false},
      {"ctrl-c", [](auto& a) { a.Interrupt(); }, "confirmation failed: interrupt", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh streams keep the output of one case from satisfying the checks of the next. The list
    // of calls is emptied in place because the recording executors refer to it.
    io_ = platform::term::IOStreams::ForTest();
    calls_.clear();
    certificates_ = 0;
    InstallationRequest r = request();
    r.NonInteractive = false;
    r.Args = {"staging"};
    // The mode is given, so the wizard skips that question and asks only how to configure. The
    // time in the confirmation is the request's five-second wait timeout.
    prompter_->ExpectSelect("Configuration Mode").ChooseItem("Default configuration");
    c.answer(prompter_->ExpectConfirm(
        "Are you sure you want to install Tarnwick chart on 'staging'? It could take up to 5s"));
    // Only the confirmed case scripts tool calls. For the others the empty script, together with
    // the empty call list checked below, shows that nothing ran.
    if (c.wantErr.empty()) {
      expectSwitchTo("k3d-staging");
      expectArgoCD("k3d-staging");
      expectCloneMakingTheChart(std::string(utils::config::DefaultOSSRepositoryURL));
      expectAppOfApps("k3d-staging");
      expectAllHealthy("k3d-staging");
    }
    Error err = install(r);
    if (c.wantErr.empty()) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_EQ(certificates_, 1);
    } else {
      ASSERT_TRUE(err);
      EXPECT_EQ(err.Message(), c.wantErr);
      EXPECT_EQ(shared::errors::IsUserInterruption(err), c.interrupted);
      // Compares two facts at once: the cancellation line is printed exactly when the run was not
      // interrupted.
      EXPECT_EQ(io_->OutText().find("INFO: Installation cancelled.") != std::string::npos, !c.interrupted);
      EXPECT_THAT(lines(), IsEmpty());  // the kubectl context stays as it was
      EXPECT_EQ(certificates_, 0);
    }
    EXPECT_THAT(io_->OutText(), HasSubstr("WARNING: Deployment mode pre-selected: oss-tenant\n"));
    // Only the last entry counts, as the entries of earlier cases stay in the list. The value is
    // false because this run is allowed to ask.
    EXPECT_THAT(prerequisites_.back(), false);
    EXPECT_FALSE(sys::Exists(tempPath()));
    EXPECT_EQ(readBase(), kBaseValues);
    // Answers left over would mean that a question was skipped, and they would answer the wrong
    // question in the next case.
    EXPECT_FALSE(prompter_->Verify());
  }
}

TEST_F(WorkflowTest, WizardInterruptLeavesNoFileAndAnEarlierTemporaryFileComesBackAsItWas) {
  // A file of that name from before the run is the user's business: it is
  // put back byte for byte, with its mode.
  const std::string earlier = "left: over\n";
  // The mode differs from the 0600 that the run gives its own file, so the check at the end can
  // tell a true restore from a file merely rewritten with the old text.
  ASSERT_FALSE(sys::WriteFileAtomic(tempPath(), earlier, 0640));
  InstallationRequest r = request();
  r.NonInteractive = false;
  r.DeploymentMode = "";
  // The interrupt comes at the very first question. The error passes through two wrapping layers
  // on its way out and must still be recognisable as the user's interruption.
  prompter_->ExpectSelect("Deployment Mode").Interrupt();

  Error err = install(r);
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), HasSubstr("configuration wizard failed: helm values configuration failed:"));
  EXPECT_TRUE(shared::errors::IsUserInterruption(err));
  std::string text;
  ASSERT_FALSE(sys::ReadFile(tempPath(), text));
  EXPECT_EQ(text, earlier);
  struct stat st{};
  ASSERT_EQ(::stat(tempPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(readBase(), kBaseValues);
  EXPECT_EQ(lister_->calls, 1);  // before the wizard's first question
}

TEST_F(WorkflowTest, RecoverableFailuresAreRetriedAtMostThreeTimesFromTheStepThatFailed) {
  InstallationRequest r = request();
  r.WaitTimeout = std::chrono::hours(1);  // room for the pauses between attempts
  expectSwitchTo("k3d-dev");
  expectArgoCD();  // once: the retries resume at the clone
  // All three clones fail the same way. A fourth would find no expectation, and a repeated Argo CD
  // installation would not either, so the script itself fixes both the limit and the place where a
  // retry resumes.
  for (int attempt = 0; attempt < 3; ++attempt) {
    expectClone(std::string(utils::config::DefaultOSSRepositoryURL))
        .Fails(128, "fatal: unable to access 'https://github.com/': Could not resolve host: github.com");
  }
  Error err = install(r);
  ASSERT_TRUE(err);
  const auto* chart = err.Get<utils::errors::ChartError>();
  ASSERT_NE(chart, nullptr);
  // The operation names the step that failed and the flag is what allows the retries. Both must
  // still be readable on the error that is returned after the last attempt.
  EXPECT_EQ(chart->Operation, "clone");
  EXPECT_TRUE(chart->IsRecoverable());
  // git's own words travel once, beside the message.
  const auto* failure = platform::errors::As<shared::executor::ToolFailure>(err);
  ASSERT_NE(failure, nullptr);
  EXPECT_THAT(failure->Stderr, HasSubstr("Could not resolve host"));
  EXPECT_THAT(err.Message(), Not(HasSubstr("Could not resolve host")));
  // Two pauses between the three attempts, on the injected clock.
  EXPECT_EQ(clock_->sleeps().size(), 2u);
  EXPECT_FALSE(sys::Exists(tempPath()));
  EXPECT_EQ(readBase(), kBaseValues);
}

// With an hour of budget, only the kind of failure can stop the retries. The git failures all exit
// with 128, as an unreachable host does, so it is git's text that separates them from the failures
// worth another try.
TEST_F(WorkflowTest, FailuresARetryCannotMendEndTheFirstAttempt) {
  struct Case {
    std::string name;
    std::function<void()> script;
    std::function<void(const Error&)> check;
  };
  const std::string repo(utils::config::DefaultOSSRepositoryURL);
  // A budget with room for retries: none of these may use it.
  InstallationRequest retryable = request();
  retryable.WaitTimeout = std::chrono::hours(1);
  const Case cases[] = {
      {"helm fails",
       [&] {
         // The text lacks the "(install/upgrade/rollback)" of the next case, and no status query
         // is scripted: this one is reported as an ordinary failed installation.
         expectArgoCD().Fails(1, "Error: UPGRADE FAILED: another operation is in progress");
       },
       [](const Error& err) {
         EXPECT_THAT(err.Message(), HasSubstr("chart installation failed for ArgoCD on cluster dev"));
         EXPECT_THAT(err.Message(), Not(HasSubstr("UPGRADE FAILED"))) << "helm's words are shown beside, once";
       }},
      {"release stuck in a pending upgrade",
       [&] {
         // This wording makes the workflow ask Helm for the state of the release. The status
         // pending-upgrade then turns the bare failure into advice, and the suggested rollback
         // names the context so that it reaches the same cluster.
         expectArgoCD().Fails(1, "Error: UPGRADE FAILED: another operation (install/upgrade/rollback) is in progress");
         exec_->Expect(Helm("k3d-dev", {"status", "argo-cd", "-n", "argocd", "--output", "json"}))
             .Stdout(R"({"name":"argo-cd","info":{"status":"pending-upgrade"},"version":3})");
       },
       [](const Error& err) {
         EXPECT_THAT(err.Message(), HasSubstr("Helm release argo-cd in namespace argocd is stuck in a pending state "
                                              "(pending-upgrade)"));
         EXPECT_THAT(err.Message(), HasSubstr("recover it with: helm rollback argo-cd -n argocd --kube-context k3d-dev"));
         EXPECT_THAT(err.Message(), HasSubstr("--force"));
       }},
      {"repository not found",
       [&] {
         expectArgoCD();
         // Here the cause is clear enough for the message to name the repository and say what to
         // check. The error is a chart error like that of an unreachable host, but it is not
         // marked recoverable.
         expectClone(repo).Fails(128, "remote: Repository not found.\nfatal: repository '" + repo + "/' not found");
       },
       [&](const Error& err) {
         const auto* chart = err.Get<utils::errors::ChartError>();
         ASSERT_NE(chart, nullptr);
         EXPECT_FALSE(chart->IsRecoverable());
         EXPECT_THAT(err.Message(), HasSubstr("repository " + repo + " was not found: check the address"));
       }},
      {"credentials refused",
       [&] {
         expectArgoCD();
         expectClone(repo).Fails(128, "fatal: Authentication failed for '" + repo + "/'");
       },
       [&](const Error& err) {
         EXPECT_THAT(err.Message(), HasSubstr("git could not authenticate to " + repo + ": check the address"));
         EXPECT_THAT(err.Message(), HasSubstr("the token or password"));
       }},
      {"branch missing",
       [&] {
         expectArgoCD();
         expectClone(repo).Fails(128, "warning: Could not find remote branch main to clone.\n"
                                      "fatal: Remote branch main not found in upstream origin");
       },
       [](const Error& err) {
         EXPECT_TRUE(err.Is<shared::errors::BranchNotFoundError>());
         // The whole message is compared: the missing branch replaces the usual text about a
         // failed clone instead of being wrapped in it.
         EXPECT_EQ(err.Message(),
                   "branch 'main' does not exist in repository. Please check if the branch name is correct or use "
                   "'main' branch");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectSwitchTo("k3d-dev");
    c.script();
    Error err = install(retryable);
    ASSERT_TRUE(err);
    c.check(err);
    // Checked in each case, since an expectation left over here would be picked up by the next
    // one. The clock is shared by the cases, so an empty list of sleeps also holds for those
    // before.
    exec_->Verify();
    EXPECT_FALSE(sys::Exists(tempPath()));
    EXPECT_TRUE(clock_->sleeps().empty()) << "no pause for another attempt";
  }
}

TEST_F(WorkflowTest, InterruptDuringTheWaitStopsWithoutAnotherAttempt) {
  auto [ctx, cancel] = platform::context::WithCancel(Background());
  InstallationRequest r = request();
  r.WaitTimeout = std::chrono::hours(1);  // a real wait, with its grace period
  expectSwitchTo("k3d-dev");
  expectArgoCD();
  expectCloneMakingTheChart(std::string(utils::config::DefaultOSSRepositoryURL));
  expectAppOfApps();
  // The first look finds nothing yet; Ctrl-C during the grace period.
  exec_->Expect(Kubectl(providers::argocd::RecordListingArgs())).Stdout(R"({"items":[]})");
  // The cancel function is copied into the callback and runs when the workflow first sleeps on the
  // fake clock. The interrupt thus arrives in the middle of the pause without threads or real
  // waiting.
  clock_->OnSleep([c = cancel](auto) { c(); });

  Error err = install(r, ctx);
  ASSERT_TRUE(err);
  EXPECT_TRUE(shared::errors::IsUserInterruption(err)) << err.Message();
  // The cancelled context must stay in the chain of causes. A wait that reported a timeout or a
  // generic failure instead could be taken for something worth retrying.
  EXPECT_TRUE(platform::errors::Is(err, platform::context::Canceled()));
  EXPECT_FALSE(sys::Exists(tempPath()));
  EXPECT_EQ(readBase(), kBaseValues);
  // The clone had already been made when the interrupt came, so this shows that it is also removed
  // when a run is cancelled.
  EXPECT_THAT(tmp_.Entries(), ElementsAre("home", "tarnwick-deployment-logs", "work"));
}

TEST_F(WorkflowTest, AnInterruptAfterTheLastStepStillCountsAsCancelled) {
  auto [ctx, cancel] = platform::context::WithCancel(Background());
  expectSwitchTo("k3d-dev");
  expectArgoCD();
  expectCloneMakingTheChart(std::string(utils::config::DefaultOSSRepositoryURL));
  expectAppOfApps();
  // The listing reports success and cancels the context in the same call. The applications are
  // healthy, so only a look at the context after the wait can turn this into a cancellation.
  exec_->Expect(Kubectl(providers::argocd::RecordListingArgs()))
      .Stdout(R"({"items":[{"metadata":{"name":"grafana"},"status":{"health":{"status":"Healthy"},"sync":{"status":"Synced"}}}]})")
      .Do([c = cancel](const auto&) { c(); });
  Error err = install(request(), ctx);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "installation cancelled by user");
  EXPECT_FALSE(sys::Exists(tempPath()));
}

TEST_F(WorkflowTest, SaaSSharedClonesTheSharedRepositoryWithThePasswordInGitsEnvironmentOnly) {
  const std::string password = "tok/en@1:x";
  // This mode needs the repository password and the registry credentials, but not the password of
  // the config repository that saas-tenant requires. The password contains characters that a URL
  // would have to escape.
  ASSERT_FALSE(sys::WriteFileAtomic(basePath(),
                              "deployment:\n"
                              "  saas:\n"
                              "    enabled: true\n"
                              "    repository:\n"
                              "      password: \"" + password + "\"\n"
                              "registry:\n"
                              "  ghcr:\n"
                              "    username: octo\n"
                              "    password: ghcr-secret\n",
                              0600));
  InstallationRequest r = request();
  r.DeploymentMode = "saas-shared";
  const std::string shared(utils::config::DefaultSaaSSharedRepositoryURL);
  std::map<std::string, std::string> env;
  expectSwitchTo("k3d-dev");
  expectArgoCD();
  // The expected command line holds the bare address, and the environment is copied out because
  // the options belong to the call.
  expectClone(shared).Do([&](const shared::executor::ExecuteOptions& options) {
    env = options.Env;
    ASSERT_FALSE(sys::MakeDirs(options.Args.back() + "/manifests/app-of-apps", 0755));
  });
  expectAppOfApps();
  expectAllHealthy();

  ASSERT_FALSE(install(r));
  // The password travels in the variable for the user name, and unescaped, since it does not pass
  // through a URL.
  EXPECT_EQ(env["TARNWICK_GIT_USERNAME"], password);
  // Searching for the first letters only also catches a percent-encoded copy, in which the slash
  // after them would read %2F and a search for the whole password would find nothing.
  for (const auto& call : calls_) EXPECT_EQ(call.line.find("tok"), std::string::npos) << call.line;
  EXPECT_EQ(io_->OutText().find("tok"), std::string::npos);
}

// A kubeconfig with a cluster elsewhere ("shared") and a local kind cluster.
const char* const kKubeconfig = R"({"clusters": [
    {"name": "gke", "cluster": {"server": "https://34.1.2.3"}},
    {"name": "kind", "cluster": {"server": "https://127.0.0.1:39999"}}],
  "contexts": [{"name": "shared", "context": {"cluster": "gke", "user": "me"}},
               {"name": "kind-kind", "context": {"cluster": "kind", "user": "me"}}],
  "current-context": "kind-kind"})";

TEST_F(WorkflowTest, ANamedContextIsCheckedFirstNeverMadeCurrentAndNamedOnEveryCall) {
  // Values that ask for the localhost ingress, and local certificates that
  // exist: neither may reach a cluster elsewhere.
  ASSERT_FALSE(sys::WriteFileAtomic(basePath(), std::string(kBaseValues) + "    ingress:\n      localhost:\n        enabled: true\n",
                                    0644));
  const std::string certs = home_ + "/.config/tarnwick/certs";
  ASSERT_FALSE(sys::MakeDirs(certs, 0755));
  ASSERT_FALSE(sys::WriteFileAtomic(certs + "/localhost.pem", "cert", 0644));
  ASSERT_FALSE(sys::WriteFileAtomic(certs + "/localhost-key.pem", "key", 0600));

  InstallationRequest r = request();
  // The name has to go, because a cluster name and a context together are refused. The user's
  // consent for a cluster elsewhere is given up front, so nothing is asked.
  r.Args = {};
  r.KubeContext = "shared";
  r.AssumeYes = true;
  std::string handedToHelm;
  // Two checks come before anything is changed: the kubeconfig must know the context, and its API
  // server must answer. The kubeconfig also supplies the address from which the workflow tells a
  // local cluster from one elsewhere.
  exec_->Expect({"kubectl", "config", "view", "-o", "json"}).Stdout(kKubeconfig);
  exec_->Expect({"kubectl", "--context", "shared", "cluster-info"});
  expectArgoCD("shared");
  expectCloneMakingTheChart(std::string(utils::config::DefaultOSSRepositoryURL));
  // Exactly these arguments: no --set-file pair with the local certificates.
  expectAppOfApps("shared").Do([&](const shared::executor::ExecuteOptions&) {
    ASSERT_FALSE(sys::ReadFile(tempPath(), handedToHelm));
  });
  expectAllHealthy("shared");

  ASSERT_FALSE(install(r));
  EXPECT_EQ(lister_->calls, 0) << "no k3d cluster is listed or chosen";
  for (const auto& line : lines()) EXPECT_EQ(line.find("use-context"), std::string::npos) << line;
  EXPECT_THAT(io_->OutText(),
              HasSubstr("WARNING: Skipping the localhost ingress: context 'shared' (API server https://34.1.2.3) is "
                        "not a cluster on this machine, so localhost would not reach it\n"));
  auto values = platform::yaml::ParseMapping(handedToHelm);
  ASSERT_TRUE(values);
  // The lookup yields an optional, and an absent value does not equal false. The key must
  // therefore be present and switched off; dropping it would fail here.
  EXPECT_EQ(platform::yaml::LookupBool(*values, {"deployment", "oss", "ingress", "localhost", "enabled"}), false);
  // The ingress is switched off only in the copy for Helm. The user's own file still asks for it,
  // so a later installation on a local cluster gets it.
  EXPECT_EQ(readBase(), std::string(kBaseValues) + "    ingress:\n      localhost:\n        enabled: true\n");
  EXPECT_FALSE(sys::Exists(tempPath()));
}

TEST_F(WorkflowTest, AContextElsewhereIsNeverInstalledOnWithoutTheUserSayingSo) {
  struct Case {
    std::string name;
    std::function<void(InstallationRequest&)> change;
    std::function<void()> script;  // after the kubeconfig read and the answer of the server
    std::string wantErr;
  };
  const Case cases[] = {
      {"no questions and no --yes", [](InstallationRequest&) {}, [] {},
       "context 'shared' (API server https://34.1.2.3) is not a cluster on this machine: installing there without a "
       "question needs --yes"},
      {"the confirmation names the context and its server",
       [](InstallationRequest& r) { r.NonInteractive = false; },
       [this] {
         prompter_->ExpectSelect("Configuration Mode").ChooseItem("Default configuration");
         prompter_->ExpectConfirm("Are you sure you want to install Tarnwick chart on context 'shared' (API server "
                                  "https://34.1.2.3)? It could take up to 5s")
             .No();
       },
       "installation cancelled by user"},
  };
  // In both cases the two checks pass, so what stops the run is the missing consent. The first
  // case may not ask and has no --yes, and the second asks and gets a No.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls_.clear();
    InstallationRequest r = request();
    r.Args = {};
    r.KubeContext = "shared";
    c.change(r);
    exec_->Expect({"kubectl", "config", "view", "-o", "json"}).Stdout(kKubeconfig);
    exec_->Expect({"kubectl", "--context", "shared", "cluster-info"});
    c.script();
    Error err = install(r);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.wantErr);
    // The two calls are the kubeconfig read and the question to the server. The list is emptied at
    // the top of each case so that this count is that of one run.
    EXPECT_EQ(lines().size(), 2u) << "nothing ran after the checks";
    EXPECT_FALSE(sys::Exists(tempPath()));
    EXPECT_FALSE(prompter_->Verify());
  }

  // A context that does not exist, or does not answer, stops everything.
  exec_->Expect({"kubectl", "config", "view", "-o", "json"}).Stdout(kKubeconfig);
  InstallationRequest r = request();
  r.Args = {};
  // Only the kubeconfig read is scripted: an unknown context ends the run before its server is
  // contacted. The error lists the contexts in the order of the kubeconfig.
  r.KubeContext = "nope";
  EXPECT_EQ(install(r).Message(), "kube context 'nope' not found in the kubeconfig (contexts: shared, kind-kind)");
  exec_->Expect({"kubectl", "config", "view", "-o", "json"}).Stdout(kKubeconfig);
  exec_->Expect({"kubectl", "--context", "shared", "cluster-info"}).Fails(1, "connection refused");
  r.KubeContext = "shared";
  EXPECT_THAT(install(r).Message(),
              ::testing::StartsWith("the API server of context 'shared' (API server https://34.1.2.3) does not "
                                    "answer: "));
  // A cluster name beside the context is refused before anything runs.
  calls_.clear();
  // KubeContext is still set from the step before, so this request names both targets. It is
  // refused without even reading the kubeconfig.
  r.Args = {"dev"};
  EXPECT_EQ(install(r).Message(), "a cluster name (dev) and --context cannot be used together");
  EXPECT_THAT(lines(), IsEmpty());
}

// The loopback address of the API server makes this cluster local although it is not one made by
// k3d. Certificates are therefore regenerated and nothing is skipped, but naming a context still
// means that kubectl's current one stays as it is.
TEST_F(WorkflowTest, ALocalContextGetsTheLocalStepsButKeepsTheCurrentContext) {
  InstallationRequest r = request();
  r.Args = {};
  r.KubeContext = "kind-kind";
  r.NonInteractive = false;
  prompter_->ExpectSelect("Configuration Mode").ChooseItem("Default configuration");
  prompter_->ExpectConfirm("Are you sure you want to install Tarnwick chart on context 'kind-kind' (API server "
                           "https://127.0.0.1:39999)? It could take up to 5s")
      .Yes();
  exec_->Expect({"kubectl", "config", "view", "-o", "json"}).Stdout(kKubeconfig);
  exec_->Expect({"kubectl", "--context", "kind-kind", "cluster-info"});
  expectArgoCD("kind-kind");
  expectCloneMakingTheChart(std::string(utils::config::DefaultOSSRepositoryURL));
  expectAppOfApps("kind-kind");
  expectAllHealthy("kind-kind");
  ASSERT_FALSE(install(r));
  EXPECT_EQ(certificates_, 1);
  EXPECT_EQ(io_->OutText().find("Skipping"), std::string::npos) << io_->OutText();
  for (const auto& line : lines()) EXPECT_EQ(line.find("use-context"), std::string::npos) << line;
}

// The function is called directly, without a workflow, so each row shows the address for one
// combination of mode, repository and password.
TEST(RepositoryForInstallation, ExplicitRepositoryWinsAndOnlySaaSSharedOnItsHostCarriesThePassword) {
  const std::string oss(utils::config::DefaultOSSRepositoryURL);
  const std::string shared(utils::config::DefaultSaaSSharedRepositoryURL);
  const std::string mine = "https://git.example.com/me/fork.git";
  struct Case {
    std::string name;
    std::optional<std::string> mode;
    std::string repo;
    bool explicitRepo;
    std::string password;
    std::string want;
  };
  const Case cases[] = {
      {"no mode: the request's", std::nullopt, mine, false, "", mine},
      {"oss: the mode's", "oss", mine, false, "", oss},
      {"saas: the OSS repository", "saas", oss, false, "pw", oss},
      {"saas-shared: the shared one, with the password", "saas-shared", oss, false, "p w/@", "https://p%20w%2F%40@" +
                                                                                          shared.substr(8)},
      {"saas-shared without a password", "saas-shared", oss, false, "", shared},
      {"explicit wins over the mode", "oss", mine, true, "", mine},
      {"explicit on another host never gets the password", "saas-shared", mine, true, "pw", mine},
      {"explicit on the shared repository's host gets it", "saas-shared", "https://GitHub.com/me/fork.git", true,
       "pw", "https://pw@GitHub.com/me/fork.git"},
      {"a look-alike host gets none", "saas-shared", "https://github.com.evil.test/x.git", true, "pw",
       "https://github.com.evil.test/x.git"},
      {"credentials already there stay", "saas-shared", "https://u:p@github.com/x.git", true, "pw",
       "https://u:p@github.com/x.git"},
      {"a local repository gets none", "saas-shared", "file:///srv/charts.git", true, "pw", "file:///srv/charts.git"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallationRequest r;
    r.GitHubRepo = c.repo;
    r.GitHubRepoExplicit = c.explicitRepo;
    ChartConfiguration config;
    // Mode and password are set only when the row gives them, because an unset mode and an unset
    // SaaS section are cases of their own.
    if (c.mode) config.DeploymentMode = utils::types::DeploymentMode(*c.mode);
    if (!c.password.empty()) config.SaaSConfig = utils::types::SaaSConfig{.RepositoryPassword = c.password};
    EXPECT_EQ(RepositoryForInstallation(r, config), c.want);
  }
}

// The values are checked as typed YAML. A quoted "true" is not the boolean, the number 42 is not a
// password, and a password of blanks counts as missing.
TEST(ConfigurationValidator, EachModeNeedsItsSectionAndCredentials) {
  struct Case {
    std::optional<std::string> mode;
    std::string values;
    std::string want;  // empty: valid
  };
  const std::string saasOK =
      "deployment:\n  saas:\n    enabled: true\n    repository: {password: r}\n    config: {password: c}\n"
      "registry:\n  ghcr: {username: u, password: p}\n";
  // The order of the checks shows in the rows with several gaps: where the repository password and
  // the registry are both missing, the repository password is reported.
  const Case cases[] = {
      {std::nullopt, "{}", "deployment mode is required"},
      {"oss", "deployment: {oss: {enabled: true}}", ""},
      {"oss", "deployment: {oss: {enabled: \"true\"}}", "OSS deployment must be enabled in helm-values.yaml"},
      {"saas", saasOK, ""},
      {"saas", "deployment: {saas: {enabled: false}}", "SaaS deployment must be enabled in helm-values.yaml"},
      {"saas", "deployment: {saas: {enabled: true, repository: {password: '  '}}}",
       "SaaS repository password must be configured in helm-values.yaml"},
      {"saas",
       "deployment: {saas: {enabled: true, repository: {password: r}}}\nregistry: {ghcr: {username: u, password: p}}",
       "SaaS config repository password must be configured in helm-values.yaml"},
      {"saas-shared",
       "deployment: {saas: {enabled: true, repository: {password: r}}}\nregistry: {ghcr: {username: u, password: p}}",
       ""},
      {"saas-shared", "deployment: {saas: {enabled: true, repository: {password: r}}}\nregistry: {ghcr: {username: u}}",
       "GHCR registry credentials must be configured in helm-values.yaml"},
      {"saas-shared", "deployment: {saas: {enabled: true, repository: {password: 42}}}",
       "SaaS repository password must be configured in helm-values.yaml"},
      {"hybrid", "{}", "unknown deployment mode: hybrid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    ChartConfiguration config;
    if (c.mode) config.DeploymentMode = utils::types::DeploymentMode(*c.mode);
    auto values = platform::yaml::ParseMapping(c.values);
    ASSERT_TRUE(values) << values.error().Message();
    config.ExistingValues = *values;
    Error err = ConfigurationValidator().ValidateConfiguration(config);
    // A valid configuration gives an empty Error, which is turned into an empty string here so
    // that one comparison serves both outcomes.
    EXPECT_EQ(err ? err.Message() : "", c.want);
  }
}

TEST(ValidateInstallFlags, ModesAreExactAndNonInteractiveNeedsOne) {
  using std::chrono::hours;
  // An empty mode is accepted as long as questions are allowed, since the wizard can still ask for
  // it. The same empty mode is an error further down, where the non-interactive switch is set.
  EXPECT_FALSE(ValidateInstallFlags("", false, hours(1)));
  EXPECT_FALSE(ValidateInstallFlags("saas-tenant", true, hours(1)));
  EXPECT_EQ(ValidateInstallFlags("OSS-TENANT", false, hours(1)).Message(),
            "invalid deployment mode: OSS-TENANT. Valid options: oss-tenant, saas-tenant, saas-shared");
  EXPECT_EQ(ValidateInstallFlags("", true, hours(1)).Message(),
            "--deployment-mode is required when using --non-interactive");
  // Zero itself is refused, not only negative values. The message prints the duration the user
  // gave with its unit.
  EXPECT_EQ(ValidateInstallFlags("oss-tenant", true, std::chrono::nanoseconds(0)).Message(),
            "--wait-timeout must be greater than zero, got 0s");
}

}  // namespace
}  // namespace tarnwick::chart::services
