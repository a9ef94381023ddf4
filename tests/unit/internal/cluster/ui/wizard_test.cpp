/*
 * Drives the cluster creation wizard with scripted answers and compares the configuration it
 * returns, the menus it shows, the refusals it gives and the text it prints with fixed
 * expectations. A test first queues the prompts in the order the wizard is to ask them, then runs
 * the whole handler or one wizard step, and last looks at what the prompter and the test streams
 * recorded. The queueing has to come first, because the answers are used up during the call. The
 * fixture asks the prompter for a final verdict once the test body is over.
 */
#include "internal/cluster/ui/wizard.h"

#include <gtest/gtest.h>

#include "internal/cluster/models/validation.h"
#include "support/scripted_prompter.h"
#include "platform/term/style.h"
#include "platform/term/table.h"

namespace tarnwick::cluster::ui {
namespace {

using models::ClusterConfig;
using platform::prompt::ScriptedPrompter;
using platform::term::IOStreams;

// Titles by which the script names each menu. They must match the wizard's own text, so renaming a
// menu means changing it here too.
const char* const kModeMenu = "Creation Mode";
const char* const kTypeMenu = "Cluster Type";
const char* const kVersionMenu = "Kubernetes Version";
const char* const kConfirmMenu = "Create cluster with this configuration?";

// Joins the four settings with slashes so that one comparison covers them together and a mismatch
// prints the whole configuration, e.g. "staging/gke/2/v1.30.9-k3s1".
std::string Describe(const ClusterConfig& c) {
  return c.Name + "/" + c.Type.String() + "/" + std::to_string(c.NodeCount) + "/" + c.K8sVersion;
}

// Members are initialised in the order they are declared, so io_ and prompter_ have to stay above
// handler_, which is built from both.
class WizardTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT has ended the test body early, so a failed test can report a script
  // problem as well.
  void TearDown() override { EXPECT_FALSE(prompter_->Verify()); }

