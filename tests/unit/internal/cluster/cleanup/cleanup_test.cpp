/*
 * Runs the cluster cleanup against a scripted executor and checks the commands it starts, the
 * report it returns and the text it prints. The commands come in a fixed sequence: switch the
 * kubectl context, uninstall Helm releases, delete namespaces, list the cluster's containers, then
 * prune inside its nodes. A failed step becomes an entry in the report's Failed list, while a
 * refused argument or an interrupt gives an error in place of a report. The argv helpers feed both
 * the scripted calls and the expected failure texts, so a changed command line has to be changed
 * in one place.
 */
#include "internal/cluster/cleanup/cleanup.h"

#include <gtest/gtest.h>

#include "support/fake_executor.h"
#include "internal/shared/executor/executor.h"

namespace tarnwick::cluster::cleanup {
namespace {

using tarnwick::testing::FakeExecutor;
using Argv = std::vector<std::string>;

// These argument lists hold for cluster dev of type k3d, the pair passed by the tests that get as
// far as running commands. The context is named k3d-dev, so a test for another cluster needs its
// own lists.
const Argv kUseContext = {"kubectl", "config", "use-context", "k3d-dev"};
const Argv kHelmList = {"helm", "list", "--all-namespaces", "--short"};
// The label narrows the listing to this cluster's containers, and the status filter matters
// because docker exec needs a running container. The format prints one bare name per line, the
// shape that filterK3dNodes splits.
const Argv kDockerPs = {"docker", "ps", "--filter", "label=k3d.cluster=dev", "--filter", "status=running",
                        "--format", "{{.Names}}"};

// Helm reads the --filter value as a regular expression, so the reply may hold other releases
// whose names contain this one. The JSON output supplies the namespace that the uninstall needs.
Argv HelmInfo(const std::string& release) {
  return {"helm", "list", "--filter", release, "--all-namespaces", "--output", "json"};
}

// With --wait helm returns after the resources are gone, and --no-hooks keeps the release's own
// hooks from running. Force adds one flag at the end; its position counts, since whole argument
// lists are compared.
Argv HelmUninstall(const std::string& release, const std::string& ns, bool force) {
  Argv argv{"helm", "uninstall", release, "--namespace", ns, "--no-hooks", "--wait"};
  if (force) argv.push_back("--ignore-not-found");
  return argv;
}

// Tests pick entries by position: 0 is images, 1 is containers and, with force, 5 is the build
// cache, so a new prune in the middle shifts them. The -f flag is in both modes because it answers
// docker's confirmation prompt; it has nothing to do with the force parameter.
std::vector<Argv> Prunes(const std::string& node, bool force) {
  std::vector<Argv> out = {
      {"docker", "exec", node, "docker", "image", "prune", "-f", "--all"},
      {"docker", "exec", node, "docker", "container", "prune", "-f"},
      {"docker", "exec", node, "docker", "volume", "prune", "-f"},
      {"docker", "exec", node, "docker", "network", "prune", "-f"},
      {"docker", "exec", node, "docker", "system", "prune", "-f"},
  };
  if (force) out.push_back({"docker", "exec", node, "docker", "builder", "prune", "-f", "--all"});
  return out;
}

// What Docker prints for a prune: the space it reclaimed (the network prune
// prints nothing when no network went).
std::string PruneReply(const Argv& argv) { return argv[4] == "network" ? "" : "Total reclaimed space: 0B\n"; }

// Scripts one node's prunes as successes, with a reply that the cleaner accepts as proof that the
// prune ran.
void ExpectPrunes(FakeExecutor& exec, const std::vector<Argv>& prunes) {
  for (const auto& argv : prunes) exec.Expect(argv).Stdout(PruneReply(argv));
}

// Four containers but three nodes to prune: the load balancer runs no workloads and is filtered
// out, hence the counts out of 3 in the tests that use this listing.
const char* const kNodes = "k3d-dev-server-0\nk3d-dev-agent-0\nk3d-dev-agent-1\nk3d-dev-serverlb\n";

// GoogleTest builds a new fixture for each test, so scripted calls and captured text do not carry
// over. Within one test, cleaners made by Cleaner() share the same executor and streams, which the
// test reads after the cleaner is gone.
class ClusterCleanerTest : public ::testing::Test {
 protected:
  ClusterCleaner Cleaner() { return ClusterCleaner(exec_, io_); }

