/*
 * Runs the cluster commands over a factory of fakes and checks what they call, print and return. A
 * test scripts the tool calls with their answers on the factory's exec, passes a command line to
 * Run, then reads the exit status and the captured output. The script has to be complete before
 * Run, which consumes it. clusterList supplies k3d JSON for the scripted listings. Two tests go
 * beneath Run: one builds commands around test run functions to see the parsed options, the other
 * calls the name completion directly.
 */
#include "cmd/cluster/cluster.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "internal/cluster/models/flags.h"
#include "support/test_factory.h"

namespace tarnwick::cmd::cluster {
namespace {

namespace cli = platform::cli;
using tarnwick::testing::FakeExecutor;
using tarnwick::testing::TestFactory;

const std::vector<std::string> kList = {"k3d", "cluster", "list", "--output", "json"};

// k3d's JSON list for clusters with one running server and two agents each.
std::string clusterList(const std::vector<std::string>& names) {
  std::string json = "[";
  for (const auto& name : names) {
    // A length above 1 means that an entry already follows the opening bracket, so the comma goes
    // before the second name and later ones. No names give "[]".
    if (json.size() > 1) json += ",";
    // One of the two agents is down on purpose: status then reads "partial" in JSON, while the
    // table shows 1/1 servers and 3 nodes (1 + 2). The API port comes as a text label on the
    // server node and the published ports hang on the load balancer, so both places have to be
    // read.
    json += R"({"name":")" + name +
            R"(","serversCount":1,"serversRunning":1,"agentsCount":2,"agentsRunning":1,"nodes":[)"
            R"({"name":"k3d-)" + name + R"(-server-0","role":"server","created":"2026-01-02T03:04:05Z",)"
            R"("runtimeLabels":{"k3d.server.api.port":"6550"}},)"
            R"({"name":"k3d-)" + name + R"(-serverlb","role":"loadbalancer","portMappings":{)"
            R"("80/tcp":[{"HostIp":"0.0.0.0","HostPort":"8080"}],"6443/tcp":[{"HostIp":"127.0.0.1","HostPort":"6550"}]}}]})";
  }
  return json + "]";
}

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character after the last match, so overlapping matches count: "aa" is
  // found twice in "aaa". The loop ends because the position grows with each match.
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(ClusterCommands, TreeHasTheCommandsWithTheirAliases) {
  TestFactory t;
  auto group = GetClusterCmd(t.f);
  EXPECT_EQ(group->Name(), "cluster");
  EXPECT_TRUE(group->HasAlias("k"));
  std::vector<std::string> names;
  // The names are compared as a whole list, so a new subcommand, or a change in the order in which
  // Commands() returns them, has to be entered here as well.
  for (cli::Command* sub : group->Commands()) names.push_back(sub->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"cleanup", "create", "delete", "kubeconfig", "list", "start", "status",
                                             "stop"}));
  // The letter c also begins create, but it must resolve to cleanup. Giving it to another command
  // would change what an existing command line does.
  EXPECT_EQ(group->Find({"c"}).cmd->Name(), "cleanup");
  // --verbose is the root's, for every group alike.
  EXPECT_EQ(group->PersistentFlags().Lookup("verbose"), nullptr);
  for (const char* name : {"force", "dry-run"}) {
    // The assertion stops the test at the first flag that is missing, with the flag's name in the
    // message.
    ASSERT_NE(group->PersistentFlags().Lookup(name), nullptr) << name;
  }
  auto root = buildRootCommand(t.f, DefaultVersionInfo);
  // Aliases resolve on the way down, yet the path is built from the real names: "k list" becomes
  // "tarnwick cluster list".
  EXPECT_EQ(root->Find({"k", "list"}).cmd->CommandPath(), "tarnwick cluster list");
}

