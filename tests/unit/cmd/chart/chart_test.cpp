// The chart and bootstrap commands built over a factory of fakes and run
// through the real parser: the tree, what a command line puts into the
// options, the checks before anything runs, and whole runs with their exit
// statuses and output routes.

#include "cmd/chart/chart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cmd/bootstrap/bootstrap.h"
#include "cmd/root.h"
#include "internal/chart/providers/argocd/applications.h"
#include "internal/chart/utils/config/settings.h"
#include "platform/sys/fs.h"
#include "support/scoped_env.h"
#include "support/test_factory.h"

namespace tarnwick::cmd {
namespace {

namespace cli = platform::cli;
namespace sys = platform::sys;
using ::testing::HasSubstr;
using tarnwick::testing::FakeExecutor;
using tarnwick::testing::ScopedEnv;
using tarnwick::testing::ScopedTmpDir;
using tarnwick::testing::TestFactory;
using Argv = std::vector<std::string>;

const Argv kList = {"k3d", "cluster", "list", "--output", "json"};
const Argv kHelmVersion = {"helm", "version"};
const std::string kOSS(tarnwick::chart::utils::config::DefaultOSSRepositoryURL);

std::string clusterList(const std::vector<std::string>& names) {
  std::string json = "[";
  for (const auto& name : names) {
    if (json.size() > 1) json += ",";
    json += R"({"name":")" + name +
            R"(","serversCount":1,"serversRunning":1,"agentsCount":1,"agentsRunning":1,"nodes":[)"
            R"({"name":"k3d-)" + name + R"(-server-0","role":"server","created":"2026-01-02T03:04:05Z"}]})";
  }
  return json + "]";
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A test factory working in a private directory (also HOME and TMPDIR)
// holding the user's helm-values.yaml, with the chart tools installed.
class ChartCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
    ASSERT_FALSE(sys::WriteFileAtomic("helm-values.yaml", kValues, 0644));
    t_.installed.insert({"git", "helm", "mkcert"});
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_.c_str()), 0); }

  void expectInstallation(const std::string& cluster) {
    exec().Expect({"kubectl", "config", "use-context", "k3d-" + cluster});
    exec().Expect({"helm", "repo", "add", "argo", "https://argoproj.github.io/argo-helm"});
    exec().Expect({"helm", "repo", "update"});
    exec().Expect(argoUpgrade());
    exec().Expect({"git", "clone", "--depth", "1", "--single-branch", "--no-tags", "--branch", "main", "--", kOSS,
                   FakeExecutor::Glob(tmp_.path() + "/tarnwick-chart-*")})
        .Do([](const shared::executor::ExecuteOptions& options) {
          ASSERT_FALSE(sys::MakeDirs(options.Args.back() + "/manifests/app-of-apps", 0755));
        });
    exec().Expect({"helm", "upgrade", "--install", "app-of-apps",
                   FakeExecutor::Glob(tmp_.path() + "/tarnwick-chart-*/manifests/app-of-apps"), "--namespace",
                   "argocd", "--wait", "--timeout", "60m", "-f", "helm-values-tmp.yaml"});
  }
  Argv argoUpgrade() const {
    return {"helm", "upgrade", "--install", "argo-cd", "argo/argo-cd", "--version=8.2.7", "--namespace", "argocd",
            "--create-namespace", "--wait", "--timeout", "5m", "-f",
            FakeExecutor::Glob(tmp_.path() + "/argocd-values-*.yaml")};
  }
  void expectAllHealthy() {
    Argv listing = {"kubectl"};
    for (const auto& a : tarnwick::chart::providers::argocd::ListingArgs()) listing.push_back(a);
    exec().Expect(listing).Stdout("grafana\tHealthy\tSynced\n");
  }
  std::string values() const {
    std::string text;
    EXPECT_FALSE(sys::ReadFile(tmp_.path() + "/helm-values.yaml", text));
    return text;
  }
  // Nothing but the user's file, the certificate and log directories.
  void expectNothingLeft() {
    EXPECT_EQ(values(), kValues);
    for (const auto& entry : tmp_.Entries()) {
      EXPECT_TRUE(entry == "helm-values.yaml" || entry == ".config" || entry == "tarnwick-deployment-logs") << entry;
    }
  }
  // The executor the helpers script: the fixture's factory's, or the one
  // a case made for itself.
  FakeExecutor& exec() { return scripting_ ? *scripting_ : *t_.exec; }

  static constexpr const char* kValues = "deployment:\n  oss:\n    enabled: true\n";
  std::string previous_ = sys::WorkingDir();
  ScopedTmpDir tmp_{"chart-cmd-test-"};
  ScopedEnv home_{"HOME", tmp_.path()};
  TestFactory t_;
  FakeExecutor* scripting_ = nullptr;
};