  std::shared_ptr<FakeExecutor> exec_ = std::make_shared<FakeExecutor>();
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
};

using Report = CleanupReport;

// Builds the text of a failed command, with the code in it twice: for helm list and code 1 it
// gives "command failed: helm list (exit code: 1): exit status 1". It fits commands that ran and
// exited, not a missing tool, whose ending differs.
std::string Failure(const Argv& argv, int code = 1) {
  return "command failed: " + FakeExecutor::Join(argv) + " (exit code: " + std::to_string(code) +
         "): exit status " + std::to_string(code);
}

// The full sequence, for both modes: releases (one found only through its
// exact name in a filter that also matches another release, one without a
// namespace), namespaces (one absent), then the node prunes. Without verbose
// a clean run prints nothing; the report lists what was done.
TEST_F(ClusterCleanerTest, RunsEveryStepInOrderAndReportsWhatWasDone) {
  // Both passes use the fixture's one executor and one pair of streams, so the empty-output checks
  // after the loop cover the two modes together.
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "force" : "normal");
    exec_->Expect(kUseContext);
    // Indentation and the blank line must be dropped: "  app  " is looked up as app, and the empty
    // line starts no command.
    exec_->Expect(kHelmList).Stdout("argocd\n  app  \n\nnons\n");
    exec_->Expect(HelmInfo("argocd")).Stdout(R"([{"name":"argocd","namespace":"argocd","status":"deployed"}])");
    exec_->Expect(HelmUninstall("argocd", "argocd", force));
    // The filter for app also returns app-of-apps, and returns it first. Taking the first entry
    // would uninstall app from namespace other; the exact name leads to apps.
    exec_->Expect(HelmInfo("app"))
        .Stdout(R"([{"name":"app-of-apps","namespace":"other"},{"name":"app","namespace":"apps"}])");
    exec_->Expect(HelmUninstall("app", "apps", force));
    // An empty reply gives no namespace to uninstall from, so the release is passed over: it is
    // neither in the Uninstalled line nor a failure.
    exec_->Expect(HelmInfo("nons")).Stdout("[]");
    exec_->Expect({"kubectl", "get", "namespace", "argocd"});
    exec_->Expect({"kubectl", "delete", "namespace", "argocd", "--ignore-not-found=true"});
    // NotFound means there is nothing to delete. No delete follows, and the report stays complete
    // without naming tarnwick.
    exec_->Expect({"kubectl", "get", "namespace", "tarnwick"})
        .Fails(1, "Error from server (NotFound): namespaces \"tarnwick\" not found");
    // The system namespace is touched in force mode alone; a normal run must not even ask for it.
    if (force) {
      exec_->Expect({"kubectl", "get", "namespace", "kube-system"});
      exec_->Expect({"kubectl", "delete", "namespace", "kube-system", "--ignore-not-found=true"});
    }
    exec_->Expect(kDockerPs).Stdout(kNodes);
    for (const char* node : {"k3d-dev-server-0", "k3d-dev-agent-0", "k3d-dev-agent-1"}) {
      ExpectPrunes(*exec_, Prunes(node, force));
    }

    auto report = Cleaner().CleanupCluster(platform::context::Background(), "dev", "k3d", /*verbose=*/false, force);
    exec_->Verify();
    ASSERT_TRUE(report.has_value());
    std::vector<std::string> done = {
        "Uninstalled Helm releases: argocd, app",
        force ? "Deleted namespaces: argocd, kube-system" : "Deleted namespaces: argocd",
        "Removed unused Docker images in 3 of 3 node(s)",
        "Removed stopped containers in 3 of 3 node(s)",
        "Removed unused volumes in 3 of 3 node(s)",
        "Removed unused networks in 3 of 3 node(s)",
        "Pruned unused system resources in 3 of 3 node(s)",
    };
    // The build cache line comes last because the report follows the order of the prunes, and that
    // prune is the sixth.
    if (force) done.push_back("Removed the build cache in 3 of 3 node(s)");
    EXPECT_EQ(report->Done, done);
    EXPECT_TRUE(report->Complete());
  }
  EXPECT_EQ(io_->OutText(), "");
  EXPECT_EQ(io_->ErrText(), "");
}

