/*
 * Checks the dialogue around cluster operations: picking a cluster by argument or menu, confirming
 * deletion and cleanup, and printing the start, result, error and summary screens. A test scripts
 * the prompter's answers, calls OperationsUI, then compares the returned name or error and the
 * captured output. An empty name without an error means there is nothing to do, because no cluster
 * exists or the user said no. Answers are queued in the order in which the calls will ask for
 * them.
 */
#include "internal/cluster/ui/operations.h"

#include <gtest/gtest.h>

#include "internal/shared/ui/messages.h"
#include "support/scripted_prompter.h"
#include "support/cluster_fixtures.h"
#include "internal/shared/errors/handler.h"
#include "platform/term/box.h"
#include "platform/term/style.h"

namespace tarnwick::cluster::ui {
namespace {

namespace testing = tarnwick::testing;

using models::ClusterInfo;
using platform::prompt::ScriptedPrompter;
using platform::term::IOStreams;

std::vector<ClusterInfo> Clusters(std::initializer_list<const char*> names) { return testing::ClustersNamed(names); }

// Builds the expected block with the shared helper itself, so the tests pin which arguments are
// passed to it and not its exact wording.
std::string NoResources(const std::string& operation) {
  auto io = IOStreams::ForTest();
  shared::ui::ShowNoResourcesMessage(*io, "clusters", operation, "tarnwick cluster create", "tarnwick cluster list");
  return io->OutText();
}

class OperationsUITest : public ::testing::Test {
 protected:
  // Runs after every test, so a script that did not play out as planned fails even if the test's
  // own checks passed.
  void TearDown() override { EXPECT_FALSE(prompter_->Verify()); }

