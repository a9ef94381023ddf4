// The chart commands built over a factory of fakes and run through the real
// parser: the tree, what a command line puts into the options, the checks
// before anything runs, and whole installations with their exit statuses and
// output routes.

#include "cmd/chart/chart.h"

#include "cmd/root.h"
#include "unit/cmd/chart/install_fixture.h"

namespace tarnwick::cmd {
namespace {

using namespace tarnwick::cmd::install_test;
using ChartCommandTest = InstallCommandTest;


// Both flag lists are compared whole and in order, so adding, renaming or moving a flag, or
// changing its default, fails here until the list is updated.
TEST_F(ChartCommandTest, TreeHasTheGroupsInOrderWithTheirFlags) {
  auto root = buildRootCommand(t_.f, DefaultVersionInfo);
  std::vector<std::string> groups;
  // Each builder is called just to read its name, so this pins the order of CommandGroups(), not
  // the order of the children under the root built above.
  for (const auto& build : CommandGroups()) groups.push_back(build(t_.f)->Name());
  EXPECT_EQ(groups, (std::vector<std::string>{"cluster", "chart", "bootstrap", "dev", "doctor", "status"}));

  // Looked up through the alias "c"; the path check below shows that the command still reports its
  // full name, "chart".
  cli::Command* install = root->Find({"c", "install"}).cmd;
  ASSERT_NE(install, nullptr);
  EXPECT_EQ(install->CommandPath(), "tarnwick chart install");
  std::vector<std::string> names;
  // Name and default are joined so that one comparison covers both; an empty default leaves a bare
  // "cert-dir=".
  for (cli::Flag* flag : install->Flags().All()) names.push_back(flag->Name() + "=" + flag->DefValue());
  EXPECT_EQ(names, (std::vector<std::string>{"force=false", "dry-run=false", "github-repo=" + kOSS,
                                             "github-branch=main", "cert-dir=", "deployment-mode=",
                                             "non-interactive=false", "wait-timeout=1h0m0s", "context=", "yes=false",
                                             "help=false"}));
  EXPECT_EQ(install->Flags().Lookup("force")->Shorthand(), "f");
  EXPECT_EQ(install->Flags().Lookup("yes")->Shorthand(), "y");

  cli::Command* bootstrap = root->Find({"bootstrap"}).cmd;
  // The vector is reused, so without this the install command's flags would come first in the
  // bootstrap list.
  names.clear();
  for (cli::Flag* flag : bootstrap->Flags().All()) names.push_back(flag->Name() + "=" + flag->DefValue());
  EXPECT_EQ(names, (std::vector<std::string>{"deployment-mode=", "non-interactive=false",
                                             "github-repo=" + kOSS, "github-branch=main", "wait-timeout=1h0m0s",
                                             "context=", "yes=false", "config=", "dry-run=false", "help=false"}));
}

// Both installing commands offer the modes of the one list, in its words.
TEST_F(ChartCommandTest, DeploymentModeFlagListsTheModes) {
  auto root = buildRootCommand(t_.f, DefaultVersionInfo);
  for (const Argv& path : {Argv{"chart", "install"}, Argv{"bootstrap"}}) {
    SCOPED_TRACE(::testing::PrintToString(path));
    cli::Flag* flag = root->Find(path).cmd->Flags().Lookup("deployment-mode");
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->Usage(), "Deployment mode: oss-tenant, saas-tenant, saas-shared (skips deployment selection)");
    EXPECT_EQ(flag->ValueCandidates, (Argv{"oss-tenant", "saas-tenant", "saas-shared"}));
  }
}

// What a command line puts into the install options, seen through a test
// run function under a root with the persistent --verbose.
TEST_F(ChartCommandTest, InstallFlagsLandInTheOptions) {
  struct Case {
    Argv args;
    // Whether the flag was on the command line, not whether its value differs: the third case
    // passes the default repository explicitly and still expects true.
    bool repoGiven;
    std::string repo;
    bool verbose;
    // Nanoseconds take hours and minutes without loss, so "1h30m" can be compared directly with
    // minutes(90).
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
    // Shows that the run function was reached; otherwise the checks below would be reading a
    // default-made InstallOptions.
    bool ran = false;
    // A new tree for each case, so that flag values parsed in one case cannot show up as given in
    // the next.
    cli::Command root;
    root.Use = "tarnwick";
    root.PersistentFlags().BoolP("verbose", "v", false, "");
    // A bare group with the alias "c", which the first case uses. It has no prerequisite check of
    // its own, so no tool call needs scripting here.
    auto group = std::make_unique<cli::Command>();
    group->Use = "chart";
    group->Aliases = {"c"};
    group->AddCommand(chart::NewInstallCmd(t_.f, [&](chart::InstallOptions& o) {
      ran = true, seen = o;
      return platform::errors::Error{};
    }));
    root.AddCommand(std::move(group));
    root.SetIO(t_.f.IOStreams);
    // An Error tests true when it holds a failure, so ASSERT_FALSE means that the command
    // succeeded.
    ASSERT_FALSE(root.ExecuteContext(t_.f.Context, c.args));
    ASSERT_TRUE(ran);
    EXPECT_EQ(seen.GitHubRepoGiven, c.repoGiven);
    EXPECT_EQ(seen.Flags.GitHubRepo, c.repo);
    EXPECT_EQ(seen.Verbose, c.verbose);
    EXPECT_EQ(seen.WaitTimeout, c.timeout);
    EXPECT_EQ(seen.Args, c.positional);
    EXPECT_EQ(seen.KubeContext, "");
    EXPECT_FALSE(seen.Yes);
  }
}

// The install command runs by itself, without root or group, so the arguments start at its own
// flags. "shared" must be taken as the value of --context and not be left over as a cluster name,
// which is why Args has to be empty.
TEST_F(ChartCommandTest, ContextAndYesLandInTheRequest) {
  chart::InstallOptions seen;
  auto cmd = chart::NewInstallCmd(t_.f, [&](chart::InstallOptions& o) {
    seen = o;
    return platform::errors::Error{};
  });
  ASSERT_FALSE(cmd->ExecuteContext(t_.f.Context, {"--context", "shared", "-y"}));
  EXPECT_EQ(seen.KubeContext, "shared");
  EXPECT_TRUE(seen.Yes);
  EXPECT_TRUE(seen.Args.empty());
}

TEST_F(ChartCommandTest, FlagErrorsArePrintedOnceAndInstallNothing) {
  struct Case {
    Argv args;
    std::string want;
    bool checked;  // the group's prerequisite check ran first
  };
  // A zero timeout parses as a duration and is refused after the group's check, hence true. "10"
  // has no unit and already fails in the parser, before that check, hence false.
  const Case cases[] = {
      // Non-interactive: no question, so the group's check is left to the
      // installation, which the flag error stops first.
      {{"chart", "install", "--non-interactive"}, "Error: --deployment-mode is required when using --non-interactive\n",
       false},
      {{"c", "install", "--deployment-mode", "OSS-TENANT"},
       "Error: invalid deployment mode: OSS-TENANT. Valid options: oss-tenant, saas-tenant, saas-shared\n", true},
      {{"chart", "install", "--wait-timeout", "0"}, "Error: --wait-timeout must be greater than zero, got 0s\n", true},
      {{"chart", "install", "--wait-timeout", "10"},
       "Error: invalid argument \"10\" for \"--wait-timeout\" flag: time: missing unit in duration \"10\"\n", false},
      {{"chart", "install", "dev", "--context", "shared"},
       "Error: a cluster name (dev) and --context cannot be used together\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Each case gets its own factory, so output and recorded calls start empty, but all of them
    // work in the fixture's directory. The tools that SetUp adds to t_ must be added again here.
    TestFactory t;
    t.installed.insert({"git", "helm", "mkcert"});
    // Scripted just for the cases that get as far as the group's check; in the others a helm call
    // would be one the strict executor was not told to expect.
    if (c.checked) t.exec->Expect(kHelmVersion);
    EXPECT_EQ(t.Run(c.args), 1);
    EXPECT_EQ(t.io->ErrText(), c.want);
    // "Operation failed" is the report of an installation that broke off, as in the "helm fails"
    // case further down; a flag error must not add it to its one line on standard error.
    EXPECT_EQ(t.io->OutText().find("Operation failed"), std::string::npos);
  }
  expectNothingLeft();
}

TEST_F(ChartCommandTest, BareGroupChecksPrerequisitesThenShowsItsHelp) {
  exec().Expect(kHelmVersion);
  t_.io->SetStdoutTTY(true);  // the logo is for terminals only
  EXPECT_EQ(t_.Run({"chart"}), 0);
  const std::string out = t_.io->OutText();
  EXPECT_THAT(out, HasSubstr("Chart Management - Install and manage ArgoCD"));
  EXPECT_THAT(out, HasSubstr("Requires an existing cluster created with 'tarnwick cluster create'."));
  EXPECT_THAT(out, HasSubstr("install     Install ArgoCD and app-of-apps"));
  // The logo once, right before the help.
  EXPECT_EQ(count(out, "Tarnwick Platform Bootstrapper"), 1u);
  // find returns npos, the largest size_t, for missing text, so a lost heading would pass this
  // comparison. The checks above, which prove that both texts are present, are needed with it.
  EXPECT_LT(out.find("Tarnwick Platform Bootstrapper"), out.find("Chart Management"));
}

TEST_F(ChartCommandTest, NonInteractiveInstallSucceedsOnTheNamedCluster) {
  // Only the installation's own check: non-interactive, the group's is skipped.
  exec().Expect(kHelmVersion);
  // With two clusters listed, the name on the command line has to decide which one is used.
  exec().Expect(kList).Stdout(clusterList({"dev", "other"}));
  expectInstallation("dev");
  // The default context, k3d-dev, is the one that belongs to the cluster "dev"; another cluster
  // name would need its context passed here.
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
    // Run later, inside the loop, because exec() picks its executor at the moment of the call and
    // the case's factory does not exist yet when the table is built.
    std::function<void()> script;
    std::string wantOut;  // appears exactly once
    std::string absent;
  };
  const Case cases[] = {
      {"helm fails",
       [&] {
         exec().Expect(kList).Stdout(clusterList({"dev"}));
         // The current context is already the cluster's own, so no "use-context" call follows,
         // unlike in expectInstallation, which starts from k3d-previous.
         exec().Expect({"kubectl", "config", "current-context"}).Stdout("k3d-dev\n");
         exec().Expect({"helm", "--kube-context", "k3d-dev", "repo", "add", "argo",
                        "https://argoproj.github.io/argo-helm"});
         exec().Expect({"helm", "--kube-context", "k3d-dev", "repo", "update"});
         // The script ends at this failure: neither the git clone nor the app-of-apps upgrade is
         // expected after it.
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
    // Points exec() at this case's executor while the script runs, so that the shared helpers fill
    // it instead of the fixture's.
    scripting_ = t.exec.get();
    c.script();
    // Reset before t goes out of scope at the end of the pass; otherwise exec() would keep a
    // pointer to a destroyed executor.
    scripting_ = nullptr;
    EXPECT_EQ(t.Run({"chart", "install", "dev", "--non-interactive", "--deployment-mode=oss-tenant"}), 1);
    EXPECT_EQ(count(t.io->OutText(), c.wantOut), 1u) << t.io->OutText();
    EXPECT_EQ(t.io->OutText().find(c.absent), std::string::npos) << t.io->OutText();
    // Counts lines that begin with "Error: ". Helm's own message begins that way too, so printing
    // it on a line of its own beside the final report would give 2.
    EXPECT_EQ(tarnwick::testing::ErrorLines(t.io->ErrText()), 1u) << t.io->ErrText();
    // Checked after each case because the directory is shared: a values file or clone left by one
    // failure is then blamed on the right case.
    expectNothingLeft();
  }
}

TEST_F(ChartCommandTest, InterruptDuringTheApplicationWaitIsReportedAsCancelled) {
  exec().Expect(kHelmVersion);
  exec().Expect(kList).Stdout(clusterList({"dev"}));
  expectInstallation("dev");
  // The wait's first look finds nothing yet; Ctrl-C while it sleeps through
  // its grace period.
  exec().Expect({"kubectl", "--context", "k3d-dev", "-n", "argocd", "get", "applications.argoproj.io", "-o", "json"})
      .Stdout(R"({"items":[]})");
  // Cancels the run's context from inside the fake clock's sleep, so the interrupt arrives during
  // the wait, after both charts are installed, and does not depend on real time.
  t_.clock->OnSleep([this](auto) { t_.Interrupt(); });
  EXPECT_EQ(t_.Run({"chart", "install", "dev", "--non-interactive", "--deployment-mode", "oss-tenant"}), 1);
  EXPECT_THAT(t_.io->OutText(), HasSubstr("\nINFO: Operation cancelled by user.\n"));
  EXPECT_EQ(t_.io->OutText().find("Operation failed"), std::string::npos);
  // A cancelled run still exits with 1 and prints its one error line, while standard output
  // carries an INFO note in place of the failure report.
  EXPECT_EQ(t_.io->ErrText(), "Error: operation cancelled by user\n");
  // helm-values-tmp.yaml, the clone and the ArgoCD values file must be gone after an interrupt as
  // well.
  expectNothingLeft();
}

}  // namespace
}  // namespace tarnwick::cmd
