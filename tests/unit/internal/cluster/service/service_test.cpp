/*
 * Drives ClusterService through a real K3dManager with scripted k3d, kubectl and docker answers,
 * and compares what it prints, what it returns and which commands it runs. The JSON helpers build
 * k3d's list output, and the fixture's Service() joins executor, streams and a fake clock into a
 * fresh service. A test scripts the commands first and calls the service afterwards, covering
 * creation, start, deletion, status, listing and cleanup. The last test checks formatAge alone,
 * without the fixture.
 */
#include "internal/cluster/service/service.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "internal/cluster/models/errors.h"
#include "platform/clock/rfc3339.h"
#include "internal/cluster/ui/service.h"
#include "internal/shared/ui/messages.h"
#include "platform/errors/format.h"
#include "platform/term/box.h"
#include "support/fake_clock.h"
#include "support/cluster_fixtures.h"
#include "support/fake_executor.h"

namespace tarnwick::cluster::service {
namespace {

using namespace std::chrono_literals;
using models::ClusterConfig;
using models::ClusterInfo;
using models::TimePoint;
using platform::errors::Sprintf;
using platform::term::IOStreams;
using tarnwick::testing::FakeExecutor;

platform::context::Context Ctx() { return platform::context::Background(); }

const std::vector<std::string> kList = {"k3d", "cluster", "list", "--output", "json"};
const std::vector<std::string> kCreate = {"k3d", "cluster", "create", "--config", "<config>", "--timeout", "300s"};

using tarnwick::testing::ConfigCapturingExecutor;

// One cluster as "k3d cluster list --output json" prints it. created empty:
// the server node carries no creation time. apiPort 0: k3d reports no API
// port; otherwise the server is labelled with it and the load balancer
// publishes it on 127.0.0.1. agentsRunning -1: every agent runs.
std::string K3dCluster(const std::string& name, int serversRunning, int agents, const std::string& created = "",
                       int apiPort = 0, int agentsRunning = -1) {
  std::string node = Sprintf(R"({"name": "k3d-%s-server-0", "role": "server")", name);
  if (!created.empty()) node += Sprintf(R"(, "created": "%s")", created);
  if (apiPort > 0) node += Sprintf(R"(, "runtimeLabels": {"k3d.server.api.port": "%d"})", apiPort);
  node += "}";
  if (apiPort > 0) {
    node += Sprintf(R"(, {"name": "k3d-%s-serverlb", "role": "loadbalancer", "portMappings": )"
                    R"({"6443/tcp": [{"HostIp": "127.0.0.1", "HostPort": "%d"}]}})",
                    name, apiPort);
  }
  // serversCount is fixed at 1, so the server figure reads 0/1 or 1/1. Agents appear in the
  // counters but not among the nodes, so a screen that shows 3 nodes for one server and two agents
  // must take its total from the counters.
  return Sprintf(
      R"({"name": "%s", "serversCount": 1, "serversRunning": %d, "agentsCount": %d, "agentsRunning": %d, )"
      R"("nodes": [%s]})",
      name, serversRunning, agents, agentsRunning < 0 ? agents : agentsRunning, node);
}

std::string K3dList(const std::vector<std::string>& clusters) {
  std::string out = "[";
  for (size_t i = 0; i < clusters.size(); ++i) out += (i ? ", " : "") + clusters[i];
  return out + "]";
}

// A box as the service draws it (title centred), followed by its line feed.
std::string Box(const std::string& content, const std::string& title) {
  // Expected boxes go through the same renderer as the service's, so the tests fix content and
  // title rather than border characters.
  platform::term::BoxOptions options = platform::term::DefaultBox();
  options.title = title;
  options.title_position = platform::term::BoxOptions::TitlePosition::TopCenter;
  return platform::term::RenderBox(content, options, false) + "\n";
}

// nodes counts agents only: 3 becomes "agents: 3" in the k3d configuration and, with the server, 4
// nodes in the summary.
ClusterConfig Config(const std::string& name, int nodes, const std::string& version = "") {
  ClusterConfig config;
  config.Name = name;
  config.Type = models::ClusterTypeK3d;
  config.NodeCount = nodes;
  config.K8sVersion = version;
  return config;
}

// Fits a cluster named dev only; the kubectl lines use its context name, k3d-dev.
const std::string kNextSteps =
    "\nINFO: 🚀 Next Steps:\n"
    "  1. Bootstrap platform:   tarnwick bootstrap dev\n"
    "  2. Check cluster nodes:  kubectl --context k3d-dev get nodes\n"
    "  3. View cluster status:  tarnwick cluster status dev\n"
    "  4. View running pods:    kubectl --context k3d-dev get pods -A\n"
    "\n";

class ClusterServiceTest : public ::testing::Test {
 protected:
  // Builds a new service around the current io_ and the shared exec_, so a test that wants fresh
  // output must replace io_ before calling this. The clock starts at now_, which makes ages
  // derived from Ago() exact, and every port counts as free.
  std::shared_ptr<ClusterService> Service(bool suppressUI) {
    auto manager = std::make_shared<providers::k3d::K3dManager>(
        exec_, false, io_,
        providers::k3d::PortSearch{.slots = providers::k3d::defaultPortSlots(), .isPortAvailable = [](int) {
                                     return true;
                                   }});
    clock_ = std::make_shared<tarnwick::testing::FakeClock>(now_);
    return std::make_shared<ClusterService>(manager, exec_, suppressUI, io_, clock_);
  }

