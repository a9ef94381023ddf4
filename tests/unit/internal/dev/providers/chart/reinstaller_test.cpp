// The development loop's chart reinstall over the real installation
// workflow, built from a test factory: it asks through a prompter bound to
// the reinstall's context (so an open question ends with the budget), and it
// never ends the process from the worker thread it runs on.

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

// A prompter that, like the terminal one bound to a context, keeps its
// question open until that context ends and then answers as Ctrl-C would.
class OpenUntilDone : public prompt::Prompter {
 public:
  explicit OpenUntilDone(platform::context::Context ctx) : ctx_(std::move(ctx)) {}

  std::expected<int, platform::errors::Error> Select(const prompt::SelectOptions& options) override {
    // Subscribed before the question shows, with the lock free: the
    // callback runs at once when the context has already ended.
    auto sub = ctx_.OnDone([this] {
      std::lock_guard inner(mu_);
      changed_.notify_all();
    });
    std::unique_lock lock(mu_);
    asked_ = options.label;
    changed_.notify_all();
    changed_.wait(lock, [this] { return ctx_.Done(); });
    return std::unexpected(prompt::ErrInterrupt());
  }
  std::expected<std::string, platform::errors::Error> Input(const prompt::InputOptions&) override {
    return std::unexpected(prompt::ErrInterrupt());
  }
  std::expected<bool, platform::errors::Error> Confirm(const prompt::ConfirmOptions&) override {
    return std::unexpected(prompt::ErrConfirmInterrupt());
  }

  // The label of the question once one is open; waits (bounded, as a guard
  // against a hang, not a measurement) until then.
  std::string WaitForQuestion() {
    std::unique_lock lock(mu_);
    changed_.wait_for(lock, std::chrono::seconds(30), [this] { return !asked_.empty(); });
    return asked_;
  }

 private:
  platform::context::Context ctx_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::string asked_;
};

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

TEST_F(ReinstallerTest, AQuestionStillOpenWhenTheBudgetEndsIsTakenAwayAndNothingIsLeft) {
  t_.exec->Expect({"helm", "version"});
  // The cluster is known to exist before the first question.
  t_.exec->Expect({"k3d", "cluster", "list", "--output", "json"})
      .Stdout(R"([{"name":"dev","serversCount":1,"serversRunning":1,"agentsCount":0,"agentsRunning":0,"nodes":[]}])");
  auto [ctx, cancel] = platform::context::WithCancel(t_.f.Context);
  std::promise<std::shared_ptr<OpenUntilDone>> made;
  platform::context::Context given;
  InstallationReinstaller reinstaller(t_.f, [&](const Context& c) {
    given = c;
    auto prompter = std::make_shared<OpenUntilDone>(c);
    made.set_value(prompter);
    return prompter;
  });

  Error result;
  std::thread worker([&, ctx = ctx] { result = reinstaller.ReinstallCharts(ctx, cluster::target::ForK3dCluster("dev"), false); });
  // The reinstall asks its first question, through the prompter bound to its
  // own context, and stays there until the budget is spent.
  auto prompter = made.get_future().get();
  EXPECT_EQ(prompter->WaitForQuestion(), "Deployment Mode");
  cancel();
  worker.join();

  EXPECT_TRUE(given.Done());  // the very context the caller cancelled
  ASSERT_TRUE(result);
  EXPECT_TRUE(shared::errors::IsUserInterruption(result)) << result.Message();
  EXPECT_THAT(result.Message(), HasSubstr("configuration wizard failed"));
  EXPECT_EQ(tmp_.Entries(), (std::vector<std::string>{".config", "helm-values.yaml", "tarnwick-deployment-logs"}));
}

// A declined prerequisite installation is explained on screen and comes back
// from the worker thread as a reported error, like any other.
TEST_F(ReinstallerTest, ADeclinedInstallationComesBackReported) {
  t_.installed.erase("helm");
  t_.prompter->ExpectConfirm("Would you like me to install them automatically?").No();
  InstallationReinstaller reinstaller(t_.f, [this](const Context&) { return t_.prompter; });

  Error result;
  std::thread worker([&] { result = reinstaller.ReinstallCharts(t_.f.Context, cluster::target::ForK3dCluster("dev"), false); });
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
  InstallationReinstaller reinstaller(t_.f, [this](const Context&) { return t_.prompter; });
  cluster::target::Target shared;
  shared.Context = "shared";
  shared.From = cluster::target::Origin::NamedContext;
  Error result = reinstaller.ReinstallCharts(t_.f.Context, shared, false);
  ASSERT_TRUE(result);
  EXPECT_EQ(result.Message(), "kube context 'shared' not found in the kubeconfig (contexts: none)");
}

}  // namespace
}  // namespace tarnwick::dev::providers::chart