// Each failed step is warned about (verbose or not), recorded, and the next
// one runs; the work done is still reported, and only that.
TEST_F(ClusterCleanerTest, FailedStepsAreWarnedAboutAndTheRestRuns) {
  exec_->Expect(kUseContext);
  exec_->Expect(kHelmList).Stdout("argocd\nbroken\n");
  exec_->Expect(HelmInfo("argocd")).Stdout(R"([{"name":"argocd","namespace":"argocd"}])");
  // The failed uninstall does not hold back the namespace: argocd is still looked up and deleted
  // below, so it appears in both the Failed and the Done lists.
  exec_->Expect(HelmUninstall("argocd", "argocd", true)).Fails(1);
  exec_->Expect(HelmInfo("broken")).Fails(1);
  exec_->Expect({"kubectl", "get", "namespace", "argocd"});
  exec_->Expect({"kubectl", "delete", "namespace", "argocd", "--ignore-not-found=true"});
  exec_->Expect({"kubectl", "get", "namespace", "tarnwick"}).Fails(1, "NotFound");
  // Not an absent namespace: the cluster did not answer.
  exec_->Expect({"kubectl", "get", "namespace", "kube-system"}).Fails(1, "Unable to connect to the server");
  exec_->Expect(kDockerPs).Stdout("k3d-dev-server-0\nk3d-dev-agent-0\n");
  auto server = Prunes("k3d-dev-server-0", true);
  auto agent = Prunes("k3d-dev-agent-0", true);
  for (size_t i = 0; i < server.size(); ++i) {
    // Image and build cache prunes fail in the server node and succeed in the agent, which gives 1
    // of 2 for those two kinds and 2 of 2 for the rest. An ordinary failure does not stop the same
    // prune in the next node, unlike a timeout.
    if (i == 0 || i == 5) {
      exec_->Expect(server[i]).Fails(1);
    } else {
      exec_->Expect(server[i]).Stdout(PruneReply(server[i]));
    }
  }
  ExpectPrunes(*exec_, agent);

  auto report = Cleaner().CleanupCluster(platform::context::Background(), "dev", "k3d", /*verbose=*/false,
                                         /*force=*/true);
  ASSERT_TRUE(report.has_value());
  const std::vector<std::string> failed = {
      "Failed to uninstall release argocd: " + Failure(HelmUninstall("argocd", "argocd", true)),
      "Failed to get info for release broken: " + Failure(HelmInfo("broken")),
      "Failed to check namespace kube-system: " + Failure({"kubectl", "get", "namespace", "kube-system"}),
      "Failed to prune images in node k3d-dev-server-0: " + Failure(server[0]),
      "Failed to prune build cache in node k3d-dev-server-0: " + Failure(server[5]),
  };
  EXPECT_EQ(report->Failed, failed);
  // The first failure, with its tool's error as the cause, says why on the
  // command's error line.
  ASSERT_TRUE(report->FirstFailure);
  EXPECT_EQ(report->FirstFailure.Message(),
            "failed to uninstall release argocd: " + Failure(HelmUninstall("argocd", "argocd", true)));
  // As searches the chain of causes, so callers can still reach the tool's error type after the
  // message has been wrapped.
  EXPECT_NE(platform::errors::As<shared::executor::ToolFailure>(report->FirstFailure), nullptr);
  EXPECT_EQ(report->Done, (std::vector<std::string>{
                              "Deleted namespaces: argocd",
                              "Removed unused Docker images in 1 of 2 node(s)",
                              "Removed stopped containers in 2 of 2 node(s)",
                              "Removed unused volumes in 2 of 2 node(s)",
                              "Removed unused networks in 2 of 2 node(s)",
                              "Pruned unused system resources in 2 of 2 node(s)",
                              "Removed the build cache in 1 of 2 node(s)",
                          }));
  // Each warning is followed by the tool's own words when it said any.
  std::string warnings;
  for (const auto& line : failed) {
    warnings += "WARNING: " + line + "\n";
    // Of the failures listed, kube-system is the one scripted with error text, so it alone gets a
    // second line. The tarnwick reply has text too, but an absent namespace raises no warning.
    if (line.find("kube-system") != std::string::npos) warnings += "  Tool output: Unable to connect to the server\n";
  }
  // Warnings go to the output stream, in the order the steps failed.
  EXPECT_EQ(io_->OutText(), warnings);
}