  std::string Ago(std::chrono::minutes m) const { return platform::clock::FormatRFC3339(now_ - m); }

  std::shared_ptr<ConfigCapturingExecutor> exec_ = std::make_shared<ConfigCapturingExecutor>();
  std::shared_ptr<IOStreams> io_ = IOStreams::ForTest();
  std::shared_ptr<tarnwick::testing::FakeClock> clock_;
  TimePoint now_ = *platform::clock::ParseRFC3339("2024-06-01T12:00:00Z");
};

TEST_F(ClusterServiceTest, ExistingClusterIsShownAndNothingIsCreated) {
  // NODES is 3 for the existing server and its two agents, not the 4 that the requested
  // configuration would give.
  const std::string box = Box(
      "NAME:     dev\nTYPE:     K3D\nSTATUS:   Running\nNODES:    3\nNETWORK:  k3d-dev", " ⚠️  Cluster Already Running  ⚠️ ");
  const std::string hints =
      "\nINFO: What would you like to do?\n"
      "  • Check status: tarnwick cluster status dev\n"
      "  • Delete first: tarnwick cluster delete dev\n"
      "  • Use different name: tarnwick cluster create my-new-cluster\n";
  for (bool suppress : {false, true}) {
    SCOPED_TRACE(suppress);
    // New streams for each round, so that the exact comparison sees this round's output alone.
    io_ = IOStreams::ForTest();
    // A stopped cluster still counts as existing.
    exec_->Expect(kList).Stdout(K3dList({K3dCluster("other", 1, 0), K3dCluster("dev", 0, 2)}));
    EXPECT_FALSE(Service(suppress)->CreateCluster(Ctx(), Config("dev", 3)));
    // Suppression removes the hints; the warning and the box stay.
    EXPECT_EQ(io_->OutText(), "WARNING: Cluster 'dev' already exists!\n\n" + box + (suppress ? "" : hints));
    exec_->Verify();
  }
}

TEST_F(ClusterServiceTest, CreateOrStartStartsAStoppedClusterAndKeepsARunningOne) {
  // Stopped: started, not reported as running.
  exec_->Expect(kList).Stdout(K3dList({K3dCluster("dev", 0, 2)}));
  // A single list comes before the start: its server count, 0 of 1, decides the path and also
  // appears in the message.
  exec_->Expect({"k3d", "cluster", "start", "dev"});
  EXPECT_FALSE(Service(true)->CreateOrStartCluster(Ctx(), Config("dev", 3)));
  EXPECT_EQ(io_->OutText(),
            "INFO: Cluster 'dev' exists but is stopped (0/1); starting it...\nSUCCESS: Cluster 'dev' started\n");
  exec_->Verify();

  // A start that fails is the bootstrap's failure.
  exec_->Expect(kList).Stdout(K3dList({K3dCluster("dev", 0, 2)}));
  exec_->Expect({"k3d", "cluster", "start", "dev"}).Fails(1, "docker is down");
  Error err = Service(true)->CreateOrStartCluster(Ctx(), Config("dev", 3));
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Message(), ::testing::HasSubstr("failed to start cluster dev"));
  exec_->Verify();

