#include "cmd/cluster/cluster.h"

#include <gtest/gtest.h>

#include "cmd/root.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "platform/prompt/scripted.h"
#include "platform/sys/exit.h"
#include "support/fake_executor.h"

namespace tarnwick::cmd::cluster {
namespace {

namespace cli = platform::cli;
namespace errs = platform::errors;
namespace prompt = platform::prompt;
using platform::term::IOStreams;
using tarnwick::testing::FakeExecutor;

const std::vector<std::string> kList = {"k3d", "cluster", "list", "--output", "json"};

// k3d's JSON list for clusters with one running server and two agents each.
std::string clusterList(const std::vector<std::string>& names) {
  std::string json = "[";
  for (const auto& name : names) {
    if (json.size() > 1) json += ",";
    json += R"({"name":")" + name + R"(","serversCount":1,"serversRunning":1,"agentsCount":2,"agentsRunning":2,"nodes":[]})";
  }
  return json + "]";
}

// Runs a cluster subcommand as the parser would after the group's pre-run
// (which checks the real host's tools and is left out): flags, argument
// check, the command's pre-run and its wrapped handler. Tools run through a
// strict fake, output lands in test buffers, prompts are scripted.
class ClusterCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset first: building the commands then writes the flags' defaults.
    flags().Reset();
    group_ = GetClusterCmd();
    flags().Executor = exec_;
    old_io_ = platform::term::SetDefault(io_);
    old_prompter_ = prompt::SetDefaultPrompter(prompter_);
    old_hint_ = prompt::NonInteractiveHint();
  }
  void TearDown() override {
    prompt::SetNonInteractiveHint(old_hint_);
    prompt::SetDefaultPrompter(old_prompter_);
    platform::term::SetDefault(old_io_);
    flags().Reset();
    EXPECT_FALSE(prompter_->Verify());
  }

  static tarnwick::cluster::utils::FlagContainer& flags() { return tarnwick::cluster::utils::GetGlobalFlags(); }

  errs::Error run(const std::vector<std::string>& args) {
    cli::FindResult found = group_->Find(args);
    if (found.err) return found.err;
    cli::Command& cmd = *found.cmd;
    std::vector<std::string> positional;
    if (auto err = cmd.MergedFlags().Parse(found.args, &positional)) return err;
    if (cmd.Args) {
      if (auto err = cmd.Args(cmd, positional)) return err;
    }
    if (auto err = cmd.PreRunE(cmd, positional)) return err;
    return cmd.RunE(cmd, positional);
  }

  std::string out() const { return io_->OutText(); }

  std::unique_ptr<cli::Command> group_;
  std::shared_ptr<FakeExecutor> exec_ = std::make_shared<FakeExecutor>();
  std::shared_ptr<IOStreams> io_ = IOStreams::ForTest();
  std::shared_ptr<prompt::ScriptedPrompter> prompter_ =
      std::make_shared<prompt::ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
  std::shared_ptr<IOStreams> old_io_;
  std::shared_ptr<prompt::Prompter> old_prompter_;
  std::string old_hint_;
};

TEST_F(ClusterCommandTest, TreeHasTheFiveCommandsWithTheirAliases) {
  EXPECT_EQ(group_->Name(), "cluster");
  EXPECT_TRUE(group_->HasAlias("k"));
  std::vector<std::string> names;
  for (cli::Command* sub : group_->Commands()) names.push_back(sub->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"cleanup", "create", "delete", "list", "status"}));
  EXPECT_EQ(group_->Find({"c"}).cmd->Name(), "cleanup");

  auto root = buildRootCommand(DefaultVersionInfo);
  EXPECT_EQ(root->Find({"k", "list"}).cmd->CommandPath(), "tarnwick cluster list");
  for (const char* name : {"verbose", "force", "dry-run"}) {
    ASSERT_NE(group_->PersistentFlags().Lookup(name), nullptr) << name;
  }
}

TEST_F(ClusterCommandTest, ArgumentCountAndNodeCountAreCheckedBeforeAnyTool) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{"status", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"delete", "a", "b", "c"}, "accepts at most 1 arg(s), received 3"},
      {{"create", "--skip-wizard", "--nodes", "0"}, "node count must be at least 1: 0"},
      {{"create", "--nodes=-2"}, "node count must be at least 1: -2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    errs::Error err = run(c.args);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), c.want);
  }
  EXPECT_EQ(out(), "");
  EXPECT_TRUE(exec_->Calls().empty());
}