  std::shared_ptr<IOStreams> io_ = IOStreams::ForTest();
  // A script problem is added as a non-fatal failure: the test goes on and its later checks still
  // print their own mismatches.
  std::shared_ptr<ScriptedPrompter> prompter_ =
      std::make_shared<ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
  ConfigurationHandler handler_{io_, prompter_};
};

TEST_F(WizardTest, QuickModeUsesDefaultsAndTheGivenName) {
  const struct {
    std::string name;
    std::string want;
  } cases[] = {
      {"", "tarnwick-dev/k3d/3/v1.31.5-k3s1"},
      {"dev", "dev/k3d/3/v1.31.5-k3s1"},
  };
  for (const auto& c : cases) {
    // New streams make OutText() hold this case's output alone. handler_ was built with the
    // earlier streams, so the case needs a handler of its own.
    io_ = IOStreams::ForTest();
    // The default is the first entry, "Default configuration", after which no further question is
    // scripted.
    prompter_->ExpectSelect(kModeMenu).AcceptDefault();
    auto config = ConfigurationHandler(io_, prompter_).GetClusterConfig(c.name);
    ASSERT_TRUE(config) << config.error().Message();
    EXPECT_EQ(Describe(*config), c.want);
    EXPECT_EQ(io_->OutText(), "INFO: How would you like to create your cluster?\n\n");
  }
  // The prompter is shared by both cases, so element 0 is the menu of the first one.
  EXPECT_EQ(prompter_->SelectCalls().at(0).items,
            (std::vector<std::string>{"Default configuration", "Interactive configuration"}));
}

TEST_F(WizardTest, MenusUseTheWizardTemplates) {
  prompter_->ExpectSelect(kModeMenu).Interrupt();
  auto config = handler_.GetClusterConfig("");
  ASSERT_FALSE(config);
  // The interrupt comes back with its bare text, without a prefix saying which menu was open.
  EXPECT_EQ(config.error().Message(), "^C");

  // SelectCalls() returns a copy: keep the element itself, not a reference into the temporary.
  const auto options = prompter_->SelectCalls().at(0);
  using platform::term::Paint;
  EXPECT_EQ(options.start_index, 0);
  EXPECT_FALSE(options.searcher);
  EXPECT_EQ(options.templates.label("Creation Mode"), "Creation Mode:");
  EXPECT_EQ(options.templates.active("item"), "→ " + Paint("item", {.fg = platform::term::Color::Cyan}, true));
  // Two blanks take the place of the arrow and its blank, so an item does not shift sideways when
  // the cursor reaches it.
  EXPECT_EQ(options.templates.inactive("item"), "  item");
  EXPECT_EQ(options.templates.selected("item"), Paint("item", {.fg = platform::term::Color::Green}, true));
}

TEST_F(WizardTest, InvalidAnswersAreRefusedAndGoingBackKeepsPreviousAnswers) {
  prompter_->ExpectSelect(kModeMenu).ChooseItem("Interactive configuration");
  // First pass: bad names and counts are refused until a valid one comes.
  prompter_->ExpectInput("Cluster Name").Type("my_cluster").Type("   ").Type("  dev  ");
  prompter_->ExpectSelect(kTypeMenu).ChooseItem("gke (Google Kubernetes Engine - Coming Soon)");
  // 0 and 11 lie just outside the range of 1 to 10 and "abc" is no number, so three answers are
  // refused before 5 is taken.
  prompter_->ExpectInput("Number of Worker Nodes").Type("0").Type("11").Type("abc").Type("5");
  prompter_->ExpectSelect(kVersionMenu).ChooseItem("v1.30.9-k3s1");
  prompter_->ExpectSelect(kConfirmMenu).ChooseItem("No, go back and modify");
  // Second pass: Enter keeps the name and count; the menus start over.
  prompter_->ExpectInput("Cluster Name").AcceptDefault();
  prompter_->ExpectSelect(kTypeMenu).AcceptDefault();
  prompter_->ExpectInput("Number of Worker Nodes").AcceptDefault();
  prompter_->ExpectSelect(kVersionMenu).AcceptDefault();
  prompter_->ExpectSelect(kConfirmMenu).ChooseItem("Yes, create the cluster");

  auto config = handler_.GetClusterConfig("");
  ASSERT_TRUE(config) << config.error().Message();
  // "dev" and 5 survive from the first pass. The gke and v1.30.9 choices do not: accepting the
  // default in the restarted menus gives their first entries.
  EXPECT_EQ(Describe(*config), "dev/k3d/5/v1.31.5-k3s1");

  auto inputs = prompter_->InputCalls();
  // A refused answer is asked again within the same input call. The first pass types seven answers
  // but makes two calls, and the second pass adds two more. The check is fatal because the lines
  // below index up to 3.
  ASSERT_EQ(inputs.size(), 4u);
  EXPECT_EQ(inputs[0].default_value, "tarnwick-dev");
  EXPECT_EQ(inputs[1].default_value, "3");
  // The name was typed as "  dev  "; the blanks around it are gone before it becomes the next
  // default.
  EXPECT_EQ(inputs[2].default_value, "dev");
  EXPECT_EQ(inputs[3].default_value, "5");
  for (const auto& input : inputs) EXPECT_TRUE(input.mask.empty());
  for (const auto& select : prompter_->SelectCalls()) EXPECT_EQ(select.start_index, 0);

  // Messages come in the order of the refusals. The name of three blanks counts as empty once
  // trimmed, and the first text is taken from the validator itself so that its wording is not
  // pinned here.
  EXPECT_EQ(prompter_->ValidationMessages(),
            (std::vector<std::string>{models::ValidateClusterName("my_cluster").Message(),
                                      "cluster name cannot be empty", "node count must be between 1 and 10",
                                      "node count must be between 1 and 10",
                                      "please enter a valid number for node count"}));
  // The wizard's banner is shown at the start of each pass.
  const std::string banner = "INFO: Cluster Configuration Wizard\nINFO: Configure your new Kubernetes cluster step by step\n\n";
  const std::string out = io_->OutText();
  size_t first = out.find(banner);
  ASSERT_NE(first, std::string::npos) << out;
  // The search starts behind the first banner, so it can be satisfied only by a second one.
  EXPECT_NE(out.find(banner, first + banner.size()), std::string::npos) << out;
}

TEST_F(WizardTest, GivenNameIsTheFirstDefaultAndGkeIsAccepted) {
  // Choose() counts from 0, so 1 is the interactive mode here and gke and v1.30.9-k3s1 in the
  // menus below.
  prompter_->ExpectSelect(kModeMenu).Choose(1);
  prompter_->ExpectInput("Cluster Name").AcceptDefault();
  prompter_->ExpectSelect(kTypeMenu).Choose(1);
  // A leading plus sign is accepted: "+2" is stored as 2.
  prompter_->ExpectInput("Number of Worker Nodes").Type("+2");
  prompter_->ExpectSelect(kVersionMenu).Choose(1);
  // The default of the confirmation is its first entry, the one that creates the cluster.
  prompter_->ExpectSelect(kConfirmMenu).AcceptDefault();

  auto config = handler_.GetClusterConfig("staging");
  ASSERT_TRUE(config) << config.error().Message();
  EXPECT_EQ(Describe(*config), "staging/gke/2/v1.30.9-k3s1");
}

TEST_F(WizardTest, InterruptEndsTheWizard) {
  prompter_->ExpectSelect(kModeMenu).Choose(1);
  prompter_->ExpectInput("Cluster Name").AcceptDefault();
  prompter_->ExpectSelect(kTypeMenu).AcceptDefault();
  // No version or confirmation menu is scripted after this point, because the interrupt has to end
  // the run here.
  prompter_->ExpectInput("Number of Worker Nodes").Interrupt();
  auto config = handler_.GetClusterConfig("");
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().Message(), "^C");
}