  // Running: kept as it is, shown as existing.
  io_ = IOStreams::ForTest();
  // Only the list is scripted, no start. io_ was replaced because the two parts above wrote to the
  // same streams.
  exec_->Expect(kList).Stdout(K3dList({K3dCluster("dev", 1, 2)}));
  EXPECT_FALSE(Service(true)->CreateOrStartCluster(Ctx(), Config("dev", 3)));
  EXPECT_THAT(io_->OutText(), ::testing::StartsWith("WARNING: Cluster 'dev' already exists!\n"));
}

TEST_F(ClusterServiceTest, CreationShowsSummaryAndHintsUnlessSuppressed) {
  // One server and three agents: k3d counts four nodes.
  const std::string summary =
      "\n" + Box("NAME:     dev\nTYPE:     K3D\nSTATUS:   Ready\nNODES:    4\nNETWORK:  k3d-dev\nAPI:      "
                 "https://127.0.0.1:6551",
                 " ✅ Cluster Created ");
  // Suppression puts the INFO prefix on the first line and drops the next steps; the summary box
  // is printed either way.
  const struct {
    bool suppress;
    std::string want;
  } cases[] = {
      {true, "INFO: Creating k3d cluster 'dev'...\nSUCCESS: Cluster 'dev' created successfully\n" + summary},
      {false, "Creating k3d cluster 'dev'...\nSUCCESS: Cluster 'dev' created successfully\n" + summary + kNextSteps},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.suppress);
    io_ = IOStreams::ForTest();
    exec_->Expect(kList).Stdout(K3dList({K3dCluster("other", 1, 1)}));  // "dev" is absent
    exec_->Expect(kList).Stdout(K3dList({K3dCluster("other", 1, 1)}));  // ports in use
    exec_->Expect(kCreate);
    exec_->Expect({"kubectl", "config", "use-context", "k3d-dev"});
    // The summary shows the API port the cluster really got.
    exec_->Expect(kList).Stdout(K3dList({K3dCluster("other", 1, 1), K3dCluster("dev", 1, 3, "", 6551)}));
    // The last list reports 6551, not 6550, the first choice of the default slots, so a summary
    // built from the preferred port would not match. The version passed here becomes the image
    // tag, as in rancher/k3s:v1.30.9-k3s1.
    EXPECT_FALSE(Service(c.suppress)->CreateCluster(Ctx(), Config("dev", 3, "v1.30.9-k3s1")));
    EXPECT_EQ(io_->OutText(), c.want);
    EXPECT_NE(exec_->config_text.find("agents: 3\nimage: rancher/k3s:v1.30.9-k3s1\n"), std::string::npos)
        << exec_->config_text;
    exec_->Verify();
  }
}

TEST_F(ClusterServiceTest, FailedStatusQueryMeansAbsentAndFailedCreationPassesErrorUp) {
  // The first failed list is the check for an existing cluster, the second the look at ports in
  // use. Neither ends the run; the failed create does, so no context switch or details query is
  // scripted.
  exec_->Expect(kList).Fails(1, "docker not running");
  exec_->Expect(kList).Fails(1, "docker not running");
  exec_->Expect(kCreate).Fails(1, "boom");
  auto err = Service(false)->CreateCluster(Ctx(), Config("dev", 3));
  ASSERT_TRUE(err);
  // The provider's own error, so the command can recognise its words.
  EXPECT_TRUE(err.Is<models::ErrClusterOperation>()) << err.TypeName();
  EXPECT_NE(err.Message().find("cluster create operation failed for 'dev'"), std::string::npos) << err.Message();
  // Nothing could be checked: said, with k3d's words, and the creation
  // (which k3d refuses for a name that is taken) goes on.
  EXPECT_EQ(io_->OutText(),
            "WARNING: Could not check whether cluster 'dev' exists (cluster status operation failed for 'dev': failed "
            "to list clusters: command failed: k3d cluster list --output json (exit code: 1): exit status 1: docker "
            "not running); creating it anyway\n"
            "Creating k3d cluster 'dev'...\nERROR: Failed to create cluster 'dev'\n");
}