TEST_F(ChartCommandTest, TreeHasTheGroupsInOrderWithTheirFlags) {
  auto root = buildRootCommand(t_.f, DefaultVersionInfo);
  std::vector<std::string> groups;
  for (const auto& build : CommandGroups()) groups.push_back(build(t_.f)->Name());
  EXPECT_EQ(groups, (std::vector<std::string>{"cluster", "chart", "bootstrap"}));

  cli::Command* install = root->Find({"c", "install"}).cmd;
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(install->CommandPath(), "tarnwick chart install");
  std::vector<std::string> names;
  for (cli::Flag* flag : install->Flags().All()) names.push_back(flag->Name() + "=" + flag->DefValue());
  EXPECT_EQ(names, (std::vector<std::string>{"force=false", "dry-run=false", "github-repo=" + kOSS,
                                             "github-branch=main", "cert-dir=", "deployment-mode=",
                                             "non-interactive=false", "wait-timeout=1h0m0s", "help=false"}));
  EXPECT_EQ(install->Flags().Lookup("force")->Shorthand(), "f");

  cli::Command* bootstrap = root->Find({"bootstrap"}).cmd;
  names.clear();
  for (cli::Flag* flag : bootstrap->Flags().All()) names.push_back(flag->Name() + "=" + flag->DefValue());
  EXPECT_EQ(names, (std::vector<std::string>{"deployment-mode=", "non-interactive=false", "verbose=false",
                                             "wait-timeout=1h0m0s", "help=false"}));
}