TEST_F(ClusterCleanerTest, VerboseNarratesEachStep) {
  exec_->Expect(kUseContext);
  exec_->Expect(kHelmList).Stdout("argocd\n");
  exec_->Expect(HelmInfo("argocd")).Stdout(R"([{"name":"argocd","namespace":"argocd"}])");
  exec_->Expect(HelmUninstall("argocd", "argocd", false));
  exec_->Expect({"kubectl", "get", "namespace", "argocd"});
  exec_->Expect({"kubectl", "delete", "namespace", "argocd", "--ignore-not-found=true"}).Fails(1);
  exec_->Expect({"kubectl", "get", "namespace", "tarnwick"}).Fails(1, "NotFound");
  exec_->Expect(kDockerPs).Stdout("k3d-dev-server-0\n");
  ExpectPrunes(*exec_, Prunes("k3d-dev-server-0", false));

  // The failed delete does not turn the result into an error: there is still a report, and the
  // failure is recorded inside it.
  ASSERT_TRUE(Cleaner().CleanupCluster(platform::context::Background(), "dev", "k3d", /*verbose=*/true, false));
  // The closing success line speaks for the Docker part alone, so it is printed although a
  // namespace could not be deleted. The whole set of prunes in a node is announced by the single
  // line about images.
  EXPECT_EQ(io_->OutText(),
            "INFO: Starting cleanup of cluster: dev\n"
            "INFO: Uninstalling Helm release: argocd\n"
            "SUCCESS: Uninstalled Helm release: argocd\n"
            "INFO: Cleaning up namespace: argocd\n"
            "WARNING: Failed to delete namespace argocd: " +
                Failure({"kubectl", "delete", "namespace", "argocd", "--ignore-not-found=true"}) + "\n"
            "INFO: Cleaning up Docker resources for cluster: dev\n"
            "INFO: Found 1 k3d nodes for cluster dev\n"
            "INFO: Cleaning up Docker images in node: k3d-dev-server-0\n"
            "SUCCESS: Docker cleanup completed for cluster: dev\n");
}