TEST_F(ClusterServiceTest, CreationWithoutReadableStatusSkipsOnlyTheSummary) {
  exec_->Expect(kList).Stdout("[]");
  exec_->Expect(kList).Stdout("[]");
  exec_->Expect(kCreate);
  exec_->Expect({"kubectl", "config", "use-context", "k3d-dev"});
  // Fails without error text, so the quoted message ends at "exit status 1". The cluster exists by
  // then, which is why the call still returns no error and the hints still appear.
  exec_->Expect(kList).Fails(1);
  EXPECT_FALSE(Service(false)->CreateCluster(Ctx(), Config("dev", 1)));
  EXPECT_EQ(io_->OutText(), "Creating k3d cluster 'dev'...\nSUCCESS: Cluster 'dev' created successfully\n"
                            "WARNING: Could not read the new cluster's details (cluster status operation failed for "
                            "'dev': failed to list clusters: command failed: k3d cluster list --output json (exit "
                            "code: 1): exit status 1)\n" +
                                kNextSteps);
}

TEST_F(ClusterServiceTest, DeleteNarratesAndPassesErrorsUp) {
  const std::vector<std::string> kDelete = {"k3d", "cluster", "delete", "dev"};
  // A failed delete returns its error in both modes, but the ERROR line is printed only when
  // output is not suppressed.
  const struct {
    bool suppress;
    bool fails;
    std::string want;
  } cases[] = {
      {false, false, "Deleting k3d cluster 'dev'...\n"},
      {true, false, "INFO: Deleting k3d cluster 'dev'...\n"},
      {false, true, "Deleting k3d cluster 'dev'...\nERROR: Failed to delete cluster 'dev'\n"},
      {true, true, "INFO: Deleting k3d cluster 'dev'...\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    io_ = IOStreams::ForTest();
    // The list follows a successful delete and must come back without dev; after a failed delete
    // there is nothing to confirm.
    if (c.fails) {
      exec_->Expect(kDelete).Fails(1);
    } else {
      exec_->Expect(kDelete);
      exec_->Expect(kList).Stdout("[]");  // the deletion is checked
    }
    auto err = Service(c.suppress)->DeleteCluster(Ctx(), "dev", models::ClusterTypeK3d, true);
    EXPECT_EQ(static_cast<bool>(err), c.fails);
    if (c.fails) {
      EXPECT_TRUE(err.Is<models::ErrClusterOperation>());
    }
    EXPECT_EQ(io_->OutText(), c.want);
    exec_->Verify();
  }
}

TEST_F(ClusterServiceTest, StatusScreenShowsStateRealAPIAddressAndAge) {
  // The status sets running servers plus agents against the total: 0 + 2 of 3 gives Partial (2/3
  // nodes), and 0 + 0 gives Stopped. For the ages, 90 minutes becomes 1.5 hours, and 50 hours is
  // cut to 2 days.
  const struct {
    int serversRunning;
    int agentsRunning;  // of 2
    std::string created;
    int apiPort;
    std::string status;
    std::string age;
  } cases[] = {
      {1, 2, Ago(30min), 6551, "Running (3/3 nodes)", "30 minutes ago"},
      {0, 0, Ago(90min), 6550, "Stopped (0/3 nodes)", "1.5 hours ago"},
      {0, 2, Ago(50h), 7012, "Partial (2/3 nodes)", "2 days ago"},
      {1, 2, "", 0, "Running (3/3 nodes)", "Unknown"},  // no port reported: no address shown
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.age);
    io_ = IOStreams::ForTest();
    // Without --detailed nothing but k3d's cluster list runs.
    exec_->Expect(kList).Stdout(
        K3dList({K3dCluster("dev", c.serversRunning, 2, c.created, c.apiPort, c.agentsRunning)}));
    EXPECT_FALSE(Service(false)->ShowClusterStatus(Ctx(), "dev", false, false, true));
    // An unreported port removes the address in two places, the API line in the box and the API
    // Server line below it.
    const std::string api = c.apiPort ? Sprintf("https://127.0.0.1:%d", c.apiPort) : "";
    const std::string want =
        "\n" +
        Box("NAME:     dev\nTYPE:     K3D\nSTATUS:   " + c.status + "\nNODES:    3\nNETWORK:  k3d-dev" +
                (api.empty() ? "" : "\nAPI:      " + api) + "\nAGE:      " + c.age,
            " 📊 Cluster Status ") +
        "\nINFO: 🌐 Network Information:\n"
        "  Network:    k3d-dev\n" +
        (api.empty() ? "" : "  API Server: " + api + "\n") +
        "  Kubeconfig: ~/.kube/config\n"
        "\nINFO: ⚙️ Management Commands:\n"
        "  Platform status:     tarnwick status dev\n"
        "  Delete cluster:      tarnwick cluster delete dev\n"
        "  Access with kubectl: kubectl get nodes\n"
        "  View pods:           kubectl get pods -A\n"
        "  Get cluster info:    kubectl cluster-info\n";
    EXPECT_EQ(io_->OutText(), want);
    exec_->Verify();
  }
}