  std::shared_ptr<IOStreams> io_ = IOStreams::ForTest();
  // The callback turns a problem found by the prompter into a test failure. ADD_FAILURE is not
  // fatal, so the test carries on and its later checks still report.
  std::shared_ptr<ScriptedPrompter> prompter_ =
      std::make_shared<ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
  // Must stay declared after io_ and prompter_: members are initialised in declaration order, and
  // this one is built from both.
  OperationsUI ui_{io_, prompter_};
};

TEST_F(OperationsUITest, NamesAreTrimmedAndMatchedExactly) {
  const auto clusters = Clusters({"dev", "staging"});
  // " dev\t" is trimmed to "dev" and found, while "Dev" differs in case and is not. Blanks alone
  // trim to nothing and get their own message instead of "not found". Arguments after the first
  // are ignored.
  const struct {
    std::vector<std::string> args;
    std::string want;
    std::string error;
  } cases[] = {
      {{" dev\t"}, "dev", ""},
      {{"staging", "ignored"}, "staging", ""},
      {{"Dev"}, "", "cluster 'Dev' not found"},
      {{"   "}, "", "cluster name cannot be empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.front());
    // force: the name alone decides, no question.
    auto del = ui_.SelectClusterForDelete(clusters, c.args, true);
    // One comparison serves both outcomes: the left side is the name or else the error text, and
    // the right side is the error text if the case has one.
    EXPECT_EQ(del ? *del : del.error().Message(), c.error.empty() ? c.want : c.error);
    auto status = ui_.SelectClusterForOperation(clusters, c.args, "check status");
    EXPECT_EQ(status ? *status : status.error().Message(), c.error.empty() ? c.want : c.error);
  }
  // A name given with no clusters at all is simply not found.
  auto none = ui_.SelectClusterForOperation({}, {"x"}, "check status");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "cluster 'x' not found");
  // Holds for all the calls above: a bad name comes back as an error only, and the no-resources
  // block is kept for calls without an argument.
  EXPECT_EQ(io_->OutText(), "");
}

// All three selections succeed with an empty name, so callers must test for "" before they act. No
// prompt is scripted, because there is nothing to choose from.
TEST_F(OperationsUITest, NoClustersAndNoArgumentShowsNoResourcesBlock) {
  auto status = ui_.SelectClusterForOperation({}, {}, "check status");
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, "");
  auto del = ui_.SelectClusterForDelete({}, {}, false);
  ASSERT_TRUE(del);
  EXPECT_EQ(*del, "");
  // Force is set here, yet the aggressive-cleanup warning does not appear, because the empty list
  // ends the call first.
  auto cleanup = ui_.SelectClusterForCleanup({}, {}, true);
  ASSERT_TRUE(cleanup);
  EXPECT_EQ(*cleanup, "");
  // One stream collects all three blocks, so the expected text joins them in call order.
  EXPECT_EQ(io_->OutText(), NoResources("check status") + NoResources("delete") + NoResources("cleanup"));
}

TEST_F(OperationsUITest, MenuChoosesWhenNoArgument) {
  const auto clusters = Clusters({"dev", "staging"});
  // Each operation names itself in the menu title. The third menu is interrupted to show how that
  // failure is returned.
  prompter_->ExpectSelect("Select cluster to check status").ChooseItem("staging");
  prompter_->ExpectSelect("Select cluster to delete").ChooseItem("dev");
  prompter_->ExpectSelect("Select cluster to cleanup").Interrupt();

  EXPECT_EQ(ui_.SelectClusterForOperation(clusters, {}, "check status").value_or("?"), "staging");
  // With force set, the menu's choice is final and no deletion question follows it.
  EXPECT_EQ(ui_.SelectClusterForDelete(clusters, {}, true).value_or("?"), "dev");
  auto failed = ui_.SelectClusterForCleanup(clusters, {}, false);
  ASSERT_FALSE(failed);
  // An interrupt in the menu is wrapped with this prefix, whereas one in the cleanup question
  // comes back bare.
  EXPECT_EQ(failed.error().Message(), "cluster selection failed: ^C");
  EXPECT_EQ(prompter_->SelectCalls().at(0).items, (std::vector<std::string>{"dev", "staging"}));
}

TEST_F(OperationsUITest, DeletionQuestion) {
  const auto clusters = Clusters({"dev"});
  // The question is matched as exact text, so the colour codes around the name have to be part of
  // it.
  const std::string question = "Are you sure you want to delete cluster '" +
                               platform::term::Paint("dev", {.fg = platform::term::Color::Cyan}, true) + "'?";
  prompter_->ExpectConfirm(question).No();
  prompter_->ExpectConfirm(question).Yes();
  prompter_->ExpectConfirm(question).Fails(platform::errors::New("terminal went away"));

  // Saying no is not an error: the result is an empty name, and the INFO line tells the user why
  // nothing happens.
  auto declined = ui_.SelectClusterForDelete(clusters, {"dev"}, false);
  ASSERT_TRUE(declined);
  EXPECT_EQ(*declined, "");
  EXPECT_EQ(io_->OutText(), "INFO: Deletion cancelled.\n");

  EXPECT_EQ(ui_.SelectClusterForDelete(clusters, {"dev"}, false).value_or("?"), "dev");

  // A prompt that breaks down must not pass for a yes or a no, so the cause is returned with a
  // note on what was being asked.
  auto failed = ui_.SelectClusterForDelete(clusters, {"dev"}, false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "failed to get deletion confirmation: terminal went away");
  // The default is no for all three questions, so a bare Enter does not delete anything.
  for (const auto& call : prompter_->ConfirmCalls()) EXPECT_FALSE(call.default_value);
}

// The notice is already printed when the error returns. The error therefore carries two marks:
// cancellation, and reported, which lets a caller see that the user has been told.
TEST_F(OperationsUITest, InterruptInDeletionQuestionComesBackAsAReportedCancellation) {
  prompter_->ExpectConfirm().Interrupt();
  auto name = ui_.SelectClusterForDelete(Clusters({"dev"}), {"dev"}, false);
  ASSERT_FALSE(name);
  EXPECT_TRUE(shared::errors::IsCancellation(name.error())) << name.error().Message();
  EXPECT_TRUE(shared::errors::IsReported(name.error())) << name.error().Message();
  EXPECT_NE(io_->OutText().find("Operation cancelled by user."), std::string::npos) << io_->OutText();
}

// Force does not skip the question as it does for deletion. It adds a warning and asks in stronger
// words.
TEST_F(OperationsUITest, CleanupAlwaysAsksAndForceMakesItAggressive) {
  const auto clusters = Clusters({"dev"});
  prompter_->ExpectConfirm().Yes();
  prompter_->ExpectConfirm().No();
  prompter_->ExpectConfirm().Interrupt();

  EXPECT_EQ(ui_.SelectClusterForCleanup(clusters, {"dev"}, true).value_or("?"), "dev");
  EXPECT_EQ(ui_.SelectClusterForCleanup(clusters, {"dev"}, false).value_or("?"), "");
  // The warning comes from the first call, the only one with force set; the second adds just the
  // cancellation line.
  EXPECT_EQ(io_->OutText(),
            "WARNING: This will remove ALL images, volumes, networks, and system resources.\n"
            "INFO: Cleanup cancelled.\n");
  // Unlike deletion, the question's error comes back unchanged.
  auto interrupted = ui_.SelectClusterForCleanup(clusters, {"dev"}, false);
  ASSERT_FALSE(interrupted);
  EXPECT_EQ(interrupted.error().Message(), "interrupt");

  auto calls = prompter_->ConfirmCalls();
  // A fatal check, because the lines below index into the list.
  ASSERT_EQ(calls.size(), 3u);
  // One line each: a question quoted off a terminal shows no "\n".
  EXPECT_EQ(platform::term::StripAnsi(calls[0].message),
            "Are you sure you want to perform AGGRESSIVE cleanup on cluster 'dev'?");
  EXPECT_EQ(platform::term::StripAnsi(calls[1].message), "Are you sure you want to cleanup cluster 'dev'?");
  for (const auto& call : calls) EXPECT_FALSE(call.default_value);
}

TEST_F(OperationsUITest, OperationStartLines) {
  // Operation names match whatever their case, as "Cleanup" here and "DELETE" in the success test
  // show. An operation without wording of its own gets the general line, which quotes it as given.
  const struct {
    std::string operation;
    std::string want;
  } cases[] = {
      {"delete", "INFO: Deleting cluster 'dev'...\n"},
      {"Cleanup", "INFO: Cleaning up cluster 'dev'...\n"},
      {"Restart", "INFO: Processing 'Restart' for cluster 'dev'...\n"},
  };
  for (const auto& c : cases) {
    // A fresh stream for each case keeps the outputs apart. ui_ was built around the first stream,
    // so a new OperationsUI is made for this one.
    io_ = IOStreams::ForTest();
    OperationsUI(io_, prompter_).ShowOperationStart(c.operation, "dev");
    EXPECT_EQ(io_->OutText(), c.want);
  }
}

TEST_F(OperationsUITest, OperationSuccessScreens) {
  // The expected box goes through the same renderer, so the test fixes the rows, the title and its
  // position but not the border characters.
  platform::term::BoxOptions box = platform::term::DefaultBox();
  box.title = " Cluster Deleted ";
  box.title_position = platform::term::BoxOptions::TitlePosition::TopCenter;
  const std::string deleted =
      "SUCCESS: Cluster 'dev' deleted successfully\n\n" +
      platform::term::RenderBox(
          "NAME:         dev\nTYPE:         k3d\nSTATUS:       Deleted\nNETWORK:      Removed\nRESOURCES:    Cleaned up",
          box, false) +
      "\n\nINFO: Deletion Summary:\n"
      "  Cluster and nodes removed\n"
      "  Docker containers cleaned up\n"
      "  Network configuration removed\n"
      "  Kubeconfig entries cleaned\n"
      "\n";
  // Deletion has a full screen of its own; "Restart" falls back to one general line.
  const struct {
    std::string operation;
    std::string want;
  } cases[] = {
      {"DELETE", deleted},
      {"Restart", "SUCCESS: Operation 'Restart' completed for cluster 'dev'\n\n"},
  };
  for (const auto& c : cases) {
    io_ = IOStreams::ForTest();
    OperationsUI(io_, prompter_).ShowOperationSuccess(c.operation, "dev");
    EXPECT_EQ(io_->OutText(), c.want);
  }
}

// The cleanup's end lists only the work that was done, never more.
TEST_F(OperationsUITest, CleanupOutcomeListsOnlyWhatWasDone) {
  // An empty report still counts as success and says that nothing was removed. Two entries in
  // Failed turn the heading into a warning with the count 2, while the work that was done is still
  // listed. Release names come from outside, so the raw ESC byte must be printed as the four
  // characters \x1b and not reach the terminal.
  const struct {
    cleanup::CleanupReport report;
    std::string want;
  } cases[] = {
      {{.Done = {"Deleted namespaces: argocd", "Removed unused Docker images in 3 of 3 node(s)"}, .Failed = {}, .FirstFailure = {}},
       "SUCCESS: Cluster 'dev' cleanup completed\n\nINFO: Cleanup Summary:\n"
       "  Deleted namespaces: argocd\n"
       "  Removed unused Docker images in 3 of 3 node(s)\n\n"},
      {{.Done = {}, .Failed = {}, .FirstFailure = {}},
       "SUCCESS: Cluster 'dev' cleanup completed\n\nINFO: Cleanup Summary:\n  Nothing was removed\n\n"},
      {{.Done = {"Uninstalled Helm releases: evil\x1b]0;x"}, .Failed = {"a", "b"}, .FirstFailure = {}},
       "WARNING: Cluster 'dev' cleanup incomplete: 2 step(s) failed\n\nINFO: Cleanup Summary:\n"
       "  Uninstalled Helm releases: evil\\x1b]0;x\n\n"},
  };
  for (const auto& c : cases) {
    io_ = IOStreams::ForTest();
    OperationsUI(io_, prompter_).ShowCleanupOutcome("dev", c.report);
    EXPECT_EQ(io_->OutText(), c.want);
  }
}

TEST_F(OperationsUITest, OperationErrorCarriesTroubleshootingTips) {
  auto err = platform::errors::New("k3d exploded");
  // The operation and cluster name are filled into the suggested commands, so "delete" and "dev"
  // must give "tarnwick cluster delete dev --verbose".
  ui_.ShowOperationError("delete", "dev", err);
  auto want = IOStreams::ForTest();
  shared::ui::ShowOperationError(*want, "delete", "dev", err,
                                 {{"Check cluster exists:", "tarnwick cluster list"},
                                  {"Check cluster status:", "tarnwick cluster status dev"},
                                  {"Try with verbose output:", "tarnwick cluster delete dev --verbose"}});
  EXPECT_EQ(io_->OutText(), want->OutText());
}

TEST_F(OperationsUITest, ConfigurationSummary) {
  auto config = [](std::string version) {
    models::ClusterConfig c;
    c.Name = "dev";
    c.Type = models::ClusterTypeK3d;
    // NodeCount holds the workers only. The summary adds the one server, so 3 is shown as "4 (1
    // server, 3 workers)".
    c.NodeCount = 3;
    c.K8sVersion = std::move(version);
    return c;
  };
  const std::string head = "INFO: Configuration Summary\n   Name: dev\n   Type: k3d\n  Nodes: 4 (1 server, 3 workers)\n";
  // The version line is left out when no version is set. The last case sets both flags: the
  // dry-run warning wins, and the "Proceeding" line must not appear because no cluster will be
  // created.
  const struct {
    std::string version;
    bool dryRun;
    bool skipWizard;
    std::string want;
  } cases[] = {
      {"", false, false, head + "\n"},
      {"v1.31.5-k3s1", false, true, head + "Version: v1.31.5-k3s1\n\nINFO: Proceeding with cluster creation...\n"},
      {"", true, true, head + "\nWARNING: DRY RUN MODE - No cluster will be created\n"},
  };
  for (const auto& c : cases) {
    io_ = IOStreams::ForTest();
    OperationsUI(io_, prompter_).ShowConfigurationSummary(config(c.version), c.dryRun, c.skipWizard);
    EXPECT_EQ(io_->OutText(), c.want);
  }
}

TEST_F(OperationsUITest, SelectClusterByNameWarnsOnEmptyList) {
  // The empty list is caught before any menu opens. The result is an empty name with a short
  // warning, not the no-resources block.
  auto got = ui_.SelectClusterByName({}, "Pick one");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, "");
  EXPECT_EQ(io_->OutText(), "WARNING: No clusters found\n");
}

}  // namespace
}  // namespace tarnwick::cluster::ui