TEST_F(ClusterCleanerTest, ListingsThatFailAreFailedSteps) {
  // Each case scripts its own executor, then states the exact Failed and Done lists. An empty list
  // is a claim too: nothing of that kind may be reported.
  struct Case {
    std::string name;
    std::function<void(FakeExecutor&)> script;
    std::vector<std::string> failed;
    std::vector<std::string> done;
  } cases[] = {
      {"no context: only the docker step runs",
       [](FakeExecutor& e) {
         // Without the switch, helm and kubectl would act on whatever context is current, possibly
         // another cluster, so neither may run. Docker finds its nodes by label and does not
         // depend on the context.
         e.Expect(kUseContext).Fails(1, "error: no context exists with the name: \"k3d-dev\"");
         e.Expect(kDockerPs).Stdout("k3d-dev-agent-0\n");
         ExpectPrunes(e, Prunes("k3d-dev-agent-0", false));
       },
       {"Failed to switch kubectl context to k3d-dev, so Helm releases and namespaces were left alone: " +
        Failure(kUseContext)},
       {"Removed unused Docker images in 1 of 1 node(s)", "Removed stopped containers in 1 of 1 node(s)",
        "Removed unused volumes in 1 of 1 node(s)", "Removed unused networks in 1 of 1 node(s)",
        "Pruned unused system resources in 1 of 1 node(s)"}},
      {"helm missing and docker listing failing",
       [](FakeExecutor& e) {
         e.Expect(kUseContext);
         // A tool that is not installed fails with exit code -1 and its own wording, so the
         // expected text is spelled out here. The missing helm does not stop the kubectl and
         // docker steps.
         e.Expect(kHelmList).Missing();
         e.Expect({"kubectl", "get", "namespace", "argocd"}).Fails(1, "NotFound");
         e.Expect({"kubectl", "get", "namespace", "tarnwick"}).Fails(1, "NotFound");
         e.Expect(kDockerPs).Fails(1, "Cannot connect to the Docker daemon");
       },
       {"Failed to cleanup Helm releases: failed to list Helm releases: command failed: helm list "
        "--all-namespaces --short (exit code: -1): exec: \"helm\": executable file not found in $PATH",
        "Failed to discover cluster nodes: failed to list k3d cluster nodes for cluster dev: " + Failure(kDockerPs)},
       {}},
      {"a node listing that is no container listing",
       [](FakeExecutor& e) {
         e.Expect(kUseContext);
         e.Expect(kHelmList).Stdout("");
         e.Expect({"kubectl", "get", "namespace", "argocd"}).Fails(1, "NotFound");
         e.Expect({"kubectl", "get", "namespace", "tarnwick"}).Fails(1, "NotFound");
         // The command exits with 0 but prints a web page. Filtering it like a listing would leave
         // no nodes and look like nothing to clean, so the text itself has to be checked.
         e.Expect(kDockerPs).Stdout("<html><body>502 Bad Gateway</body></html>\n");
       },
       {"Failed to discover cluster nodes: failed to list k3d cluster nodes for cluster dev: docker printed "
        "\"<html><body>502 Bad Gateway</body></html>\", which is not a container listing"},
       {}},
      // Docker answering with exit status 0 but not as a prune does: the
      // prune cannot be confirmed, so it is no success.
      {"prunes that print garbage",
       [](FakeExecutor& e) {
         e.Expect(kUseContext);
         e.Expect(kHelmList).Stdout("");
         e.Expect({"kubectl", "get", "namespace", "argocd"}).Fails(1, "NotFound");
         e.Expect({"kubectl", "get", "namespace", "tarnwick"}).Fails(1, "NotFound");
         e.Expect(kDockerPs).Stdout("k3d-dev-server-0\n");
         for (const auto& argv : Prunes("k3d-dev-server-0", false)) {
           // The image prune gets a proper reply to show that kinds are judged separately. For the
           // others the message quotes the first line and drops "more", with control bytes shown
           // as \x1b and \x07 so they cannot act on the terminal. The networks entry shows that
           // empty output is accepted for that prune but garbage is not.
           e.Expect(argv).Stdout(argv[4] == "image" ? "Total reclaimed space: 0B\n" : "\x1b]0;x\x07garbage\nmore\n");
         }
       },
       {"Could not confirm the prune of containers in node k3d-dev-server-0: docker printed \"\\x1b]0;x\\x07garbage\" "
        "instead of what it reclaimed",
        "Could not confirm the prune of volumes in node k3d-dev-server-0: docker printed \"\\x1b]0;x\\x07garbage\" "
        "instead of what it reclaimed",
        "Could not confirm the prune of networks in node k3d-dev-server-0: docker printed \"\\x1b]0;x\\x07garbage\" "
        "instead of what it reclaimed",
        "Could not confirm the prune of system resources in node k3d-dev-server-0: docker printed "
        "\"\\x1b]0;x\\x07garbage\" instead of what it reclaimed"},
       {"Removed unused Docker images in 1 of 1 node(s)"}},
      {"nothing to clean",
       [](FakeExecutor& e) {
         e.Expect(kUseContext);
         e.Expect(kHelmList).Stdout(" \n");
         e.Expect({"kubectl", "get", "namespace", "argocd"}).Fails(1, "NotFound");
         e.Expect({"kubectl", "get", "namespace", "tarnwick"}).Fails(1, "NotFound");
         // These are well-formed container names, so the listing is accepted, yet none is a node
         // of dev: a load balancer, a tools container and a server of cluster dev-2. No nodes
         // means no Done lines and no failure.
         e.Expect(kDockerPs).Stdout("k3d-dev-serverlb\nk3d-dev-tools\nk3d-dev-2-server-0\n");
       },
       {},
       {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new executor and new streams per case, in place of the fixture's, keep one case's script
    // and output out of the next.
    auto exec = std::make_shared<FakeExecutor>();
    auto io = platform::term::IOStreams::ForTest();
    c.script(*exec);
    auto report = ClusterCleaner(exec, io).CleanupCluster(platform::context::Background(), "dev", "k3d",
                                                          /*verbose=*/false, /*force=*/false);
    exec->Verify();
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->Failed, c.failed);
    EXPECT_EQ(report->Done, c.done);
  }
}

// A step that outlives its limit means its tool is stuck: the same kind of
// step is not tried again (not in the next node, not for the next release
// or namespace), so the cleanup costs one limit per kind of step.
TEST_F(ClusterCleanerTest, AStepThatTimedOutIsNotTriedAgain) {
  using namespace std::chrono_literals;
  // Builds the error of a command that ran out of time: a ToolFailure with exit code -1 whose
  // cause is a ToolTimeout. The cleaner has to look into the cause to tell this from an ordinary
  // failure. The 5 s are only a value in the error; nothing here waits.
  auto hung = [](const Argv& argv) {
    return platform::errors::Make<shared::executor::ToolFailure>(
        FakeExecutor::Join(argv), -1,
        platform::errors::Make<shared::executor::ToolTimeout>(FakeExecutor::Join(argv), 5s, "",
                                                              shared::executor::CallBound::LongStep),
        "");
  };
  exec_->Expect(kUseContext);
  // Two releases are listed so that there is a second one to skip once helm hangs on the first.
  exec_->Expect(kHelmList).Stdout("a\nb\n");
  exec_->Expect(HelmInfo("a")).Stdout(R"([{"name":"a","namespace":"x"}])");
  // Expect returns the scripted call by reference, which lets the test set the exit code and a
  // typed error.
  auto& uninstall = exec_->Expect(HelmUninstall("a", "x", false));
  uninstall.result.ExitCode = -1;
  uninstall.error = hung(HelmUninstall("a", "x", false));
  auto& get = exec_->Expect({"kubectl", "get", "namespace", "argocd"});
  get.result.ExitCode = -1;
  get.error = hung({"kubectl", "get", "namespace", "argocd"});
  exec_->Expect(kDockerPs).Stdout(kNodes);
  auto prunes = Prunes("k3d-dev-server-0", false);
  exec_->Expect(prunes[0]).Stdout(PruneReply(prunes[0]));
  // The container prune hangs in the first node. That ends the Docker prunes altogether: the
  // volume, network and system prunes of this same node are not started either.
  auto& prune = exec_->Expect(prunes[1]);
  prune.result.ExitCode = -1;
  prune.error = hung(prunes[1]);

  auto report = Cleaner().CleanupCluster(platform::context::Background(), "dev", "k3d", false, false);
  ASSERT_TRUE(report.has_value());
  exec_->Verify();  // nothing else ran: not helm for b, not tarnwick's namespace, not the agents' prunes
  // Two entries for each of helm, kubectl and docker: the timed-out step, then the note on what
  // was skipped. The notes therefore sit at 1, 3 and 5.
  EXPECT_EQ(report->Failed.size(), 6u);
  EXPECT_EQ(report->Failed[1], "Skipped the remaining Helm releases: helm did not finish uninstalling a in time");
  EXPECT_EQ(report->Failed[3], "Skipped the remaining namespaces: kubectl did not answer in time");
  EXPECT_EQ(report->Failed[5], "Skipped the remaining Docker prunes: docker did not finish in time");
  // The total counts the nodes found, not the nodes tried: images were pruned in the first node,
  // and the two agents were never reached.
  EXPECT_EQ(report->Done, std::vector<std::string>{"Removed unused Docker images in 1 of 3 node(s)"});
}

// A listing of garbage starts no helm per line: lines that are not release
// names are skipped with one warning, and at most kMaxHelmReleases are
// handled.
TEST_F(ClusterCleanerTest, HelmListingIsCheckedAndBounded) {
  // Four of the six lines are refused: -rf, which helm would read as options, the capitals, 60
  // letters where 53 is the limit, and the control bytes. The valid names around them must still
  // be handled.
  std::string listing = "-rf\nUPPER\nok-1\n" + std::string(60, 'a') + "\n\x1b]0;x\x07\nfine.release\n";
  exec_->Expect(kUseContext);
  exec_->Expect(kHelmList).Stdout(listing);
  for (const char* release : {"ok-1", "fine.release"}) {
    exec_->Expect(HelmInfo(release)).Stdout("[]");
  }
  exec_->Expect({"kubectl", "get", "namespace", "argocd"}).Fails(1, "NotFound");
  exec_->Expect({"kubectl", "get", "namespace", "tarnwick"}).Fails(1, "NotFound");
  exec_->Expect(kDockerPs);
  auto report = Cleaner().CleanupCluster(platform::context::Background(), "dev", "k3d", false, false);
  exec_->Verify();
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->Failed, (std::vector<std::string>{
                                "Skipped 4 line(s) of the Helm release listing that are not valid release names"}));

  // Many releases: only the first kMaxHelmReleases are looked at.
  auto many = std::make_shared<FakeExecutor>(/*allow_unexpected=*/true);
  std::string names;
  // Makes r0 to r1004, five names more than the limit.
  for (size_t i = 0; i < kMaxHelmReleases + 5; ++i) names += "r" + std::to_string(i) + "\n";
  many->Expect(kUseContext);
  many->Expect(kHelmList).Stdout(names);
  auto bounded = ClusterCleaner(many, io_).CleanupCluster(platform::context::Background(), "dev", "k3d", false, false);
  ASSERT_TRUE(bounded.has_value());
  size_t infos = 0;
  // Counts the per-release lookups by adding a bool per call. The third argument sets them apart:
  // it is --filter for a lookup and --all-namespaces for the listing. The size test comes first so
  // that a short command is not indexed past its end.
  for (const auto& argv : many->Calls()) infos += argv.size() > 2 && argv[1] == "list" && argv[2] == "--filter";
  EXPECT_EQ(infos, kMaxHelmReleases);
  // The numbers in this text are written out, so a change to kMaxHelmReleases has to be made here
  // as well.
  EXPECT_EQ(bounded->Failed,
            (std::vector<std::string>{"Found 1005 Helm releases; only the first 1000 were handled"}));
}