// What a command line puts into the install options, seen through a test
// run function under a root with the persistent --verbose.
TEST_F(ChartCommandTest, InstallFlagsLandInTheOptions) {
  struct Case {
    Argv args;
    bool repoGiven;
    std::string repo;
    bool verbose;
    std::chrono::nanoseconds timeout;
    Argv positional;
  };
  const Case cases[] = {
      {{"c", "install"}, false, kOSS, false, std::chrono::hours(1), {}},
      {{"chart", "install", "dev", "-v", "--github-repo", "https://x.example/y.git"}, true, "https://x.example/y.git",
       true, std::chrono::hours(1), {"dev"}},
      {{"chart", "install", "--github-repo=" + kOSS, "--wait-timeout", "1h30m", "a", "b"}, true, kOSS, false,
       std::chrono::minutes(90), {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    chart::InstallOptions seen;
    bool ran = false;
    cli::Command root;
    root.Use = "tarnwick";
    root.PersistentFlags().BoolP("verbose", "v", false, "");
    auto group = std::make_unique<cli::Command>();
    group->Use = "chart";
    group->Aliases = {"c"};
    group->AddCommand(chart::NewInstallCmd(t_.f, [&](chart::InstallOptions& o) {
      ran = true, seen = o;
      return platform::errors::Error{};
    }));
    root.AddCommand(std::move(group));
    ASSERT_FALSE(root.ExecuteContext(t_.f.Context, c.args));
    ASSERT_TRUE(ran);
    EXPECT_EQ(seen.GitHubRepoGiven, c.repoGiven);
    EXPECT_EQ(seen.Flags.GitHubRepo, c.repo);
    EXPECT_EQ(seen.Verbose, c.verbose);
    EXPECT_EQ(seen.WaitTimeout, c.timeout);
    EXPECT_EQ(seen.Args, c.positional);
  }
}

TEST_F(ChartCommandTest, FlagErrorsArePrintedOnceAfterThePrerequisiteCheckAndInstallNothing) {
  struct Case {
    Argv args;
    std::string want;
    bool checked;  // the group's prerequisite check ran first
  };
  const Case cases[] = {
      {{"chart", "install", "--non-interactive"}, "Error: --deployment-mode is required when using --non-interactive\n",
       true},
      {{"c", "install", "--deployment-mode", "OSS-TENANT"},
       "Error: invalid deployment mode: OSS-TENANT. Valid options: oss-tenant, saas-tenant, saas-shared\n", true},
      {{"chart", "install", "--wait-timeout", "0"}, "Error: --wait-timeout must be greater than zero, got 0s\n", true},
      {{"chart", "install", "--wait-timeout", "10"},
       "Error: invalid argument \"10\" for \"--wait-timeout\" flag: time: missing unit in duration \"10\"\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TestFactory t;
    t.installed.insert({"git", "helm", "mkcert"});
    if (c.checked) t.exec->Expect(kHelmVersion);
    EXPECT_EQ(t.Run(c.args), 1);
    EXPECT_EQ(t.io->ErrText(), c.want);
    EXPECT_EQ(t.io->OutText().find("Operation failed"), std::string::npos);
  }
  expectNothingLeft();
}

TEST_F(ChartCommandTest, BareGroupChecksPrerequisitesThenShowsItsHelp) {
  exec().Expect(kHelmVersion);
  EXPECT_EQ(t_.Run({"chart"}), 0);
  const std::string out = t_.io->OutText();
  EXPECT_THAT(out, HasSubstr("Chart Management - Install and manage ArgoCD"));
  EXPECT_THAT(out, HasSubstr("Requires an existing cluster created with 'tarnwick cluster create'."));
  EXPECT_THAT(out, HasSubstr("install     Install ArgoCD and app-of-apps"));
}

TEST_F(ChartCommandTest, NonInteractiveInstallSucceedsOnTheNamedCluster) {
  exec().Expect(kHelmVersion);  // the group's check
  exec().Expect(kHelmVersion);  // the installation's own
  exec().Expect(kList).Stdout(clusterList({"dev", "other"}));
  expectInstallation("dev");
  expectAllHealthy();
  EXPECT_EQ(t_.Run({"chart", "install", "dev", "--non-interactive", "--deployment-mode", "oss-tenant",
                    "--wait-timeout", "5s"}),
            0);
  EXPECT_EQ(t_.io->ErrText(), "");
  EXPECT_THAT(t_.io->OutText(), HasSubstr("SUCCESS: All ArgoCD applications installed"));
  expectNothingLeft();
}

TEST_F(ChartCommandTest, FailuresEndWithStatusOneAndOneReport) {
  struct Case {
    std::string name;
    std::function<void()> script;
    std::string wantOut;  // appears exactly once
    std::string absent;
  };
  const Case cases[] = {
      {"helm fails",
       [&] {
         exec().Expect(kList).Stdout(clusterList({"dev"}));
         exec().Expect({"kubectl", "config", "use-context", "k3d-dev"});
         exec().Expect({"helm", "repo", "add", "argo", "https://argoproj.github.io/argo-helm"});
         exec().Expect({"helm", "repo", "update"});
         exec().Expect(argoUpgrade()).Fails(1, "Error: kubernetes cluster unreachable");
       },
       "❌ Operation failed", "No clusters found"},
      {"no cluster",
       [&] { exec().Expect(kList).Stdout("[]"); },
       "No clusters found. Create a cluster first with: tarnwick cluster create", "Operation failed"},
      {"cluster not listed",
       [&] { exec().Expect(kList).Stdout(clusterList({"other"})); },
       "cluster 'dev' not found", "No clusters found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFactory t;
    t.installed.insert({"git", "helm", "mkcert"});
    t.exec->Expect(kHelmVersion);
    t.exec->Expect(kHelmVersion);
    scripting_ = t.exec.get();
    c.script();
    scripting_ = nullptr;
    EXPECT_EQ(t.Run({"chart", "install", "dev", "--non-interactive", "--deployment-mode=oss-tenant"}), 1);
    EXPECT_EQ(count(t.io->OutText(), c.wantOut), 1u) << t.io->OutText();
    EXPECT_EQ(t.io->OutText().find(c.absent), std::string::npos) << t.io->OutText();
    EXPECT_EQ(t.io->ErrText(), "");
    expectNothingLeft();
  }
}

TEST_F(ChartCommandTest, InterruptDuringTheApplicationWaitIsReportedAsCancelled) {
  exec().Expect(kHelmVersion);
  exec().Expect(kHelmVersion);
  exec().Expect(kList).Stdout(clusterList({"dev"}));
  expectInstallation("dev");
  // Ctrl-C while the wait sleeps through its grace period.
  t_.clock->OnSleep([this](auto) { t_.Interrupt(); });
  EXPECT_EQ(t_.Run({"chart", "install", "dev", "--non-interactive", "--deployment-mode", "oss-tenant"}), 1);
  EXPECT_THAT(t_.io->OutText(), HasSubstr("\nINFO: Operation cancelled by user.\n"));
  EXPECT_EQ(t_.io->OutText().find("Operation failed"), std::string::npos);
  EXPECT_EQ(t_.io->ErrText(), "");
  expectNothingLeft();
}

TEST_F(ChartCommandTest, BootstrapChecksItsFlagsBeforeCreatingAnything) {
  struct Case {
    Argv args;
    std::string want;
  };
  const Case cases[] = {
      {{"bootstrap", "a", "b"}, "Error: accepts at most 1 arg(s), received 2\n"},
      {{"bootstrap", "--non-interactive"}, "Error: --deployment-mode is required when using --non-interactive\n"},
      {{"bootstrap", "--deployment-mode", "SaaS-Shared"},
       "Error: invalid deployment mode: SaaS-Shared. Valid options: oss-tenant, saas-tenant, saas-shared\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TestFactory t;
    EXPECT_EQ(t.Run(c.args), 1);
    EXPECT_EQ(t.io->ErrText(), c.want);
    EXPECT_TRUE(t.exec->Calls().empty());
    EXPECT_EQ(t.probes(), 0);
  }
}

TEST_F(ChartCommandTest, BootstrapOwnVerboseAndTimeoutReachTheOptions) {
  bootstrap::BootstrapOptions seen;
  auto cmd = bootstrap::NewBootstrapCmd(t_.f, [&](bootstrap::BootstrapOptions& o) {
    seen = o;
    return platform::errors::Error{};
  });
  ASSERT_FALSE(cmd->ExecuteContext(t_.f.Context, {"-v", "--deployment-mode=saas-tenant", "--non-interactive",
                                                  "--wait-timeout", "45m", " mine "}));
  EXPECT_TRUE(seen.Verbose);
  EXPECT_TRUE(seen.NonInteractive);
  EXPECT_EQ(seen.DeploymentMode, "saas-tenant");
  EXPECT_EQ(seen.WaitTimeout, std::chrono::minutes(45));
  EXPECT_EQ(seen.Args, Argv{" mine "});
}

// Run again on a cluster that exists: the cluster stays (no create) and both
// charts are upgraded in place. A blank name means the default cluster.
TEST_F(ChartCommandTest, BootstrapOnAnExistingClusterKeepsItAndUpgradesBothCharts) {
  exec().Expect(kList).Stdout(clusterList({"tarnwick-dev"}));  // exists: kept
  exec().Expect(kHelmVersion);
  exec().Expect(kList).Stdout(clusterList({"tarnwick-dev"}));  // the installation's choice
  expectInstallation("tarnwick-dev");
  expectAllHealthy();
  EXPECT_EQ(t_.Run({"bootstrap", "  ", "--non-interactive", "--deployment-mode", "oss-tenant", "--wait-timeout",
                    "5s"}),
            0)
      << t_.io->OutText();
  const std::string out = t_.io->OutText();
  EXPECT_THAT(out, HasSubstr("Cluster 'tarnwick-dev' already exists!"));
  EXPECT_THAT(out, HasSubstr("\n\n\nWARNING: Running in non-interactive mode with oss-tenant deployment\n"));
  EXPECT_EQ(t_.io->ErrText(), "");
  for (const auto& call : exec().Calls()) EXPECT_NE(FakeExecutor::Join(call).rfind("k3d cluster create", 0), 0u);
  expectNothingLeft();
}

TEST_F(ChartCommandTest, BootstrapFailuresNameTheirStep) {
  // The creation fails: no installation is attempted.
  exec().Expect(kList).Fails(1, "docker gone");
  exec().Expect(kList).Fails(1, "docker gone");
  exec()
      .Expect({"k3d", "cluster", "create", "--config", FakeExecutor::Glob(tmp_.path() + "/k3d-config-*.yaml"),
               "--timeout", "300s"})
      .Fails(1, "FATA[0000] port is already allocated");
  EXPECT_EQ(t_.Run({"bootstrap", "--non-interactive", "--deployment-mode", "oss-tenant"}), 1);
  const std::string out = t_.io->OutText();
  EXPECT_EQ(count(out, "❌ Failed to create cluster"), 1u) << out;
  EXPECT_EQ(out.find("helm"), std::string::npos);
  EXPECT_EQ(t_.io->ErrText(), "");
}

}  // namespace
}  // namespace tarnwick::cmd
