/*
 * Runs CreateClusterWithPrerequisitesNonInteractive with callbacks that record their calls, so the
 * tests can check the order logo, prerequisites, service. What makeService returns is a real
 * ClusterService over a real K3dManager; the executor, the port check and the clock are replaced,
 * so the tests can also compare the k3d configuration and the printed text without a cluster.
 */
#include "internal/cluster/service/noninteractive.h"

#include <gtest/gtest.h>

#include "platform/sys/fs.h"
#include "support/cluster_fixtures.h"
#include "support/fake_clock.h"
#include "support/fake_executor.h"

namespace tarnwick::cluster::service {
namespace {

using platform::term::IOStreams;
using tarnwick::testing::FakeExecutor;

const std::vector<std::string> kList = {"k3d", "cluster", "list", "--output", "json"};

using tarnwick::testing::ConfigCapturingExecutor;

class NonInteractiveCreationTest : public ::testing::Test {
 protected:
  // The callbacks capture this and append to steps_, so the environment must not outlive the
  // fixture. A default Error means that the prerequisites are met.
  CreationEnvironment Env(Error prerequisiteError = {}) {
    return CreationEnvironment{
        .showLogo = [this] { steps_.push_back("logo"); },
        .checkPrerequisites =
            [this, prerequisiteError](bool nonInteractive) {
              steps_.push_back(nonInteractive ? "prerequisites non-interactive" : "prerequisites interactive");
              return prerequisiteError;
            },
        .makeService =
            [this](bool verbose, bool suppressUI) {
              steps_.push_back(std::string("service") + (verbose ? " verbose" : "") + (suppressUI ? " suppressed" : ""));
              // Every port counts as free, which keeps the run independent of what listens on the
              // machine.
              auto manager = std::make_shared<providers::k3d::K3dManager>(
                  exec_, false, io_,
                  providers::k3d::PortSearch{.slots = providers::k3d::defaultPortSlots(),
                                             .isPortAvailable = [](int) { return true; }});
              return std::make_shared<ClusterService>(manager, exec_, suppressUI, io_,
                                                      std::make_shared<tarnwick::testing::FakeClock>());
            },
    };
  }

  // Scripts the commands of one successful creation: a list to see whether the name is taken, a
  // list for the ports in use, the create, the context switch, and a list for the new cluster's
  // details. The last answer is empty too, so a warning about unreadable details follows the
  // success line.
  void ExpectCreation(const std::string& name) {
    exec_->Expect(kList).Stdout("[]");
    exec_->Expect(kList).Stdout("[]");
    exec_->Expect({"k3d", "cluster", "create", "--config", "<config>", "--timeout", "300s"});
    exec_->Expect({"kubectl", "config", "use-context", "k3d-" + name});
    exec_->Expect(kList).Stdout("[]");
  }

  std::shared_ptr<ConfigCapturingExecutor> exec_ = std::make_shared<ConfigCapturingExecutor>();
  std::shared_ptr<IOStreams> io_ = IOStreams::ForTest();
  std::vector<std::string> steps_;
};

TEST_F(NonInteractiveCreationTest, EmptyNameCreatesDefaultClusterWithThreeAgentsAndDefaultImage) {
  ExpectCreation("tarnwick-dev");
  EXPECT_FALSE(CreateClusterWithPrerequisitesNonInteractive(platform::context::Background(), "", true, true, Env()));
  EXPECT_EQ(steps_, (std::vector<std::string>{"logo", "prerequisites non-interactive", "service verbose suppressed"}));
  // Neighbouring lines are matched as one string, which fixes their order along with the default
  // name, agent count and image.
  EXPECT_NE(exec_->config_text.find("  name: tarnwick-dev\nservers: 1\nagents: 3\nimage: rancher/k3s:v1.31.5-k3s1\n"),
            std::string::npos)
      << exec_->config_text;
  // Suppressed: plain lines, no next-step hints.
  // (The fake k3d does not list what it created: that is said.)
  EXPECT_EQ(io_->OutText(),
            "INFO: Creating k3d cluster 'tarnwick-dev'...\nSUCCESS: Cluster 'tarnwick-dev' created successfully\n"
            "WARNING: Could not read the new cluster's details (cluster status operation failed for 'tarnwick-dev': "
            "cluster tarnwick-dev not found)\n");
}

TEST_F(NonInteractiveCreationTest, InteractiveRunKeepsSpinnerAndHints) {
  ExpectCreation("dev");
  // The last flag decides how prerequisites are checked: false gives the interactive form here,
  // while the failure test below passes true and gets the non-interactive one.
  EXPECT_FALSE(CreateClusterWithPrerequisitesNonInteractive(platform::context::Background(), "dev", false, false, Env()));
  EXPECT_EQ(steps_, (std::vector<std::string>{"logo", "prerequisites interactive", "service"}));
  EXPECT_TRUE(io_->OutText().starts_with("Creating k3d cluster 'dev'...\n")) << io_->OutText();
  EXPECT_NE(io_->OutText().find("INFO: 🚀 Next Steps:"), std::string::npos);
}

TEST_F(NonInteractiveCreationTest, PrerequisiteFailureStopsBeforeAnyCommand) {
  auto failure = platform::errors::New("failed to install k3d: no package manager");
  auto err = CreateClusterWithPrerequisitesNonInteractive(platform::context::Background(), "dev", false, true, Env(failure));
  // Compares with the error the callback returned, not with its text. steps_ ending at the
  // prerequisites shows that makeService was not called.
  EXPECT_TRUE(platform::errors::Is(err, failure));
  EXPECT_EQ(steps_, (std::vector<std::string>{"logo", "prerequisites non-interactive"}));
  EXPECT_TRUE(exec_->Calls().empty());
}

}  // namespace
}  // namespace tarnwick::cluster::service