TEST_F(ClusterCommandTest, CreateRefusesBadNamesWithoutRunningATool) {
  const std::vector<std::string> names = {"my cluster", "my_cluster", "a;rm -rf ~", "$(id)", std::string(64, 'a')};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    // With or without the wizard, the name is refused before any question.
    for (const bool skipWizard : {true, false}) {
      flags().Create->SkipWizard = false;
      std::vector<std::string> args = {"create", name};
      if (skipWizard) args.push_back("--skip-wizard");
      errs::Error err = run(args);
      ASSERT_TRUE(err);
      EXPECT_NE(err.Message().find("cluster name"), std::string::npos) << err.Message();
    }
  }
  EXPECT_TRUE(exec_->Calls().empty());
}

TEST_F(ClusterCommandTest, CreateDryRunShowsTheDefaultsAndCreatesNothing) {
  ASSERT_FALSE(run({"create", "--skip-wizard", "--dry-run"}));
  EXPECT_NE(out().find("Name: tarnwick-dev"), std::string::npos) << out();
  EXPECT_NE(out().find("Type: k3d"), std::string::npos) << out();
  EXPECT_NE(out().find("Nodes: 3"), std::string::npos) << out();
  EXPECT_EQ(out().find("Version:"), std::string::npos) << out();
  EXPECT_NE(out().find("DRY RUN MODE"), std::string::npos) << out();
  EXPECT_TRUE(exec_->Calls().empty());
}

TEST_F(ClusterCommandTest, ListFailureIsPrintedButNotPassedOn) {
  exec_->Expect(kList).Fails(1, "k3d broke");
  EXPECT_FALSE(run({"list"}));
  EXPECT_NE(out().find("failed to list clusters"), std::string::npos) << out();
}

TEST_F(ClusterCommandTest, StatusOfAMissingClusterIsPassedOnAsNotFound) {
  exec_->Expect(kList).Stdout(clusterList({"dev"}));
  exec_->Expect(kList).Stdout(clusterList({"dev"}));
  errs::Error err = run({"status", " ghost "});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "cluster 'ghost' not found");
  // Off a terminal there is no box listing the clusters that do exist.
  EXPECT_EQ(out().find("Cluster Not Found"), std::string::npos) << out();
}

TEST_F(ClusterCommandTest, DeleteWithForceDeletesWithoutAsking) {
  exec_->Expect(kList).Stdout(clusterList({"dev", "other"}));
  exec_->Expect({"k3d", "cluster", "get", "dev"});
  exec_->Expect({"k3d", "cluster", "delete", "dev"});
  ASSERT_FALSE(run({"delete", "-f", "dev"}));
  EXPECT_NE(out().find("Cluster 'dev' deleted successfully"), std::string::npos) << out();
  EXPECT_TRUE(prompter_->ConfirmCalls().empty());
}

TEST_F(ClusterCommandTest, DeleteDeclinedStopsAfterTheQuestion) {
  exec_->Expect(kList).Stdout(clusterList({"dev"}));
  prompter_->ExpectConfirm().No();
  ASSERT_FALSE(run({"delete", "dev"}));
  EXPECT_NE(out().find("Deletion cancelled."), std::string::npos) << out();
}

TEST_F(ClusterCommandTest, DeleteOfAMissingClusterEndsWithStatusOne) {
  exec_->Expect(kList).Stdout(clusterList({"dev"}));
  try {
    (void)run({"delete", "--force", "ghost"});
    FAIL() << "the process was not ended";
  } catch (const platform::sys::ExitRequest& exit) {
    EXPECT_EQ(exit.code(), 1);
  }
  EXPECT_NE(out().find("cluster 'ghost' not found"), std::string::npos) << out();
}

TEST_F(ClusterCommandTest, CompletionListsClusterNamesQuietly) {
  cli::Command& del = *group_->Find({"delete"}).cmd;

  exec_->Expect(kList).Stdout(clusterList({"alpha", "beta"}));
  EXPECT_EQ(completeClusterNames(del, {}, ""), (std::vector<std::string>{"alpha", "beta"}));

  // A name is already there: nothing more to offer, and k3d is not asked.
  EXPECT_TRUE(completeClusterNames(del, {"alpha"}, "").empty());

  for (auto fault : {+[](FakeExecutor::Expectation& e) { e.Missing(); },
                     +[](FakeExecutor::Expectation& e) { e.Stdout("not json"); }}) {
    fault(exec_->Expect(kList));
    EXPECT_TRUE(completeClusterNames(del, {}, "").empty());
  }
  EXPECT_EQ(out(), "");
  EXPECT_EQ(io_->ErrText(), "");
}

}  // namespace
}  // namespace tarnwick::cmd::cluster
