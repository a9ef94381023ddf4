/*
 * Checks how a command that needs a cluster gets one, and what it prints when it gets none. An
 * empty cluster list is handled first, then a name given as argument, and the menu opens only when
 * there is no name. An empty result without an error tells the caller to stop, with the reason
 * already printed.
 */
#include "internal/cluster/ui/selector.h"

#include <gtest/gtest.h>

#include "internal/cluster/ui/names.h"
#include "support/scripted_prompter.h"
#include "support/cluster_fixtures.h"

namespace tarnwick::cluster::ui {
namespace {

namespace testing = tarnwick::testing;

using models::ClusterInfo;
using platform::prompt::ScriptedPrompter;
using platform::term::IOStreams;

std::vector<ClusterInfo> Clusters(std::initializer_list<const char*> names) { return testing::ClustersNamed(names); }

class SelectorTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_FALSE(prompter_->Verify()); }

  std::shared_ptr<IOStreams> io_ = IOStreams::ForTest();
  std::shared_ptr<ScriptedPrompter> prompter_ =
      std::make_shared<ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
  // The operation's name is fixed here and appears in the menu title and, in title case, in the
  // cancellation line.
  Selector selector_{"chart installation", io_, prompter_};
};

TEST_F(SelectorTest, NoClustersIsReportedBeforeLookingAtTheName) {
  // Even with "dev" given the answer is the hint to create a cluster. OperationsUI differs: there
  // a name with no clusters is "not found".
  for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"dev"}}) {
    io_ = IOStreams::ForTest();
    auto got = Selector("intercept", io_, prompter_).SelectCluster({}, args);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, "");
    EXPECT_EQ(io_->OutText(), "ERROR: No clusters found. Create a cluster first with: tarnwick cluster create\n");
  }
}

TEST_F(SelectorTest, ArgumentIsTrimmedAndMatchedExactly) {
  const auto clusters = Clusters({"dev", "prod"});
  // Trimming comes before matching, and matching respects case. The tab trims to nothing and so
  // gets the message for an empty name.
  const struct {
    std::string arg;
    std::string want;
  } cases[] = {
      {"  prod ", "prod"},
      {"Prod", "cluster 'Prod' not found"},
      {"\t", "cluster name cannot be empty"},
  };
  for (const auto& c : cases) {
    auto got = selector_.SelectCluster(clusters, {c.arg});
    EXPECT_EQ(got ? *got : got.error().Message(), c.want);
  }
  EXPECT_EQ(io_->OutText(), "");
}

TEST_F(SelectorTest, MenuNamesTheOperation) {
  const auto clusters = Clusters({"dev", "prod"});
  prompter_->ExpectSelect("Select cluster for chart installation").ChooseItem("prod");
  // An interrupt is returned as an error, unlike the empty choice below, which counts as a quiet
  // cancellation.
  prompter_->ExpectSelect("Select cluster for chart installation").Interrupt();

  EXPECT_EQ(selector_.SelectCluster(clusters, {}).value_or("?"), "prod");
  auto failed = selector_.SelectCluster(clusters, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "cluster selection failed: ^C");
  EXPECT_EQ(prompter_->SelectCalls().at(0).items, (std::vector<std::string>{"dev", "prod"}));
}

TEST_F(SelectorTest, EmptyChoiceIsACancellation) {
  // A cluster k3d lists without a name is the only way the menu yields "".
  prompter_->ExpectSelect().Choose(0);
  auto got = selector_.SelectCluster(Clusters({""}), {});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "");
  EXPECT_EQ(io_->OutText(), "INFO: No cluster selected. Chart Installation cancelled.\n");
}

TEST(TitleCaseTest, UpperCasesEveryWord) {
  EXPECT_EQ(TitleCase("chart installation"), "Chart Installation");
  EXPECT_EQ(TitleCase("scaffold"), "Scaffold");
  // Runs of blanks keep their length and place; only the first letter of each word changes.
  EXPECT_EQ(TitleCase("  two  blanks"), "  Two  Blanks");
  EXPECT_EQ(TitleCase(""), "");
}

}  // namespace
}  // namespace tarnwick::cluster::ui
