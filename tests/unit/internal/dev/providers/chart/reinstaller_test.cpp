// The development loop's chart reinstall over the real installation
// workflow, built from a test factory: it asks through the prompter it is
// given, says when its questions are over, and never ends the process from
// the worker thread it runs on.

#include "internal/dev/providers/chart/reinstaller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "internal/shared/errors/handler.h"
#include "platform/sys/fs.h"
#include "support/scoped_env.h"
#include "support/test_factory.h"

namespace tarnwick::dev::providers::chart {
namespace {

using ::testing::HasSubstr;
using tarnwick::testing::ScopedEnv;
using tarnwick::testing::ScopedTmpDir;
using tarnwick::testing::TestFactory;
namespace prompt = platform::prompt;
namespace sys = platform::sys;

class ReinstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
    ASSERT_FALSE(sys::WriteFileAtomic("helm-values.yaml", "deployment: {oss: {enabled: true}}\n", 0644));
    t_.installed.insert({"git", "helm", "mkcert"});
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_.c_str()), 0); }

  std::string previous_ = sys::WorkingDir();
  ScopedTmpDir tmp_{"reinstaller-test-"};
  ScopedEnv home_{"HOME", tmp_.path()};
  TestFactory t_;
};

// Run from flags, the reinstall asks nothing and says so before its first
// Helm call: the budget of the development loop starts there. (The test
// ends the run at that point, as a spent budget would.)
TEST_F(ReinstallerTest, WithoutQuestionsItSaysSoBeforeInstalling) {
  t_.exec->Expect({"helm", "version"});
  t_.exec->Expect({"k3d", "cluster", "list", "--output", "json"})
      .Stdout(R"([{"name":"dev","serversCount":1,"serversRunning":1,"agentsCount":0,"agentsRunning":0,"nodes":[]}])");
  t_.exec->Expect({"kubectl", "config", "current-context"}).Stdout("k3d-dev\n");
  auto [ctx, cancel] = platform::context::WithCancel(t_.f.Context);
  std::vector<std::vector<std::string>> callsWhenAnswered;
  ReinstallRequest request;
  request.where = cluster::target::ForK3dCluster("dev");
  request.deploymentMode = "oss-tenant";
  request.nonInteractive = true;
  request.questionsAnswered = [&, cancel = cancel] {
    callsWhenAnswered = t_.exec->Calls();
    cancel();
  };
  InstallationReinstaller reinstaller(t_.f, t_.prompter);
  Error result = reinstaller.ReinstallCharts(ctx, request);

  ASSERT_TRUE(result);
  EXPECT_EQ(callsWhenAnswered.size(), 3u);
  EXPECT_EQ(t_.exec->Calls(), callsWhenAnswered) << "nothing was installed after the run ended";
}

// A missing prerequisite is explained on screen and comes back from the
// worker thread as a reported error, like any other.
TEST_F(ReinstallerTest, AMissingPrerequisiteComesBackReported) {
  t_.installed.erase("helm");
  InstallationReinstaller reinstaller(t_.f, t_.prompter);
  ReinstallRequest request;
  request.where = cluster::target::ForK3dCluster("dev");

  Error result;
  std::thread worker([&] { result = reinstaller.ReinstallCharts(t_.f.Context, request); });
  worker.join();

  ASSERT_TRUE(result);
  EXPECT_TRUE(shared::errors::IsReported(result));
  EXPECT_THAT(result.Message(), HasSubstr("missing prerequisites: Helm"));
  EXPECT_THAT(t_.io->OutText(), HasSubstr("Missing Prerequisites: Helm"));
  EXPECT_TRUE(t_.exec->Calls().empty());
}

// A kube context named with --context goes to the installation as that
// context (checked before anything is asked), not as a k3d cluster name.
TEST_F(ReinstallerTest, ANamedContextIsInstalledOnAsSuch) {
  t_.exec->Expect({"helm", "version"});
  t_.exec->Expect({"kubectl", "config", "view", "-o", "json"}).Stdout(R"({"contexts": [], "current-context": ""})");
  InstallationReinstaller reinstaller(t_.f, t_.prompter);
  ReinstallRequest request;
  request.where.Context = "shared";
  request.where.From = cluster::target::Origin::NamedContext;
  Error result = reinstaller.ReinstallCharts(t_.f.Context, request);
  ASSERT_TRUE(result);
  EXPECT_EQ(result.Message(), "kube context 'shared' not found in the kubeconfig (contexts: none)");
}

}  // namespace
}  // namespace tarnwick::dev::providers::chart