// What a command line puts into the options, seen through a test run function.
TEST(ClusterCommands, FlagsLandInTheOptionsRecords) {
  struct Case {
    std::vector<std::string> args;
    // There are two force flags. delete and cleanup have their own, which ends up in o.Flags.Force
    // and leaves the global one false; create has the group's flag, so "create -f" sets the global
    // one.
    bool globalForce, localForce, verbose, dryRun;
  };
  const Case cases[] = {
      {{"delete", "-f", "dev"}, false, true, false, false},
      {{"delete", "--force", "-v"}, false, true, true, false},
      {{"c", "dev", "--force"}, false, true, false, false},
      {{"list", "-v", "--dry-run"}, false, false, true, true},
      {{"create", "-f"}, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TestFactory t;
    bool ran = false;
    // An Options receives the part that the commands' options have in common. The force flag of
    // delete and cleanup lies outside what is read from it, so localForce is copied separately.
    Options seen;
    bool localForce = false;
    // One record is shared between the commands and the group's flags. Parsing writes into it and
    // the commands read it, so the constructors and AddGlobalFlags must be given the same
    // pointer's object.
    auto global = std::make_shared<CommonFlags>();
    auto group = std::make_unique<cli::Command>();
    group->Use = "cluster";
    group->AddCommand(NewDeleteCmd(t.f, global, nullptr, [&](DeleteOptions& o) {
      // The lambda writes through references to locals of this loop pass, which is sound because
      // the command is executed before the pass ends. The empty Error returned below stands for
      // success.
      ran = true, seen = o, localForce = o.Flags.Force;
      return Error{};
    }));
    group->AddCommand(NewCleanupCmd(t.f, global, nullptr, [&](CleanupOptions& o) {
      ran = true, seen = o, localForce = o.Flags.Force;
      return Error{};
    }));
    group->AddCommand(NewListCmd(t.f, global, nullptr, [&](ListOptions& o) {
      ran = true, seen = o;
      return Error{};
    }));
    group->AddCommand(NewCreateCmd(t.f, global, nullptr, [&](CreateOptions& o) {
      ran = true, seen = o;
      return Error{};
    }));
    // The flags are bound while group still owns the command. After the std::move below, group is
    // null and could not be dereferenced.
    tarnwick::cluster::models::AddGlobalFlags(*group, *global);
    // Under a root with the program's persistent --verbose.
    cli::Command root;
    root.Use = "tarnwick";
    // The group has no --verbose of its own. The flag is parsed at this root and must still arrive
    // in Global.Verbose of the command's options.
    root.PersistentFlags().BoolP("verbose", "v", false, "");
    root.AddCommand(std::move(group));
    root.SetIO(t.f.IOStreams);
    std::vector<std::string> args{"cluster"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // An Error converts to true when it holds a failure, so this asserts that parsing and running
    // both succeeded.
    ASSERT_FALSE(root.ExecuteContext(t.f.Context, args));
    // Without this check a command line that ended elsewhere, in help for instance, would leave
    // the defaults in seen and could pass the cases that expect false.
    ASSERT_TRUE(ran);
    EXPECT_EQ(seen.Global.Force, c.globalForce);
    EXPECT_EQ(localForce, c.localForce);
    EXPECT_EQ(seen.Global.Verbose, c.verbose);
    EXPECT_EQ(seen.Global.DryRun, c.dryRun);
  }
}

TEST(ClusterCommands, ArgumentCountAndNodeCountAreCheckedBeforeAnyTool) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  // The bad node counts come with and without --skip-wizard: the check has to happen before the
  // wizard, for which no answers are scripted.
  const Case cases[] = {
      {{"cluster", "status", "a", "b"}, "Error: accepts at most 1 arg(s), received 2\n"},
      {{"cluster", "delete", "a", "b", "c"}, "Error: accepts at most 1 arg(s), received 3\n"},
      {{"cluster", "create", "--skip-wizard", "--nodes", "0"}, "Error: node count must be at least 1: 0\n"},
      {{"cluster", "create", "--nodes=-2"}, "Error: node count must be at least 1: -2\n"},
      {{"cluster", "list", "-o", "xml"}, "Error: unsupported output format \"xml\": use json, yaml or name\n"},
      {{"cluster", "list", "-q", "-o", "json"}, "Error: --quiet and --output cannot be used together\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    TestFactory t;
    EXPECT_EQ(t.Run(c.args), 1);
    // The whole error text is compared, so a usage text or a second line after the message would
    // fail the test.
    EXPECT_EQ(t.io->ErrText(), c.want);
    EXPECT_TRUE(t.exec->Calls().empty());
  }
}

TEST(ClusterCommands, CreateRefusesBadNamesWithoutRunningATool) {
  // Blanks, an underscore and shell syntax are refused for their characters. The last name
  // consists of plain letters, so its length of 64 is what rules it out.
  const std::vector<std::string> names = {"my cluster", "my_cluster", "a;rm -rf ~", "$(id)", std::string(64, 'a')};
  for (const auto& name : names) {
    // The name is checked on both ways into create. With the wizard enabled, a bad name must be
    // refused and not offered for correction, as no prompt is scripted.
    for (const bool skipWizard : {true, false}) {
      SCOPED_TRACE(name + (skipWizard ? " --skip-wizard" : ""));
      TestFactory t;
      std::vector<std::string> args = {"cluster", "create", name};
      if (skipWizard) args.push_back("--skip-wizard");
      EXPECT_EQ(t.Run(args), 1);
      // The explanation appears once on standard output and one error line goes to standard error;
      // a check repeated at a second layer would print it twice.
      EXPECT_EQ(count(t.io->OutText(), "cluster name"), 1u) << t.io->OutText();
      EXPECT_EQ(tarnwick::testing::ErrorLines(t.io->ErrText()), 1u) << t.io->ErrText();
      EXPECT_TRUE(t.exec->Calls().empty());
    }
  }
}

TEST(ClusterCommands, CreateDryRunShowsTheDefaultsAndCreatesNothing) {
  TestFactory t;
  EXPECT_EQ(t.Run({"cluster", "create", "--skip-wizard", "--dry-run"}), 0);
  const std::string out = t.io->OutText();
  // The node count includes the server: 4 nodes are 1 server and 3 workers.
  for (const char* part : {"Name: tarnwick-dev", "Type: k3d", "Nodes: 4 (1 server, 3 workers)", "DRY RUN MODE"}) {
    EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
  }
  // No version was asked for, so the summary leaves the line out instead of showing an unset
  // value.
  EXPECT_EQ(out.find("Version:"), std::string::npos) << out;
  EXPECT_TRUE(t.exec->Calls().empty());
}

// Any failure is shown once and ends the command with status 1; answering No
// or finding nothing to do is not a failure.
TEST(ClusterCommands, FailuresExitOneAndArePrintedOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(TestFactory&)> setup;
    int status;
    // Text that must occur exactly once on standard output, be it a failure block or the notice of
    // a declined deletion.
    std::string printedOnce;
  };
  const Case cases[] = {
      {"failing listing", {"cluster", "list"},
       [](TestFactory& t) { t.exec->Expect(kList).Fails(1, "k3d broke"); }, 1, "❌ Operation failed"},
      {"unreadable listing", {"cluster", "list"},
       [](TestFactory& t) { t.exec->Expect(kList).Stdout("not json"); }, 1, "failed to parse cluster list JSON"},
      {"status of a missing cluster", {"cluster", "status", " ghost "},
       [](TestFactory& t) {
         // The script answers two listings before the missing cluster is reported. The argument is
         // " ghost " while the message has 'ghost', so the blanks around a name are trimmed before
         // it is looked up.
         t.exec->Expect(kList).Stdout(clusterList({"dev"}));
         t.exec->Expect(kList).Stdout(clusterList({"dev"}));
       },
       1, "cluster 'ghost' not found"},
      {"failing cleanup listing", {"cluster", "cleanup", "dev"},
       [](TestFactory& t) { t.exec->Expect(kList).Fails(1); }, 1, "❌ Operation failed"},
      {"deletion declined", {"cluster", "delete", "dev"},
       [](TestFactory& t) {
         // No k3d deletion is scripted after the listing: answering No has to end the run there,
         // with status 0 and no error line.
         t.exec->Expect(kList).Stdout(clusterList({"dev"}));
         t.prompter->ExpectConfirm().No();
       },
       0, "Deletion cancelled."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFactory t;
    // The setup fills in this case's expectations and prompts, and therefore has to come before
    // Run.
    c.setup(t);
    EXPECT_EQ(t.Run(c.args), c.status);
    EXPECT_EQ(count(t.io->OutText(), c.printedOnce), 1u) << t.io->OutText();
    // The block on standard output, and the reason once on standard error.
    EXPECT_EQ(tarnwick::testing::ErrorLines(t.io->ErrText()), c.status == 0 ? 0u : 1u) << t.io->ErrText();
  }
}

// A kind of cluster tarnwick cannot create is refused before anything is
// printed, checked or listed, saying how a managed cluster is used instead.
TEST(ClusterCommands, AManagedClusterTypeIsRefusedBeforeAnythingIsPrinted) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"cluster", "create", "--skip-wizard", "--type", "gke"},
           {"cluster", "create", "g1", "-t", "gke"},
           {"cluster", "create", "--dry-run", "--skip-wizard", "--type=eks"},
       }) {
    TestFactory t;
    EXPECT_EQ(t.Run(args), 1);
    EXPECT_EQ(t.io->OutText(), "");
    // The expected type is derived from the last argument. The form "--type=eks" occurs once, and
    // the other two lines end in a separate "gke".
    const std::string type = args.back().starts_with("--type=") ? "eks" : "gke";
    EXPECT_EQ(t.io->ErrText(), "Error: cannot create a cluster of type '" + type +
                                   "': tarnwick creates local k3d clusters; a managed cluster (GKE and the like) is "
                                   "used through its kube context: tarnwick chart install --context CONTEXT\n");
    EXPECT_TRUE(t.exec->Calls().empty());
    // The prerequisite probes do not run either: the user is not sent to install tools for a
    // cluster that will not be created.
    EXPECT_EQ(t.probes(), 0);
  }
}

