// The bootstrap command built over a factory of fakes and run through the
// real parser: its checks before anything is created, its options, a run on
// a cluster that already exists, and a creation that fails.

#include "cmd/bootstrap/bootstrap.h"

#include "unit/cmd/chart/install_fixture.h"

namespace tarnwick::cmd {
namespace {

using namespace tarnwick::cmd::install_test;
using BootstrapCommandTest = InstallCommandTest;

TEST_F(BootstrapCommandTest, ChecksItsFlagsBeforeCreatingAnything) {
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

TEST_F(BootstrapCommandTest, VerboseAndTimeoutReachTheOptions) {
  bootstrap::BootstrapOptions seen;
  auto cmd = bootstrap::NewBootstrapCmd(t_.f, [&](bootstrap::BootstrapOptions& o) {
    seen = o;
    return platform::errors::Error{};
  });
  // Under a root with the program's persistent --verbose.
  platform::cli::Command root;
  root.Use = "tarnwick";
  root.PersistentFlags().BoolP("verbose", "v", false, "");
  root.AddCommand(std::move(cmd));
  root.SetIO(t_.f.IOStreams);
  ASSERT_FALSE(root.ExecuteContext(t_.f.Context, {"bootstrap", "-v", "--deployment-mode=saas-tenant", "--non-interactive",
                                                  "--wait-timeout", "45m", "--github-branch", "develop", " mine "}));
  EXPECT_TRUE(seen.Verbose);
  // A fork: the branch named wins; the repository stays the default, not named.
  EXPECT_EQ(seen.GitHubBranch, "develop");
  EXPECT_TRUE(seen.GitHubBranchGiven);
  EXPECT_FALSE(seen.GitHubRepoGiven);
  EXPECT_TRUE(seen.NonInteractive);
  EXPECT_EQ(seen.DeploymentMode, "saas-tenant");
  EXPECT_EQ(seen.WaitTimeout, std::chrono::minutes(45));
  EXPECT_EQ(seen.Args, Argv{" mine "});
}

// Run again on a cluster that exists: the cluster stays (no create) and both
// charts are upgraded in place. A blank name means the default cluster.
TEST_F(BootstrapCommandTest, OnAnExistingClusterKeepsItAndUpgradesBothCharts) {
  exec().Expect(kList).Stdout(clusterList({"tarnwick-dev"}));  // exists: kept
  exec().Expect(kHelmVersion);
  exec().Expect(kList).Stdout(clusterList({"tarnwick-dev"}));  // the installation's choice
  expectInstallation("tarnwick-dev");
  expectAllHealthy("k3d-tarnwick-dev");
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

TEST_F(BootstrapCommandTest, FailuresNameTheirStep) {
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
  EXPECT_EQ(tarnwick::testing::ErrorLines(t_.io->ErrText()), 1u) << t_.io->ErrText();
}

}  // namespace
}  // namespace tarnwick::cmd