// Asks for one line per node: name, tab, status of its Ready condition. The raw string passes \t
// and \n on as two characters each, for kubectl's jsonpath to interpret.
const std::vector<std::string> kNodes = {
    "kubectl", "--context", "k3d-dev", "get", "nodes", "-o",
    R"(jsonpath={range .items[*]}{.metadata.name}{"\t"}{.status.conditions[?(@.type=="Ready")].status}{"\n"}{end})"};
// Asks for one line per pod, holding nothing but its phase.
const std::vector<std::string> kPods = {"kubectl", "--context", "k3d-dev", "get", "pods", "--all-namespaces", "-o",
                                        R"(jsonpath={range .items[*]}{.status.phase}{"\n"}{end})"};

// The detailed screen's figures come from kubectl against the cluster's own
// context; what kubectl does not answer is left out, never made up.
TEST_F(ClusterServiceTest, DetailedStatusShowsWhatKubectlCounts) {
  // The nodes answer has three lines, two of them True, hence 3 (2 ready): agent-1 has an empty
  // Ready status and counts as a node but not as ready. Of the five pods, Succeeded is shown as
  // completed, while Evicted keeps its own word. One refused query leaves the other's line in
  // place.
  const struct {
    const char* name;
    int serversRunning;
    bool nodesFail;
    bool podsFail;
    std::string figures;  // the lines under the heading
  } cases[] = {
      {"both answer", 1, false, false, "  Nodes:   3 (2 ready)\n  Pods:    5 (2 running, 1 pending, 1 completed, 1 Evicted)\n"},
      {"pods refused", 1, false, true, "  Nodes:   3 (2 ready)\n"},
      {"nodes refused", 1, true, false, "  Pods:    5 (2 running, 1 pending, 1 completed, 1 Evicted)\n"},
      {"no answer", 1, true, true, "  No figures: kubectl --context k3d-dev did not answer\n"},
      {"stopped", 0, false, false, "  No figures: the cluster is stopped (start it with: tarnwick cluster start dev)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    io_ = IOStreams::ForTest();
    exec_->Expect(kList).Stdout(K3dList({K3dCluster("dev", c.serversRunning, 2, Ago(5min), 6550, c.serversRunning * 2)}));
    // kubectl is not asked about a stopped cluster, as no API server runs to answer.
    if (c.serversRunning) {
      auto& nodes = exec_->Expect(kNodes).Stdout("k3d-dev-server-0\tTrue\nk3d-dev-agent-0\tTrue\nk3d-dev-agent-1\t\n");
      // Turns the answer scripted just above into a failure, so the cases can share one setup.
      if (c.nodesFail) nodes.Fails(1, "connection refused");
      auto& pods = exec_->Expect(kPods).Stdout("Running\nPending\nRunning\nSucceeded\nEvicted\n");
      if (c.podsFail) pods.Fails(1, "forbidden");
    }
    EXPECT_FALSE(Service(false)->ShowClusterStatus(Ctx(), "dev", true, true, false));
    // The text reaches from the line before the heading to the next heading, so an extra line
    // among the figures would break the match.
    const std::string want = "  Kubeconfig: ~/.kube/config\n\nINFO: 💾 Resource Usage:\n" + c.figures +
                             "\nINFO: ⚙️ Management Commands:\n";
    EXPECT_NE(io_->OutText().find(want), std::string::npos) << io_->OutText();
    exec_->Verify();
  }
}

TEST_F(ClusterServiceTest, MissingClusterBoxOnlyOnTerminal) {
  const struct {
    bool tty;
    std::string others;  // the list k3d gives
    std::string box;     // expected box text; empty for none
  } cases[] = {
      {true, K3dList({K3dCluster("a", 1, 0), K3dCluster("b", 1, 1)}),
       "Cluster 'x' not found\n\nAvailable clusters:\n  a\n  b"},
      {true, "[]", "Cluster 'x' not found\n\nNo clusters available\n\nCreate one: tarnwick cluster create"},
      {false, K3dList({K3dCluster("a", 1, 0)}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.box);
    io_ = IOStreams::ForTest();
    io_->SetStdoutTTY(c.tty);
    exec_->Expect(kList).Stdout(c.others);
    // The second list supplies the names for the box; without a terminal no box is drawn and the
    // query is left out. The error is returned in both cases.
    if (c.tty) exec_->Expect(kList).Stdout(c.others);
    auto err = Service(false)->ShowClusterStatus(Ctx(), "x", false, false, false);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "cluster 'x' not found");
    EXPECT_EQ(io_->OutText(), c.box.empty() ? "" : "\n" + Box(c.box, " ❓ Cluster Not Found "));
    exec_->Verify();
  }
}

TEST_F(ClusterServiceTest, StatusQueryFailureIsWrapped) {
  exec_->Expect(kList).Fails(1, "docker not running");
  auto err = Service(false)->ShowClusterStatus(Ctx(), "dev", false, false, false);
  ASSERT_TRUE(err);
  EXPECT_TRUE(err.Message().starts_with("failed to get cluster status: cluster status operation failed for 'dev'"))
      << err.Message();
  // The typed error must still be found beneath the added prefix, so that a caller can tell its
  // kind.
  EXPECT_TRUE(platform::errors::As<models::ErrClusterOperation>(err));
  // Nothing is printed, so a failed query cannot be mistaken for a missing cluster.
  EXPECT_EQ(io_->OutText(), "");
}

TEST_F(ClusterServiceTest, ClusterListForms) {
  std::vector<ClusterInfo> three(3);
  three[0].Name = "alpha";
  three[1].Name = "beta";
  three[2].Name = "gamma";
  for (auto& c : three) {
    c.Type = models::ClusterTypeK3d;
    c.Status = "1/1";
    c.NodeCount = 2;
  }
  std::vector<ui::ClusterDisplayInfo> rows;
  for (const auto& c : three) {
    ui::ClusterDisplayInfo row;
    row.Name = c.Name;
    row.Type = "k3d";
    row.Status = "1/1";
    row.NodeCount = 2;
    rows.push_back(row);
  }
  // The table and the empty-list message are rendered here by the UI code itself, so the cases
  // check which form the service picks, not the layout.
  auto table = IOStreams::ForTest();
  ui::DisplayService{}.ShowClusterList(rows, *table);
  auto noResources = IOStreams::ForTest();
  shared::ui::ShowNoResourcesMessage(*noResources, "clusters", "list", "tarnwick cluster create",
                                     "tarnwick cluster list");
  const std::string verboseHint = "\nINFO: Use 'tarnwick cluster status <name>' for detailed cluster information\n";

  // quiet wins over verbose: with both set, the names alone appear and an empty list prints
  // nothing. Without quiet, an empty list gives the no-resources message, and verbose adds the
  // hint below the table.
  const struct {
    std::vector<ClusterInfo> clusters;
    bool quiet;
    bool verbose;
    std::string want;
  } cases[] = {
      {{}, true, true, ""},
      {{}, false, false, noResources->OutText()},
      {three, true, true, "alpha\nbeta\ngamma\n"},
      {three, false, false, table->OutText()},
      {three, false, true, table->OutText() + verboseHint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    io_ = IOStreams::ForTest();
    EXPECT_FALSE(Service(false)->DisplayClusterList(c.clusters, c.quiet, c.verbose));
    EXPECT_EQ(io_->OutText(), c.want);
  }
}

TEST_F(ClusterServiceTest, CleanupRunsThroughTheServiceExecutor) {
  // The type is checked before any command runs. Calls() has to be inspected at this point, before
  // the k3d part adds calls of its own.
  auto refused = Service(false)->CleanupCluster(Ctx(), "dev", models::ClusterTypeGKE, false, false);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "cleanup not supported for cluster type: gke");
  EXPECT_TRUE(exec_->Calls().empty());

  // docker ps is still expected after the failed switch, so cleanup goes on past a failed step.
  // Its empty answer names no running node, and no further docker command is scripted.
  exec_->Expect({"kubectl", "config", "use-context", "k3d-dev"}).Fails(1);
  exec_->Expect({"docker", "ps", "--filter", "label=k3d.cluster=dev", "--filter", "status=running", "--format",
                 "{{.Names}}"});
  auto report = Service(false)->CleanupCluster(Ctx(), "dev", models::ClusterTypeK3d, false, false);
  // A value does not mean full success: failed steps are recorded in the report, not returned as
  // the error.
  ASSERT_TRUE(report.has_value());
  // The failed context switch is a failed step.
  EXPECT_FALSE(report->Complete());
}

TEST(FormatAgeTest, BoundariesBetweenForms) {
  const TimePoint now = *platform::clock::ParseRFC3339("2024-06-01T12:00:00Z");
  // The unit is chosen from the exact age and the figure rounded afterwards, so 59min 50s stays in
  // minutes and reads 60. 29s rounds to 0 minutes and 31s to 1. Hours keep one decimal, except
  // that a figure of 1.0 reads "1 hour": 62 minutes is 1.03 hours. Days are whole, so 47h 59min
  // gives 1.
  const struct {
    std::chrono::seconds ago;
    std::string want;
  } cases[] = {
      {0s, "less than a minute ago"},
      {29s, "less than a minute ago"},
      {31s, "1 minute ago"},
      {1min, "1 minute ago"},
      {1min + 31s, "2 minutes ago"},
      {5min, "5 minutes ago"},
      {59min, "59 minutes ago"},
      {59min + 50s, "60 minutes ago"},  // still below an hour: rounded minutes
      {1h, "1 hour ago"},
      {1h + 2min, "1 hour ago"},        // 1.03 hours shows as 1.0
      {1h + 30min, "1.5 hours ago"},
      {2h, "2.0 hours ago"},
      {23h + 58min, "24.0 hours ago"},  // still below a day: rounded hours
      {24h, "1 day ago"},
      {47h + 59min, "1 day ago"},  // whole days are cut, not rounded
      {48h, "2 days ago"},
      {-5min, "less than a minute ago"},  // a clock behind the cluster's
  };
  for (const auto& c : cases) {
    // A negative ago puts the creation time after now.
    EXPECT_EQ(formatAge(now - c.ago, now), c.want) << c.ago.count();
  }
  // The zero time stands for a creation time that is not known, which the status screen shows for
  // a server node without one.
  EXPECT_EQ(formatAge(TimePoint{}, now), "Unknown");
}

}  // namespace
}  // namespace tarnwick::cluster::service