// cleanup --yes asks nothing; its summary lists only what was done, and a
// failed step makes the command fail after the summary.
TEST(ClusterCommands, CleanupSummaryListsOnlyWhatWasDoneAndAFailedStepFails) {
  // Cleanup finds the nodes to prune through k3d's label on the containers and takes running ones,
  // since docker exec needs a running container.
  const std::vector<std::string> ps = {"docker", "ps", "--filter", "label=k3d.cluster=dev", "--filter",
                                       "status=running", "--format", "{{.Names}}"};
  for (bool imagePruneFails : {false, true}) {
    SCOPED_TRACE(imagePruneFails ? "a prune fails" : "all steps work");
    TestFactory t;
    t.exec->Expect(kList).Stdout(clusterList({"dev"}));
    t.exec->Expect({"k3d", "cluster", "get", "dev"});
    t.exec->Expect({"kubectl", "config", "use-context", "k3d-dev"});
    // The listing prints no releases, so no uninstall follows and the summary has no line about
    // releases.
    t.exec->Expect({"helm", "list", "--all-namespaces", "--short"});
    // Exit 0 means that the namespace exists and is to be deleted. The tarnwick namespace further
    // down answers NotFound, so it is not deleted and the summary names argocd alone.
    t.exec->Expect({"kubectl", "get", "namespace", "argocd"});
    t.exec->Expect({"kubectl", "delete", "namespace", "argocd", "--ignore-not-found=true"});
    t.exec->Expect({"kubectl", "get", "namespace", "tarnwick"}).Fails(1, "NotFound");
    t.exec->Expect(ps).Stdout("k3d-dev-server-0\n");
    // The reference keeps the scripted call open, so that its result can be set below according to
    // the case. Image pruning is the one prune here that passes --all.
    auto& image = t.exec->Expect({"docker", "exec", "k3d-dev-server-0", "docker", "image", "prune", "-f", "--all"});
    if (imagePruneFails) {
      image.Fails(1, "Error response from daemon: a prune operation is already running");
    } else {
      image.Stdout("Total reclaimed space: 0B\n");
    }
    // These prunes are expected in both cases: a failed image prune is recorded and the work goes
    // on with the next kind.
    for (const char* kind : {"container", "volume", "network", "system"}) {
      // The network prune prints nothing and still counts as done. The summary goes by the exit
      // status and not by the text.
      t.exec->Expect({"docker", "exec", "k3d-dev-server-0", "docker", kind, "prune", "-f"})
          .Stdout(std::string(kind) == "network" ? "" : "Total reclaimed space: 0B\n");
    }
    EXPECT_EQ(t.Run({"cluster", "cleanup", "dev", "--yes"}), imagePruneFails ? 1 : 0);
    const std::string out = t.io->OutText();
    EXPECT_EQ(count(out, "Are you sure"), 0u) << out;
    // One block is compared in one piece, so order and wording are fixed. The images line is
    // dropped when that prune failed, while the other lines stay.
    const std::string summary =
        "INFO: Cleanup Summary:\n"
        "  Deleted namespaces: argocd\n" +
        std::string(imagePruneFails ? "" : "  Removed unused Docker images in 1 of 1 node(s)\n") +
        "  Removed stopped containers in 1 of 1 node(s)\n"
        "  Removed unused volumes in 1 of 1 node(s)\n"
        "  Removed unused networks in 1 of 1 node(s)\n"
        "  Pruned unused system resources in 1 of 1 node(s)\n";
    EXPECT_EQ(count(out, summary), 1u) << out;
    // The prunes report 0B or nothing, and a total of nothing freed is not announced.
    EXPECT_EQ(count(out, "Freed up disk space"), 0u) << out;
    if (imagePruneFails) {
      EXPECT_EQ(count(out, "WARNING: Failed to prune images in node k3d-dev-server-0: command failed"), 1u) << out;
      EXPECT_EQ(count(out, "Cluster 'dev' cleanup incomplete: 1 step(s) failed"), 1u) << out;
      EXPECT_EQ(count(out, "cleanup of cluster 'dev' incomplete: 1 step(s) failed"), 1u) << out;
      // An incomplete cleanup must not also claim completion, although most of its steps worked.
      EXPECT_EQ(count(out, "cleanup completed"), 0u) << out;
      // The error line names the first failed step, its tool and its words.
      EXPECT_EQ(t.io->ErrText(),
                "Error: cleanup of cluster 'dev' incomplete: 1 step(s) failed; the first: failed to prune images in "
                "node k3d-dev-server-0: command failed: docker exec k3d-dev-server-0 docker image prune -f --all "
                "(exit code: 1): exit status 1: Error response from daemon: a prune operation is already running\n");
    } else {
      EXPECT_EQ(count(out, "SUCCESS: Cluster 'dev' cleanup completed"), 1u) << out;
    }
  }
}

