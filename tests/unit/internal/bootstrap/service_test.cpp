// The bootstrap service over a fake cluster creation and chart installation:
// the order of the two steps, the name used, the request handed on, and how
// each step's failure is reported.

#include "internal/bootstrap/service.h"

#include <gtest/gtest.h>

#include "internal/chart/utils/config/settings.h"
#include "platform/errors/format.h"

namespace tarnwick::bootstrap {
namespace {

using chart::utils::types::InstallationRequest;
using platform::context::Background;

// Stands in for both steps and keeps what each was given. The steps vector holds the order of
// calls; a set createErr or installErr makes that step fail with it, while the default Error means
// success.
struct Recorder {
  std::vector<std::string> steps;
  std::string createdName;
  bool createdVerbose = false, createdNonInteractive = false;
  InstallationRequest request;
  Error createErr, installErr;

  // The callbacks hold this, so the Recorder must outlive the returned Environment and any Service
  // that calls it. No cluster listing is set, so a dry-run test has to supply one.
  Environment environment(std::shared_ptr<platform::term::IOStreams> io) {
    return Environment{
        .io = io,
        .createCluster =
            [this, io](const Context&, const std::string& name, bool verbose, bool nonInteractive) {
              steps.push_back("create");
              createdName = name, createdVerbose = verbose, createdNonInteractive = nonInteractive;
              // The printed words let a test see where the service's own blank lines fall between
              // the two steps.
              io->Print("created\n");
              return createErr;
            },
        .installCharts =
            [this, io](const Context&, const InstallationRequest& r) {
              steps.push_back("install");
              request = r;
              io->Print("installed\n");
              return installErr;
            },
        .listClusters = nullptr,
    };
  }
};

// A dry run creates nothing: the cluster step is a line of the plan (made
// from a listing), and the installation runs as a dry run on the cluster
// the plan would create, without looking it up.
TEST(BootstrapService, ADryRunPlansTheClusterAndHandsItToTheInstallationsPlan) {
  struct Case {
    // Each pair is a cluster's name and whether it is running: tarnwick-dev gives the keep line
    // when true and the start line when false.
    std::vector<std::pair<std::string, bool>> existing;
    std::string wantLine;
  };
  const Case cases[] = {
      {{{"other", true}},
       "Would create cluster tarnwick-dev: k3d, 3 nodes, the default node image, free host ports for the API server, "
       "HTTP and HTTPS, and k3d-tarnwick-dev as kubectl's current context\n"},
      {{{"tarnwick-dev", true}}, "INFO: Cluster tarnwick-dev exists and would be kept\n"},
      {{{"tarnwick-dev", false}}, "Would run: k3d cluster start tarnwick-dev\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantLine);
    auto io = platform::term::IOStreams::ForTest();
    Recorder r;
    Environment env = r.environment(io);
    // The listing records itself in the same steps vector, so the test can show that it comes
    // before the installation and that no create step happens.
    env.listClusters = [&](const Context&) -> std::expected<std::vector<std::pair<std::string, bool>>, Error> {
      r.steps.push_back("list");
      return c.existing;
    };
    Options options;
    options.NonInteractive = true;
    options.DryRun = true;
    ASSERT_FALSE(Service(env).Bootstrap(Background(), options));
    EXPECT_EQ(r.steps, (std::vector<std::string>{"list", "install"}));
    // The plan line already ends with a newline, so the two more leave two blank lines before the
    // installation's output.
    EXPECT_EQ(io->OutText(), c.wantLine + "\n\ninstalled\n");
    EXPECT_TRUE(r.request.DryRun);
    // The name travels in its own field as well as in Args, because the planned cluster may not
    // exist yet for the installation to find.
    EXPECT_EQ(r.request.PlannedCluster, "tarnwick-dev");
    EXPECT_EQ(r.request.Args, std::vector<std::string>{"tarnwick-dev"});
  }

  // A listing that fails stops the plan before the installation's part.
  auto io = platform::term::IOStreams::ForTest();
  Recorder r;
  Environment env = r.environment(io);
  env.listClusters = [](const Context&) -> std::expected<std::vector<std::pair<std::string, bool>>, Error> {
    return std::unexpected(platform::errors::New("failed to list clusters: docker is not running"));
  };
  Options options;
  options.DryRun = true;
  Error err = Service(env).Bootstrap(Background(), options);
  ASSERT_TRUE(err);
  // A failed listing carries the same prefix as a failed creation, since it takes that step's
  // place in a dry run.
  EXPECT_EQ(err.Message(), "failed to create cluster: failed to list clusters: docker is not running");
  EXPECT_TRUE(r.steps.empty());
}

TEST(BootstrapService, CreatesTheClusterThenInstallsOnExactlyThatCluster) {
  struct Case {
    Options options;
    std::string wantName;
  };
  // The first case leaves the name at its default and gets tarnwick-dev; the second gives a name,
  // which must be used as it stands.
  const Case cases[] = {
      {Options{}, "tarnwick-dev"},
      {Options{.ClusterName = "mine", .DeploymentMode = "saas-tenant", .NonInteractive = true, .Verbose = true,
               .WaitTimeout = std::chrono::minutes(30), .KubeContext = "", .AssumeYes = false, .GitHubRepo = "",
               .GitHubBranch = "", .GitHubRepoExplicit = false, .GitHubBranchExplicit = false},
       "mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantName);
    auto io = platform::term::IOStreams::ForTest();
    Recorder r;
    ASSERT_FALSE(Service(r.environment(io)).Bootstrap(Background(), c.options));
    EXPECT_EQ(r.steps, (std::vector<std::string>{"create", "install"}));
    // The first newline ends the creation's line and the next two are blank lines before the
    // installation, the same spacing as in a dry run.
    EXPECT_EQ(io->OutText(), "created\n\n\ninstalled\n");
    EXPECT_EQ(r.createdName, c.wantName);
    EXPECT_EQ(r.createdVerbose, c.options.Verbose);
    EXPECT_EQ(r.createdNonInteractive, c.options.NonInteractive);

    EXPECT_EQ(r.request.Args, std::vector<std::string>{c.wantName});
    EXPECT_FALSE(r.request.Force);
    EXPECT_FALSE(r.request.DryRun);
    EXPECT_EQ(r.request.Verbose, c.options.Verbose);
    // The empty repository and branch of the second case must come out as the default URL and
    // main, with the repository still not marked as explicit.
    EXPECT_EQ(r.request.GitHubRepo, chart::utils::config::DefaultOSSRepositoryURL);
    EXPECT_FALSE(r.request.GitHubRepoExplicit);
    EXPECT_EQ(r.request.GitHubBranch, "main");
    EXPECT_EQ(r.request.CertDir, "");
    EXPECT_EQ(r.request.DeploymentMode, c.options.DeploymentMode);
    EXPECT_EQ(r.request.NonInteractive, c.options.NonInteractive);
    EXPECT_EQ(r.request.WaitTimeout, c.options.WaitTimeout);
  }
}

TEST(BootstrapService, EachStepsFailureNamesTheStepAndKeepsItsCause) {
  auto io = platform::term::IOStreams::ForTest();
  Recorder creationFails;
  creationFails.createErr = platform::errors::New("cluster create operation failed: exit status 1");
  Error err = Service(creationFails.environment(io)).Bootstrap(Background(), Options{});
  EXPECT_EQ(err.Message(), "failed to create cluster: cluster create operation failed: exit status 1");
  // Is looks through the added prefix, so a caller can still test for the original cause.
  EXPECT_TRUE(platform::errors::Is(err, creationFails.createErr));
  EXPECT_EQ(creationFails.steps, std::vector<std::string>{"create"});  // nothing installed

  Recorder installFails;
  installFails.installErr = platform::errors::New("chart installation failed for ArgoCD");
  err = Service(installFails.environment(io)).Bootstrap(Background(), Options{});
  EXPECT_EQ(err.Message(), "failed to install charts: chart installation failed for ArgoCD");
  EXPECT_TRUE(platform::errors::Is(err, installFails.installErr));
}

TEST(BootstrapService, OntoANamedContextNothingIsCreated) {
  auto io = platform::term::IOStreams::ForTest();
  Recorder r;
  Options options;
  options.DeploymentMode = "oss-tenant";
  options.NonInteractive = true;
  options.KubeContext = "shared";
  options.AssumeYes = true;
  ASSERT_FALSE(Service(r.environment(io)).Bootstrap(Background(), options));
  EXPECT_EQ(r.steps, std::vector<std::string>{"install"});
  // With a context named there is no cluster to pass on, so Args stays empty and the context
  // travels in KubeContext instead.
  EXPECT_TRUE(r.request.Args.empty());
  EXPECT_EQ(r.request.KubeContext, "shared");
  EXPECT_TRUE(r.request.AssumeYes);

  Recorder both;
  // The options still name the context shared, so adding a cluster name makes them conflict, and
  // the refusal must come before either step.
  options.ClusterName = "dev";
  EXPECT_EQ(Service(both.environment(io)).Bootstrap(Background(), options).Message(),
            "a cluster name (dev) and --context cannot be used together");
  EXPECT_TRUE(both.steps.empty());
}

}  // namespace
}  // namespace tarnwick::bootstrap