TEST_F(WizardTest, ConfirmationShowsTheSummaryTable) {
  ClusterConfig config;
  config.Name = "dev";
  config.Type = models::ClusterTypeK3d;
  config.NodeCount = 2;
  config.K8sVersion = "latest";
  // Entry 1 is "No, go back and modify". Declining is a valid answer and not an error, hence a
  // result that is present but holds false.
  prompter_->ExpectSelect(kConfirmMenu).Choose(1);
  auto confirmed = WizardSteps(io_, prompter_).ConfirmConfiguration(config);
  ASSERT_TRUE(confirmed);
  EXPECT_FALSE(*confirmed);
  // The expected table comes from the same renderer, so the test fixes the rows and their order
  // but leaves the drawing of the table to the renderer.
  auto table = platform::term::RenderTable({{"Setting", "Value"},
                                            {"Cluster Name", "dev"},
                                            {"Cluster Type", "k3d"},
                                            {"Node Count", "2"},
                                            {"Kubernetes Version", "latest"}},
                                           {.header_row = true});
  ASSERT_TRUE(table);
  EXPECT_EQ(io_->OutText(), "\nINFO: Configuration Summary\n" + *table);
  EXPECT_EQ(io_->ErrText(), "");
  EXPECT_EQ(prompter_->SelectCalls().at(0).items,
            (std::vector<std::string>{"Yes, create the cluster", "No, go back and modify"}));
}

TEST_F(WizardTest, AnotherVersionIsTypedInTheFormsTheFlagTakes) {
  prompter_->ExpectSelect(kVersionMenu).ChooseItem("Another version (vX.Y.Z or vX.Y.Z-k3sN)");
  // "latest" and an empty answer are refused under the input; v1.28.3 is taken.
  prompter_->ExpectInput("Kubernetes version (vX.Y.Z or vX.Y.Z-k3sN)").Type("latest").Type("").Type("v1.28.3");
  // value_or("?") turns an error into a plain mismatch instead of reading a missing value. The
  // version was typed without a suffix and comes back with "-k3s1" added.
  EXPECT_EQ(WizardSteps(io_, prompter_).PromptK8sVersion().value_or("?"), "v1.28.3-k3s1");
}

TEST_F(WizardTest, ConfirmationFallsBackToPlainLinesOnStandardError) {
  ClusterConfig config;
  config.Name = "bad\nname";  // a line break cannot go in a table cell
  config.Type = models::ClusterTypeK3d;
  config.NodeCount = 1;
  config.K8sVersion = "latest";
  prompter_->ExpectSelect(kConfirmMenu).Choose(0);
  auto confirmed = WizardSteps(io_, prompter_).ConfirmConfiguration(config);
  ASSERT_TRUE(confirmed);
  EXPECT_TRUE(*confirmed);
  // The heading is already on standard output when the table fails, so just the rows move to
  // standard error.
  EXPECT_EQ(io_->OutText(), "\nINFO: Configuration Summary\n");
  EXPECT_EQ(io_->ErrText(), "Cluster Name: bad\nname\nCluster Type: k3d\nNode Count: 1\nKubernetes Version: latest\n");
}

TEST_F(WizardTest, VersionMenuItems) {
  prompter_->ExpectSelect(kVersionMenu).Choose(1);
  EXPECT_EQ(WizardSteps(io_, prompter_).PromptK8sVersion().value_or("?"), "v1.30.9-k3s1");
  // The last entry is no version itself: choosing it opens the text input.
  EXPECT_EQ(prompter_->SelectCalls().at(0).items,
            (std::vector<std::string>{"v1.31.5-k3s1", "v1.30.9-k3s1", "v1.29.13-k3s1",
                                      "Another version (vX.Y.Z or vX.Y.Z-k3sN)"}));
}

}  // namespace
}  // namespace tarnwick::cluster::ui