TEST(ClusterCommands, DeleteWithForceDeletesWithoutAsking) {
  TestFactory t;
  t.exec->Expect(kList).Stdout(clusterList({"dev", "other"}));
  t.exec->Expect({"k3d", "cluster", "get", "dev"});
  t.exec->Expect({"k3d", "cluster", "delete", "dev"});
  // The second listing is the proof of deletion: dev is gone from it while other is still there.
  t.exec->Expect(kList).Stdout(clusterList({"other"}));
  EXPECT_EQ(t.Run({"cluster", "delete", "-f", "dev"}), 0);
  EXPECT_NE(t.io->OutText().find("Cluster 'dev' deleted successfully"), std::string::npos) << t.io->OutText();
}

// k3d exiting 0 is no proof: a cluster still listed afterwards (or a
// listing that fails) is a failed deletion.
TEST(ClusterCommands, DeleteChecksTheListingAfterwards) {
  const struct {
    const char* what;
    bool listingFails;
    std::string err;
  } cases[] = {
      {"still listed", false, "k3d cluster delete dev reported success, but the cluster is still listed"},
      {"listing fails", true,
       "k3d cluster delete dev reported success, but the listing that would confirm it failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestFactory t;
    t.exec->Expect(kList).Stdout(clusterList({"dev"}));
    t.exec->Expect({"k3d", "cluster", "get", "dev"});
    // Exit status 0 with unusable output. The text is ignored, and the listing that follows
    // decides whether the deletion worked.
    t.exec->Expect({"k3d", "cluster", "delete", "dev"}).Stdout("<html>garbage</html>\n");
    // This is the confirming listing. Its answer is set below: either a failure, or a list in
    // which dev is still present.
    auto& after = t.exec->Expect(kList);
    if (c.listingFails) {
      after.Fails(1, "FATA[0000] runtime is not reachable");
    } else {
      after.Stdout(clusterList({"dev"}));
    }
    EXPECT_EQ(t.Run({"cluster", "delete", "-f", "dev"}), 1);
    // The success message must wait for the confirming listing; printed straight after k3d's exit
    // it would show up here.
    EXPECT_EQ(t.io->OutText().find("deleted successfully"), std::string::npos) << t.io->OutText();
    EXPECT_THAT(t.io->ErrText(), ::testing::HasSubstr(c.err));
    if (c.listingFails) {
      // When the listing itself fails, k3d's own words end the error line, so the reader learns
      // why the deletion could not be confirmed.
      EXPECT_THAT(t.io->ErrText(), ::testing::HasSubstr(": FATA[0000] runtime is not reachable\n"));
    }
  }
}

TEST(ClusterCommands, DeleteOfAMissingClusterEndsWithStatusOne) {
  TestFactory t;
  t.exec->Expect(kList).Stdout(clusterList({"dev"}));
  // --force drops the question and not the existence check: a name that is not in the listing is
  // still an error.
  EXPECT_EQ(t.Run({"cluster", "delete", "--force", "ghost"}), 1);
  EXPECT_EQ(count(t.io->OutText(), "cluster 'ghost' not found"), 1u) << t.io->OutText();
}

TEST(ClusterCommands, DryRunAsksForADryRunExecutorAndSaysNothingChanged) {
  TestFactory t;
  t.exec->Expect(kList).Stdout(clusterList({"dev"}));
  t.exec->Expect({"k3d", "cluster", "get", "dev"});
  // The factory hands out the same fake for a dry run, so the deletion still arrives there and has
  // to be scripted. No second listing follows, because a dry run has no deletion to confirm.
  t.exec->Expect({"k3d", "cluster", "delete", "dev"});
  EXPECT_EQ(t.Run({"cluster", "delete", "dev", "--force", "--dry-run"}), 0);
  EXPECT_NE(t.io->OutText().find("Dry run: nothing was changed."), std::string::npos) << t.io->OutText();
  EXPECT_EQ(t.io->OutText().find("deleted successfully"), std::string::npos) << t.io->OutText();
  // Each pair holds the switches with which an executor was requested: dry-run first, verbose
  // second.
  const auto switches = t.switches();
  // The probes ask for a real, quiet executor; the command for a dry one.
  EXPECT_NE(std::find(switches.begin(), switches.end(), std::pair{true, false}), switches.end());
}

TEST(ClusterCommands, MachineOutputCarriesNothingElse) {
  TestFactory t;
  t.exec->Expect(kList).Stdout(clusterList({"alpha", "beta"}));
  EXPECT_EQ(t.Run({"cluster", "list", "-q"}), 0);
  // The exact comparison proves that no heading, logo or hint is mixed into output that scripts
  // read.
  EXPECT_EQ(t.io->OutText(), "alpha\nbeta\n");
  EXPECT_EQ(t.io->ErrText(), "");

  TestFactory j;
  j.exec->Expect(kList).Stdout(clusterList({"alpha"}));
  EXPECT_EQ(j.Run({"cluster", "list", "-o", "json"}), 0);
  auto doc = nlohmann::json::parse(j.io->OutText());
  ASSERT_EQ(doc.size(), 1u);
  // Both sides are parsed, so key order and spacing do not matter. The label "6550" becomes a
  // number, "6443/tcp" is split into port and protocol, and host port 6550 comes before 8080
  // although the fixture has them the other way round. One of two agents running makes the status
  // "partial".
  EXPECT_EQ(doc[0], nlohmann::json::parse(R"({
      "name": "alpha", "type": "k3d", "status": "partial",
      "servers": {"running": 1, "total": 1}, "agents": {"running": 1, "total": 2},
      "created": "2026-01-02T03:04:05Z", "apiPort": 6550,
      "ports": [{"hostIP": "127.0.0.1", "hostPort": 6550, "containerPort": 6443, "protocol": "tcp"},
                {"hostIP": "0.0.0.0", "hostPort": 8080, "containerPort": 80, "protocol": "tcp"}],
      "registry": null})"));

  TestFactory s;
  s.exec->Expect(kList).Stdout(clusterList({"alpha", "beta"}));
  // The name format serves status as well, and prints the bare name of the cluster asked for, not
  // the whole listing.
  EXPECT_EQ(s.Run({"cluster", "status", "beta", "-o", "name"}), 0);
  EXPECT_EQ(s.io->OutText(), "beta\n");
}

TEST(ClusterCommands, SilentLeavesOnlyErrorsOnStandardError) {
  // The table is the data asked for: --silent drops narration only.
  TestFactory ok;
  ok.exec->Expect(kList).Stdout(clusterList({"alpha"}));
  EXPECT_EQ(ok.Run({"--silent", "cluster", "list"}), 0);
  // STATUS counts the servers (1/1), while NODES adds the agents: 1 + 2 = 3. The creation time is
  // cut to minutes, so 03:04:05Z is shown as 03:04.
  EXPECT_EQ(ok.io->OutText(),
            "NAME  | TYPE | STATUS | NODES | CREATED\n"
            "------+------+--------+-------+-----------------\n"
            "alpha | k3d  | 1/1    | 3     | 2026-01-02 03:04\n");
  EXPECT_EQ(ok.io->ErrText(), "");

  TestFactory failing;
  failing.exec->Expect(kList).Fails(1);
  // --silent is given after the subcommand here and before the group above; both positions have to
  // work.
  EXPECT_EQ(failing.Run({"cluster", "list", "--silent"}), 1);
  EXPECT_EQ(failing.io->OutText(), "");
  // Without --silent this block goes to standard output, as the test of failures above expects.
  // Silenced, it moves to standard error so that the failure is not lost.
  EXPECT_NE(failing.io->ErrText().find("ERROR: ❌ Operation failed"), std::string::npos) << failing.io->ErrText();
}

TEST(ClusterCommands, AnInterruptedProbeIsReportedAsCancellation) {
  TestFactory t;
  t.installed.clear();  // every probe would fail, but it never gets to ask
  // The run's context has ended before the command starts. The missing tools must not be blamed,
  // because no probe got the chance to look.
  t.Interrupt();
  EXPECT_EQ(t.Run({"cluster", "list"}), 1);
  EXPECT_NE(t.io->OutText().find("Operation cancelled by user."), std::string::npos) << t.io->OutText();
  EXPECT_EQ(t.io->OutText().find("Missing Prerequisites"), std::string::npos) << t.io->OutText();
}

TEST(ClusterCommands, CompletionListsClusterNamesQuietly) {
  TestFactory t;
  auto complete = completeClusterNames(t.f);
  cli::Command cmd;

  t.exec->Expect(kList).Stdout(clusterList({"alpha", "beta"}));
  // The candidates are the names in the order of the listing.
  EXPECT_EQ(complete(cmd, {}, ""), (std::vector<std::string>{"alpha", "beta"}));
  // A name is already there: nothing more to offer, and k3d is not asked.
  EXPECT_TRUE(complete(cmd, {"alpha"}, "").empty());
  // The unary plus turns each lambda into a plain function pointer. Two lambdas have different
  // types, and the braced list needs a single one.
  for (auto fault : {+[](FakeExecutor::Expectation& e) { e.Missing(); },
                     +[](FakeExecutor::Expectation& e) { e.Stdout("not json"); }}) {
    fault(t.exec->Expect(kList));
    // A missing k3d or unreadable output gives no candidates and no message, since text printed
    // during completion would land in the user's prompt.
    EXPECT_TRUE(complete(cmd, {}, "").empty());
  }
  EXPECT_EQ(t.io->OutText(), "");
  EXPECT_EQ(t.io->ErrText(), "");
  // Three listings were requested, namely the good one and the two faulty ones, hence three
  // executors, neither dry nor verbose. The call with a name already given created none.
  EXPECT_EQ(t.switches(), (std::vector<std::pair<bool, bool>>(3, {false, false})));
}

}  // namespace
}  // namespace tarnwick::cmd::cluster