TEST(ReleaseNames, FollowHelmsRule) {
  // The length limit is tested from both sides, 53 and 54. A dot separates parts that each need a
  // letter or digit at both ends, so two..dots and .lead fail where r1.v2 passes. The last name is
  // a letter outside ASCII.
  const struct {
    std::string name;
    bool valid;
  } cases[] = {
      {"argocd", true},       {"app-of-apps", true},  {"a", true},        {"r1.v2", true},
      {"0start", true},       {std::string(53, 'a'), true},               {std::string(54, 'a'), false},
      {"", false},            {"-rf", false},         {"end-", false},    {"Upper", false},
      {"two..dots", false},   {".lead", false},       {"under_score", false}, {"sp ace", false},
      {"a\x1b", false},       {"é", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidReleaseName(c.name), c.valid) << c.name;
}

// Ctrl-C during a step stops it and starts no other: the cleanup reports the
// interruption, not a result.
TEST_F(ClusterCleanerTest, AnInterruptEndsTheCleanupAtOnce) {
  auto [ctx, cancel] = platform::context::WithCancel(platform::context::Background());
  exec_->Expect(kUseContext);
  exec_->Expect(kHelmList).Stdout("");
  exec_->Expect({"kubectl", "get", "namespace", "argocd"}).Fails(1, "NotFound");
  exec_->Expect({"kubectl", "get", "namespace", "tarnwick"}).Fails(1, "NotFound");
  exec_->Expect(kDockerPs).Stdout("k3d-dev-server-0\nk3d-dev-agent-0\n");
  auto prunes = Prunes("k3d-dev-server-0", false);
  exec_->Expect(prunes[0]).Stdout(PruneReply(prunes[0]));
  // The second prune is where the user pressed Ctrl-C.
  exec_->Expect(prunes[1]).Do([&](const auto&) { cancel(); }).Fails(-1);
  // Verbose is on so that the checks for missing text mean something: a finished run would have
  // printed the completed line.
  auto report = Cleaner().CleanupCluster(ctx, "dev", "k3d", /*verbose=*/true, false);
  exec_->Verify();
  // There is no partial report: the image prune that succeeded before the interrupt is not
  // returned.
  ASSERT_FALSE(report.has_value());
  EXPECT_EQ(report.error().Message(), "cleanup of cluster dev interrupted: context canceled");
  // The cancellation stays in the chain of causes, so a caller can tell an interrupt from a
  // refusal without reading the message.
  EXPECT_TRUE(platform::errors::Is(report.error(), platform::context::Canceled()));
  EXPECT_EQ(io_->OutText().find("completed"), std::string::npos) << io_->OutText();
  EXPECT_EQ(io_->OutText().find("WARNING"), std::string::npos) << io_->OutText();
}

TEST_F(ClusterCleanerTest, DryRunExecutorLeavesNothingToDo) {
  // A dry-run executor succeeds with empty output for every command.
  auto dry = std::make_shared<FakeExecutor>(/*allow_unexpected=*/true);
  auto report = ClusterCleaner(dry, io_).CleanupCluster(platform::context::Background(), "dev", "k3d", false, false);
  ASSERT_TRUE(report.has_value());
  EXPECT_TRUE(report->Complete());
  // A namespace lookup that exits with 0 counts as found even with no output, so both deletes are
  // issued. The empty Helm and Docker listings yield no releases and no nodes, so those parts end
  // at the listing.
  EXPECT_EQ(dry->Calls(), (std::vector<Argv>{kUseContext,
                                             kHelmList,
                                             {"kubectl", "get", "namespace", "argocd"},
                                             {"kubectl", "delete", "namespace", "argocd", "--ignore-not-found=true"},
                                             {"kubectl", "get", "namespace", "tarnwick"},
                                             {"kubectl", "delete", "namespace", "tarnwick", "--ignore-not-found=true"},
                                             kDockerPs}));
}

TEST_F(ClusterCleanerTest, RefusesOtherTypesAndBadNamesBeforeRunningAnything) {
  // The wanted texts are compared as prefixes, so a message may go on with details, as it may for
  // dev,other.
  const struct {
    std::string name;
    std::string type;
    std::string want;
  } cases[] = {
      {"dev", "gke", "cleanup not supported for cluster type: gke"},
      {"dev", "", "cleanup not supported for cluster type: "},
      {"", "k3d", "cluster name cannot be empty or contain only whitespace"},
      {"dev,other", "k3d", "cluster name 'dev,other' is invalid"},
      {" dev", "k3d", "cluster name ' dev' is invalid: must not start or end with white space"},
  };
  for (const auto& c : cases) {
    // Verbose and force are both on, so that output or a command started before the checks would
    // show up below.
    auto report = Cleaner().CleanupCluster(platform::context::Background(), c.name, c.type, true, true);
    ASSERT_FALSE(report.has_value()) << c.name << "/" << c.type;
    EXPECT_TRUE(report.error().Message().starts_with(c.want)) << report.error().Message();
  }
  EXPECT_TRUE(exec_->Calls().empty());
  EXPECT_EQ(io_->OutText(), "");
}

TEST(K3dNodeFilterTest, KeepsOnlyServerAndAgentNodesOfTheCluster) {
  // The input mixes in a leading space, a carriage return and a blank line, which must not end up
  // in the names. The prefix k3d-dev- alone is not enough, since k3d-dev-2-server-0 starts with it
  // but belongs to cluster dev-2.
  EXPECT_EQ(filterK3dNodes(" k3d-dev-server-0\r\nk3d-dev-agent-0\n\nk3d-dev-agent-1\nk3d-dev-serverlb\n"
                           "k3d-dev-tools\nk3d-dev-2-server-0\nk3d-dev-2-agent-0\nk3d-other-server-0\n",
                           "dev"),
            (std::vector<std::string>{"k3d-dev-server-0", "k3d-dev-agent-0", "k3d-dev-agent-1"}));
  EXPECT_TRUE(filterK3dNodes("  \n", "dev").empty());
  EXPECT_EQ(filterK3dNodes("k3d-dev-2-server-0\nk3d-dev-server-0\n", "dev-2"),
            std::vector<std::string>{"k3d-dev-2-server-0"});

  // After the cluster name there must be server or agent and then an index: k3d-dev-server has no
  // index, and serverlb merely begins like a server.
  const struct {
    std::string node;
    bool want;
  } cases[] = {
      {"k3d-dev-server-0", true}, {"k3d-dev-agent-12", true}, {"k3d-dev-serverlb", false},
      {"k3d-dev-server", false},  {"k3d-dev-tools", false},   {"k3d-dev-2-server-0", false},
      {"dev-server-0", false},    {"k3d-devx-server-0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isK3dWorkerNode(c.node, "dev"), c.want) << c.node;
}

// Calls the discovery directly, past the checks of CleanupCluster. It has its own check for an
// empty name, with a shorter message, and no command is scripted for it.
TEST_F(ClusterCleanerTest, NodeDiscoveryNeedsAName) {
  auto nodes = Cleaner().getK3dClusterNodes(platform::context::Background(), "");
  ASSERT_FALSE(nodes.has_value());
  EXPECT_EQ(nodes.error().Message(), "cluster name cannot be empty");
}

}  // namespace
}  // namespace tarnwick::cluster::cleanup
