/*
 * Drives the k3d cluster manager through scripted k3d and kubectl commands, with no real cluster
 * involved. A test queues the expected commands and their results on a fake executor, calls the
 * manager, and then compares the error or value, the commands run and the files left in a private
 * temporary directory. Creation is the longest path: list clusters, choose ports, write a config
 * file, run k3d on it, switch the kubectl context and remove the file. Because that file is gone
 * once creation returns, its text has to be read from a callback that runs while the fake k3d
 * command is in progress. Port planning is also tested directly, with sets standing for occupied
 * ports, so the host's real ports play no part.
 */
#include "internal/cluster/providers/k3d/manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "internal/cluster/models/ports.h"
#include "platform/clock/rfc3339.h"
#include "support/fake_executor.h"

namespace tarnwick::cluster::providers::k3d {
namespace {

using models::ClusterConfig;
using models::ClusterTypeK3d;
using platform::context::Background;
using platform::errors::As;
using tarnwick::testing::FakeExecutor;

// Creation runs this command too, before it writes the config, because the ports held by existing
// clusters come from its output. A test that gets past input checks in CreateCluster must
// therefore queue it first.
const std::vector<std::string> kList = {"k3d", "cluster", "list", "--output", "json"};

// The strict fake, except that the random path of the configuration file in
// "k3d cluster create --config <path>" is matched as "<config>"; the real
// path is kept for the test to inspect.
class ConfigCapturingExecutor : public FakeExecutor {
 public:
  // Swaps the random path for a fixed word so that a scripted command can match by plain equality,
  // then hands over to the base class. The options are const, so the change is made on a copy. The
  // path must be stored before the base call, since the callbacks given to Do run inside that call
  // and read config_path.
  std::pair<shared::executor::CommandResult, Error> ExecuteWithOptions(
      const Context& ctx, const shared::executor::ExecuteOptions& options) override {
    auto copy = options;
    // The size check comes first because indexes 1 to 3 are read after it; "k3d cluster list" and
    // the other k3d commands pass through unchanged.
    if (copy.Command == "k3d" && copy.Args.size() > 3 && copy.Args[1] == "create" && copy.Args[2] == "--config") {
      config_path = copy.Args[3];
      copy.Args[3] = "<config>";
    }
    return FakeExecutor::ExecuteWithOptions(ctx, copy);
  }
  // Holds the path from the latest create command and is not cleared between cases, so read it
  // only after a create has run.
  std::string config_path;
};

// Puts the newline before each line but the first, so the result has no trailing newline: {"a",
// "b"} gives "a\nb". The exact comparisons of the config text depend on this.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Builds the complete text for a config with no extra ports, no registry and the default context
// switching, so a changed key, order or indent in the renderer fails the comparison. The server
// count is fixed at 1, and the tests pass the requested node count as agents: a request for 3
// nodes gives "agents: 3" beside the one server.
std::string ExpectedConfig(const std::string& name, int agents, const std::string& image, int api, int http,
                           int https) {
  return JoinLines({
      "apiVersion: k3d.io/v1alpha5",
      "kind: Simple",
      "metadata:",
      "  name: " + name,
      "servers: 1",
      "agents: " + std::to_string(agents),
      "image: " + image,
      "kubeAPI:",
      "  host: \"127.0.0.1\"",
      "  hostIP: \"127.0.0.1\"",
      "  hostPort: \"" + std::to_string(api) + "\"",
      "options:",
      "  k3s:",
      "    extraArgs:",
      "      - arg: --disable=traefik",
      "        nodeFilters:",
      "          - server:*",
      "      - arg: --kubelet-arg=eviction-hard=",
      "        nodeFilters:",
      "          - all",
      "      - arg: --kubelet-arg=eviction-soft=",
      "        nodeFilters:",
      "          - all",
      "ports:",
      "  - port: " + std::to_string(http) + ":80",
      "    nodeFilters:",
      "      - loadbalancer",
      "  - port: " + std::to_string(https) + ":443",
      "    nodeFilters:",
      "      - loadbalancer",
  });
}

// Sets just these four fields. Ports, registry and context switching keep the defaults of
// ClusterConfig, and an empty version asks the manager for its default image.
ClusterConfig Config(std::string name, models::ClusterType type, int nodes, std::string version = "") {
  ClusterConfig config;
  config.Name = std::move(name);
  config.Type = std::move(type);
  config.NodeCount = nodes;
  config.K8sVersion = std::move(version);
  return config;
}

// Every port free as far as listeners go, so results depend only on the
// cluster list the fake returns.
PortSearch AllListenersFree() { return PortSearch{.slots = defaultPortSlots(), .isPortAvailable = [](int) { return true; }}; }

// Points TMPDIR at a fresh directory for the length of one test, so the manager's config file
// lands where FilesInTmp can see it. GoogleTest builds a new fixture object for each TEST_F, so
// queued commands and captured output do not carry over from one test to the next.
class K3dManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(platform::sys::TempDirectory::Create(platform::sys::TempDir(), "k3d-manager-test-", tmp_));
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid after the environment changes.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  // The environment belongs to the whole process, so the old state must come back before the next
  // test. A variable that was absent is removed again rather than set to an empty string.
  void TearDown() override {
    if (old_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // Reads tmp_ itself, not TMPDIR, so it still looks in the right place after a test changes the
  // variable. The order of the names is unspecified; the tests rely on the count and on emptiness.
  std::vector<std::string> FilesInTmp() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_.path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  // Gives a new manager on each call, but they share exec_ and io_, so expectations queued before
  // the call apply to it and its output can be read afterwards.
  K3dManager Manager(bool verbose = false) { return K3dManager(exec_, verbose, io_, AllListenersFree()); }

  std::shared_ptr<ConfigCapturingExecutor> exec_ = std::make_shared<ConfigCapturingExecutor>();
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
  platform::sys::TempDirectory tmp_;
  // Empty optional means TMPDIR was not set at all, which differs from being set to an empty
  // string.
  std::optional<std::string> old_tmpdir_;
};

// The three cases follow the version into the image tag: an empty version gives v1.31.5-k3s1,
// v1.30.4 gains the suffix -k3s1, and v1.30.4-k3s2 already has a suffix and is kept. They also
// show that upper case, digits and one-letter names are accepted and reach the context name
// unchanged.
TEST_F(K3dManagerTest, CreateWritesTheConfigRunsK3dSwitchesContextAndRemovesTheFile) {
  const struct {
    ClusterConfig config;
    std::string want_config;
  } cases[] = {
      {Config("dev", ClusterTypeK3d, 3, ""),
       ExpectedConfig("dev", 3, "rancher/k3s:v1.31.5-k3s1", 6550, 80, 443)},
      {Config("Team-42", "k3d", 1, "v1.30.4"),
       ExpectedConfig("Team-42", 1, "rancher/k3s:v1.30.4-k3s1", 6550, 80, 443)},
      {Config("x", "k3d", 1, "v1.30.4-k3s2"), ExpectedConfig("x", 1, "rancher/k3s:v1.30.4-k3s2", 6550, 80, 443)},
  };
  for (const auto& c : cases) {
    std::string seen_config;
    exec_->Expect(kList).Stdout("[]");
    // The file is read inside the callback because it exists only while the command runs. A failed
    // ASSERT here leaves just the lambda, not the test; seen_config then stays empty and the
    // comparison below fails as well.
    exec_->Expect({"k3d", "cluster", "create", "--config", "<config>", "--timeout", "300s"})
        .Do([&](const shared::executor::ExecuteOptions&) {
          ASSERT_FALSE(platform::sys::ReadFile(exec_->config_path, seen_config));
        });
    exec_->Expect({"kubectl", "config", "use-context", "k3d-" + c.config.Name});

    EXPECT_FALSE(Manager().CreateCluster(Background(), c.config));
    exec_->Verify();
    EXPECT_EQ(seen_config, c.want_config);
    EXPECT_EQ(platform::sys::DirName(exec_->config_path), tmp_.path());
    const std::string base = platform::sys::BaseName(exec_->config_path);
    // The prefix has 11 characters and the suffix 5, so a size above 16 means that at least one
    // character stands between them.
    EXPECT_TRUE(base.starts_with("k3d-config-") && base.ends_with(".yaml") && base.size() > 16) << base;
    // The streamed part is evaluated only when the check fails, that is when a file exists, so
    // front() is never called on an empty list.
    EXPECT_TRUE(FilesInTmp().empty()) << "left behind: " << FilesInTmp().front();
  }
  EXPECT_EQ(io_->OutText(), "");
}

// The two cases fail at different stages. When k3d fails, no kubectl command is queued, so an
// attempted switch would not match the script. When the switch fails, k3d has already succeeded,
// and the error carries the operation "context-switch" instead of "create" so that a caller can
// tell them apart. The file must be gone in both.
TEST_F(K3dManagerTest, CreateFailuresNameTheOperationAndStillRemoveTheFile) {
  const auto k3d_create = std::vector<std::string>{"k3d", "cluster", "create", "--config", "<config>", "--timeout", "300s"};
  const auto use_context = std::vector<std::string>{"kubectl", "config", "use-context", "k3d-dev"};
  const struct {
    std::string name;
    bool k3d_fails;
    std::string operation;
    std::string want_prefix;
  } cases[] = {
      {"k3d fails", true, "create",
       "cluster create operation failed for 'dev': failed to create cluster dev: command failed: k3d cluster create"},
      {"context switch fails", false, "context-switch",
       "cluster context-switch operation failed for 'dev': failed to switch kubectl context to k3d-dev: command "
       "failed: kubectl config use-context k3d-dev"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec_->Expect(kList).Stdout("[]");
    if (c.k3d_fails) {
      exec_->Expect(k3d_create).Fails(1, "port is already allocated");
    } else {
      exec_->Expect(k3d_create);
      exec_->Expect(use_context).Fails(1, "no context exists with the name");
    }
    Error err = Manager().CreateCluster(Background(), Config("dev", "k3d", 2));
    exec_->Verify();
    ASSERT_TRUE(err);
    EXPECT_TRUE(err.Message().starts_with(c.want_prefix)) << err.Message();
    EXPECT_NE(err.Message().find("exit status 1"), std::string::npos) << err.Message();
    // Looks up the typed error, so the operation is checked as a field that callers can use and
    // not only as words in the message.
    const auto* op = err.Get<models::ErrClusterOperation>();
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->Operation, c.operation);
    EXPECT_TRUE(FilesInTmp().empty());
  }
}

TEST_F(K3dManagerTest, ConfigFileIsRemovedWhenTheCommandIsAbandonedMidway) {
  // A step abandoned by an exception (out of memory, a bug) while k3d runs
  // still removes the file on the way out.
  exec_->Expect(kList).Stdout("[]");
  exec_->Expect({"k3d", "cluster", "create", "--config", "<config>", "--timeout", "300s"})
      .Do([&](const shared::executor::ExecuteOptions&) {
        // Proves the file was there when the exception was thrown; without this, the emptiness
        // check at the end would also pass if no file had ever been written. If the check fails,
        // the lambda returns without throwing and EXPECT_THROW reports that too.
        ASSERT_EQ(FilesInTmp().size(), 1u);
        throw std::runtime_error("abandoned");
      });
  EXPECT_THROW(Manager().CreateCluster(Background(), Config("dev", "k3d", 1)), std::runtime_error);
  EXPECT_TRUE(FilesInTmp().empty());
}

// The flag goes at the end of the k3d create, delete and start commands, but not on the list
// command or on kubectl. The config is printed after a DEBUG heading, and the closing newline in
// the expected output is added by the printing, since the file text has none.
TEST_F(K3dManagerTest, VerboseAddsK3dVerboseAndPrintsTheConfig) {
  std::string seen_config;
  exec_->Expect(kList).Stdout("[]");
  exec_->Expect({"k3d", "cluster", "create", "--config", "<config>", "--timeout", "300s", "--verbose"})
      .Do([&](const shared::executor::ExecuteOptions&) { platform::sys::ReadFile(exec_->config_path, seen_config); });
  exec_->Expect({"kubectl", "config", "use-context", "k3d-dev"});
  exec_->Expect({"k3d", "cluster", "delete", "dev", "--verbose"});
  exec_->Expect({"k3d", "cluster", "start", "dev", "--verbose"});

  K3dManager manager = Manager(/*verbose=*/true);
  ASSERT_FALSE(manager.CreateCluster(Background(), Config("dev", "k3d", 3)));
  EXPECT_FALSE(manager.DeleteCluster(Background(), "dev", "k3d", false));
  EXPECT_FALSE(manager.StartCluster(Background(), "dev", "k3d"));
  EXPECT_EQ(io_->OutText(), "DEBUG: Config file content for dev:\n" + seen_config + "\n");
  EXPECT_EQ(seen_config, ExpectedConfig("dev", 3, "rancher/k3s:v1.31.5-k3s1", 6550, 80, 443));
}

// Wanted texts are matched as substrings, so some rows give the full message and others only the
// telling part. The 64-letter name is one over the limit of 63. The rows with a newline matter
// because name and version are written into YAML: "dev\nservers: 9" would otherwise add a servers
// line of its own to the config.
TEST_F(K3dManagerTest, CreateRefusesBadInputBeforeRunningAnything) {
  const struct {
    ClusterConfig config;
    std::string want;
  } cases[] = {
      {Config("dev", "k3d", 0),
       "invalid cluster config - nodeCount: 0 (node count must be at least 1)"},
      {Config("", "k3d", 1), "invalid cluster config - name:  (cluster name cannot be empty)"},
      {Config("dev", "", 1), "invalid cluster config - type:  (cluster type cannot be empty)"},
      {Config("dev", "gke", 1), "no provider available for cluster type 'gke'"},
      {Config("my dev", "k3d", 1),
       "invalid cluster config - name: my dev (cluster name 'my dev' is invalid: must contain only letters, "
       "numbers, and hyphens, and must start and end with an alphanumeric character)"},
      {Config("my_dev", "k3d", 1), "cluster name 'my_dev' is invalid"},
      {Config(std::string(64, 'a'), "k3d", 1),
       "cluster name is too long: 64 characters (max 63)"},
      {Config("dev;reboot", "k3d", 1), "cluster name 'dev;reboot' is invalid"},
      {Config("dev\nservers: 9", "k3d", 1), "is invalid"},
      {Config(" dev ", "k3d", 1), "must not start or end with white space"},
      {Config("dev", "k3d", 1, "v1.30.4\nagents: 40"),
       "invalid cluster config - k8sVersion: v1.30.4\nagents: 40 (invalid Kubernetes version"},
      {Config("dev", "k3d", 1, "latest"), "use vMAJOR.MINOR.PATCH"},
      {Config("dev", "k3d", 1, "-v1"), "k8sVersion"},
  };
  for (const auto& c : cases) {
    Error err = Manager().CreateCluster(Background(), c.config);
    ASSERT_TRUE(err) << c.config.Name;
    EXPECT_NE(err.Message().find(c.want), std::string::npos) << err.Message();
  }
  // An empty call list shows that the checks come before even the cluster list command, which is
  // otherwise the first step of creation.
  EXPECT_TRUE(exec_->Calls().empty());
  EXPECT_TRUE(FilesInTmp().empty());
}

// The user's own host ports are checked before k3d runs; the rest are
// chosen around them; the registry and the kept context reach the file.
TEST(PlanK3dConfigTest, ChecksGivenPortsAndChoosesTheRest) {
  // A port can be taken in two ways, and the plan must respect both: something listens on it, as
  // reported by the callback, or another cluster claims it, as passed in the set. Port 6551 is
  // only in the second set, so its refusal cannot come from the callback.
  const std::set<int> listening = {8080, 5000};
  auto available = [&](int port) { return !listening.contains(port); };
  const std::set<int> claimed = {6551};  // another cluster's API port
  auto config = Config("dev", "k3d", 2);
  const struct {
    std::string name;
    std::function<void(ClusterConfig&)> edit;
    std::string want;  // an error, or empty
  } refused[] = {
      {"port in use", [](ClusterConfig& c) { c.Ports = {*models::ParsePortMapping("8080:80")}; },
       "host port 8080 is already in use (port 8080:80@loadbalancer): choose another port"},
      {"api port claimed", [](ClusterConfig& c) { c.APIPort = 6551; },
       "host port 6551 is already in use (the API port): choose another port"},
      {"registry port in use", [](ClusterConfig& c) { c.Registry = true; c.RegistryPort = 5000; },
       "host port 5000 is already in use (the registry): choose another port"},
      {"twice", [](ClusterConfig& c) { c.APIPort = 9000; c.Ports = {*models::ParsePortMapping("9000:90")}; },
       "host port 9000 is given twice (port 9000:90@loadbalancer)"},
  };
  // Each case edits its own copy of the config, so the edits do not add up. In the last case 9000
  // is free in both sets, so the refusal can only come from its use for both the API and a
  // mapping.
  for (const auto& c : refused) {
    auto edited = config;
    c.edit(edited);
    auto plan = planK3dConfig(edited, "img", defaultPortSlots(), claimed, available);
    ASSERT_FALSE(plan.has_value()) << c.name;
    EXPECT_EQ(plan.error().Message(), c.want) << c.name;
  }

  // Gives the API port and a mapping to container port 80, and leaves 443 and the registry port to
  // be chosen. The registry would start at 5000, but that port is listening, so it moves to 5001.
  auto edited = config;
  edited.APIPort = 7000;
  edited.Ports = {*models::ParsePortMapping("9080:80"), *models::ParsePortMapping("5353:53/udp@agent:0")};
  edited.Registry = true;
  edited.SwitchContext = false;
  auto plan = planK3dConfig(edited, "img", defaultPortSlots(), claimed, available);
  ASSERT_TRUE(plan.has_value()) << plan.error().Message();
  EXPECT_EQ(plan->APIPort, 7000);
  EXPECT_EQ(plan->RegistryPort, 5001);  // 5000 is taken
  const std::string text = renderK3dConfig(*plan);
  // The chosen 443 mapping comes directly after "ports:", followed by the given ones in their
  // order. There is no 80:80 before them, as 9080 already leads to container port 80. The node
  // filter after the @ moves to its own list, and /udp stays with the port.
  EXPECT_NE(text.find("ports:\n"
                      "  - port: 443:443\n    nodeFilters:\n      - loadbalancer\n"
                      "  - port: 9080:80\n    nodeFilters:\n      - loadbalancer\n"
                      "  - port: 5353:53/udp\n    nodeFilters:\n      - agent:0\n"),
            std::string::npos)
      << text;
  // The host side follows the chosen port, in both hostPort and the mirror name localhost:5001,
  // while the endpoint inside the cluster network keeps port 5000.
  EXPECT_NE(text.find("registries:\n  create:\n    name: k3d-dev-registry\n    host: \"127.0.0.1\"\n"
                      "    hostPort: \"5001\"\n  config: |\n    mirrors:\n      \"localhost:5001\":\n"
                      "        endpoint:\n          - http://k3d-dev-registry:5000\n"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("kubeconfig:\n  updateDefaultKubeconfig: true\n  switchCurrentContext: false")) << text;
}

TEST_F(K3dManagerTest, CreateWithoutSwitchingKeepsTheCurrentContext) {
  auto config = Config("dev", "k3d", 1);
  // Only the kubectl step is dropped; the list and create commands stay the same as for a normal
  // creation.
  config.SwitchContext = false;
  exec_->Expect(kList).Stdout("[]");
  exec_->Expect({"k3d", "cluster", "create", "--config", "<config>", "--timeout", "300s"});
  EXPECT_FALSE(Manager().CreateCluster(Background(), config));
  exec_->Verify();  // no kubectl config use-context
}

TEST_F(K3dManagerTest, CreateReportsPortAndFileFailuresAsCreateOperation) {
  {
    // The list command fails here, yet the reported error is about ports: a failed list does not
    // stop creation by itself. With no port available the search gives up at index 0, the first
    // slot, before any create command is run.
    exec_->Expect(kList).Fails(1);
    K3dManager manager(exec_, false, io_, PortSearch{.slots = defaultPortSlots(), .isPortAvailable = [](int) { return false; }});
    Error err = manager.CreateCluster(Background(), Config("dev", "k3d", 1));
    EXPECT_EQ(err.Message(),
              "cluster create operation failed for 'dev': failed to create config file: failed to allocate available "
              "ports: could not find available port for index 0");
    exec_->Verify();
  }
  {
    // The directory does not exist, so opening the config file fails after the ports were chosen.
    // TearDown still restores the original TMPDIR.
    setenv("TMPDIR", (tmp_.path() + "/missing").c_str(), 1);
    exec_->Expect(kList).Stdout("[]");
    Error err = Manager().CreateCluster(Background(), Config("dev", "k3d", 1));
    EXPECT_TRUE(err.Message().starts_with("cluster create operation failed for 'dev': failed to create config file: "
                                          "open " + tmp_.path() + "/missing/k3d-config-"))
        << err.Message();
    exec_->Verify();
  }
}

// For the first case, the server's label claims 6550, so the API moves to 6551, and the load
// balancer holds 80, so HTTP moves to 8080. Port 443 stays free: the load balancer's host ports
// for it are empty or not a number, and the entry that does say 443 belongs to an agent.
// Unreadable output counts as no claims, and so does the output of a failed command even when it
// would parse.
TEST_F(K3dManagerTest, PortsClaimedByExistingClustersAreSkipped) {
  const std::string claimed = R"([{
    "name": "other", "serversCount": 1, "serversRunning": 1, "agentsCount": 1,
    "nodes": [
      {"name": "k3d-other-server-0", "role": "server", "runtimeLabels": {"k3d.server.api.port": "6550"}},
      {"name": "k3d-other-serverlb", "role": "loadbalancer",
       "portMappings": {"80/tcp": [{"HostIp": "0.0.0.0", "HostPort": "80"}],
                        "443/tcp": [{"HostIp": "0.0.0.0", "HostPort": ""}, {"HostIp": "::", "HostPort": "8443x"}]}},
      {"name": "k3d-other-agent-0", "role": "agent",
       "portMappings": {"443/tcp": [{"HostIp": "0.0.0.0", "HostPort": "443"}]}}
    ]}])";
  const struct {
    std::string list_output;
    bool list_fails;
    std::vector<int> want;
  } cases[] = {
      {claimed, false, {6551, 8080, 443}},  // an agent's published port is not a claim
      {"[]", false, {6550, 80, 443}},
      {"Error: docker daemon not running", false, {6550, 80, 443}},
      {"", false, {6550, 80, 443}},
      {claimed, true, {6550, 80, 443}},
  };
  for (const auto& c : cases) {
    if (c.list_fails) {
      exec_->Expect(kList).Stdout(c.list_output).Fails(1);
    } else {
      exec_->Expect(kList).Stdout(c.list_output);
    }
    // Asks for three ports, which come back in slot order: API, HTTP, HTTPS.
    auto ports = Manager().findAvailablePorts(platform::context::Background(), 3);
    ASSERT_TRUE(ports.has_value()) << ports.error().Message();
    EXPECT_EQ(*ports, c.want) << c.list_output;
  }
}

// The data is arranged to catch wrong choices. The load balancer and agent were created before
// both servers, the later server-0 stands after server-1, and the second cluster has one server
// with no creation time and one with null. The key "extra" is unknown and must be ignored.
const char* const kTwoClusters = R"([
  {"name": "dev", "serversCount": 1, "serversRunning": 1, "agentsCount": 2, "agentsRunning": 2,
   "image": "rancher/k3s:v1.31.5-k3s1", "extra": {"ignored": true},
   "nodes": [
     {"name": "k3d-dev-serverlb", "role": "loadbalancer", "created": "2024-01-15T09:00:00Z"},
     {"name": "k3d-dev-server-1", "role": "server", "created": "2024-01-15T12:30:00.5+02:00"},
     {"name": "k3d-dev-server-0", "role": "server", "created": "2024-01-15T10:45:00Z"},
     {"name": "k3d-dev-agent-0", "role": "agent", "created": "2024-01-15T08:00:00Z"}
   ]},
  {"name": "stopped", "serversCount": 3, "serversRunning": 0, "agentsCount": 0,
   "nodes": [{"name": "k3d-stopped-server-0", "role": "server"}, {"name": "x", "role": "server", "created": null}]}
])";

TEST_F(K3dManagerTest, ListClustersMapsK3dOutput) {
  exec_->Expect(kList).Stdout(kTwoClusters);
  auto clusters = Manager().ListClusters(Background());
  ASSERT_TRUE(clusters.has_value()) << clusters.error().Message();
  ASSERT_EQ(clusters->size(), 2u);

  const auto& dev = (*clusters)[0];
  EXPECT_EQ(dev.Name, "dev");
  EXPECT_EQ(dev.Type, ClusterTypeK3d);
  // Status is running servers over all servers, without agents, whereas NodeCount adds servers and
  // agents: 1 + 2 = 3.
  EXPECT_EQ(dev.Status, "1/1");
  EXPECT_EQ(dev.NodeCount, 3);
  // The version stays empty although the list names an image with a version in it, and the nodes
  // are read for the creation time without being returned.
  EXPECT_EQ(dev.K8sVersion, "");
  EXPECT_TRUE(dev.Nodes.empty());
  // Earliest server: 12:30:00.5+02:00 is 10:30:00.5 UTC, before server-0's 10:45.
  EXPECT_EQ(platform::clock::FormatRFC3339(dev.CreatedAt), "2024-01-15T10:30:00.5Z");

  const auto& stopped = (*clusters)[1];
  EXPECT_EQ(stopped.Status, "0/3");
  EXPECT_EQ(stopped.NodeCount, 3);
  // With no usable creation time on a server node, the field stays at the zero time instead of
  // becoming an error.
  EXPECT_TRUE(models::IsZeroTime(stopped.CreatedAt));

  // The largest counts k3d could report add up without overflowing.
  exec_->Expect(kList).Stdout(R"([{"name": "big", "serversCount": 2147483647, "agentsCount": 2147483647}])");
  auto big = Manager().ListClusters(Background());
  ASSERT_TRUE(big.has_value()) << big.error().Message();
  // The sum would be 4294967294, which does not fit a 32-bit integer, so the result stops at the
  // largest value.
  EXPECT_EQ((*big)[0].NodeCount, 2147483647);

  // A JSON null is read as an empty list and not as a parse error.
  exec_->Expect(kList).Stdout("null");
  auto none = Manager().ListAllClusters(Background());
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// Listing is strict where the port search is lenient: output that the search treats as no claims
// is an error here. Wrong values are reported with their path, such as [0].nodes[0].created, so
// the faulty entry can be found. The value -1 fits the integer type but is refused separately, as
// it cannot be a count.
TEST_F(K3dManagerTest, ListClustersReportsUnreadableOutput) {
  const struct {
    std::string output;
    std::string want_in_cause;
  } cases[] = {
      {"", "unexpected end of input"},  // what a dry-run executor yields
      {"   \n", "parse error"},
      {"FATA[0000] docker not running", "parse error"},
      {"[{\"name\": \"dev\"", "parse error"},
      {"{\"name\": \"dev\"}", "cluster list: expected an array, got object"},
      {"[\"dev\"]", "[0]: expected an object, got string"},
      {"[{\"name\": \"dev\", \"serversCount\": \"1\"}]", "[0].serversCount: expected an integer, got string"},
      {"[{\"name\": \"dev\", \"agentsCount\": 1.5}]", "[0].agentsCount: expected an integer, got number"},
      {"[{\"name\": 7}]", "[0].name: expected a string, got integer"},
      // Counts too large for the field are errors, not wrapped values.
      {"[{\"name\": \"dev\", \"serversCount\": 18446744073709551615}]",
       "[0].serversCount: 18446744073709551615 does not fit a 32-bit integer"},
      {"[{\"name\": \"dev\", \"agentsRunning\": -2147483649}]",
       "[0].agentsRunning: -2147483649 does not fit a 32-bit integer"},
      {"[{\"name\": \"dev\", \"agentsCount\": -1}]", "[0].agentsCount: -1 is not a count"},
      {"[{\"nodes\": {}}]", "[0].nodes: expected an array, got object"},
      {"[{\"nodes\": [{\"created\": \"yesterday\"}]}]", "[0].nodes[0].created: parsing time \"yesterday\""},
      {"[{\"nodes\": [{\"portMappings\": {\"80/tcp\": [{\"HostPort\": 80}]}}]}]",
       "[0].nodes[0].portMappings.80/tcp[0].HostPort: expected a string, got integer"},
  };
  for (const auto& c : cases) {
    exec_->Expect(kList).Stdout(c.output);
    auto clusters = Manager().ListClusters(Background());
    ASSERT_FALSE(clusters.has_value()) << c.output;
    const std::string msg = clusters.error().Message();
    EXPECT_TRUE(msg.starts_with("failed to parse cluster list JSON: ")) << msg;
    EXPECT_NE(msg.find(c.want_in_cause), std::string::npos) << msg;
    // The JSON library's own exception tag must not reach the user.
    EXPECT_EQ(msg.find("[json.exception"), std::string::npos) << msg;
  }

  // Output that is no JSON at all is quoted: its start, on one line, escapes
  // gone, bounded however much k3d printed.
  exec_->Expect(kList).Stdout("<html>\x1b]0;t\x07" "502 Bad Gateway</html>\n" + std::string(1 << 20, 'x'));
  auto page = Manager().ListClusters(Background());
  ASSERT_FALSE(page.has_value());
  // The escape, bell and newline characters each become one space. The page text then takes 35
  // characters and 25 of the x's follow, so 60 characters stand before the dots out of more than a
  // million printed. The input literal is split after \x07 because a hex escape would otherwise
  // take in the digits 502.
  EXPECT_THAT(page.error().Message(),
              ::testing::EndsWith("; `k3d cluster list --output json` printed: \"<html> ]0;t 502 Bad Gateway</html> " +
                                  std::string(25, 'x') + "...\""));

  // A missing executable is reported as a failed command with exit code -1, not as unreadable
  // output.
  exec_->Expect(kList).Missing();
  auto missing = Manager().ListClusters(Background());
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Message(),
            "failed to list clusters: command failed: k3d cluster list --output json (exit code: -1): exec: \"k3d\": "
            "executable file not found in $PATH");
}

// Status is found by listing all clusters and comparing names with case, so "DEV" does not match
// "dev". The list runs again for each lookup, which is why it is queued anew. For the empty name
// nothing is queued, because that is refused before the list.
TEST_F(K3dManagerTest, GetClusterStatusFindsTheExactName) {
  exec_->Expect(kList).Stdout(kTwoClusters);
  auto dev = Manager().GetClusterStatus(Background(), "dev");
  ASSERT_TRUE(dev.has_value());
  EXPECT_EQ(dev->Status, "1/1");

  exec_->Expect(kList).Stdout(kTwoClusters);
  auto upper = Manager().GetClusterStatus(Background(), "DEV");
  ASSERT_FALSE(upper.has_value());
  EXPECT_EQ(upper.error().Message(), "cluster status operation failed for 'DEV': cluster DEV not found");

  exec_->Expect(kList).Fails(1);
  auto failed = Manager().GetClusterStatus(Background(), "dev");
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().Message().starts_with(
      "cluster status operation failed for 'dev': failed to list clusters: command failed"));

  auto empty = Manager().GetClusterStatus(Background(), "");
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().Message(), "invalid cluster config - name:  (cluster name cannot be empty)");
}

// Several commands are queued twice, first succeeding and then failing, so the manager calls below
// must keep the order of the script. Neither force nor the type changes the command line here:
// both deletes expect the same arguments.
TEST_F(K3dManagerTest, DeleteStartDetectAndKubeconfigRunTheirCommands) {
  exec_->Expect({"k3d", "cluster", "delete", "dev"});
  exec_->Expect({"k3d", "cluster", "delete", "dev"}).Fails(1);
  exec_->Expect({"k3d", "cluster", "start", "dev"}).Fails(2);
  exec_->Expect({"k3d", "cluster", "stop", "dev"});
  exec_->Expect({"k3d", "cluster", "stop", "dev"}).Fails(1);
  exec_->Expect({"k3d", "cluster", "get", "dev"});
  exec_->Expect({"k3d", "cluster", "get", "gone"}).Fails(1);
  exec_->Expect({"k3d", "kubeconfig", "get", "dev"}).Stdout("apiVersion: v1\nclusters: []\n");
  exec_->Expect({"k3d", "kubeconfig", "get", "dev"}).Fails(1);

  K3dManager manager = Manager();
  EXPECT_FALSE(manager.DeleteCluster(Background(), "dev", "k3d", /*force=*/true));
  Error del = manager.DeleteCluster(Background(), "dev", "k3d", false);
  EXPECT_TRUE(del.Message().starts_with("cluster delete operation failed for 'dev': failed to delete cluster dev: "))
      << del.Message();
  Error start = manager.StartCluster(Background(), "dev", "k3d");
  EXPECT_TRUE(start.Message().starts_with("cluster start operation failed for 'dev': failed to start cluster dev: "))
      << start.Message();
  EXPECT_NE(start.Message().find("exit status 2"), std::string::npos);
  EXPECT_FALSE(manager.StopCluster(Background(), "dev", "k3d"));
  EXPECT_TRUE(manager.StopCluster(Background(), "dev", "k3d")
                  .Message()
                  .starts_with("cluster stop operation failed for 'dev': failed to stop cluster dev: "));

  auto type = manager.DetectClusterType(Background(), "dev");
  ASSERT_TRUE(type.has_value());
  EXPECT_EQ(*type, ClusterTypeK3d);
  // A failing "k3d cluster get" becomes the typed not-found error, so callers can test for it
  // without reading the message.
  auto gone = manager.DetectClusterType(Background(), "gone");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error().Message(), "cluster 'gone' not found");
  EXPECT_TRUE(gone.error().Is<models::ErrClusterNotFound>());

  auto kubeconfig = manager.GetKubeconfig(Background(), "dev", "k3d");
  ASSERT_TRUE(kubeconfig.has_value());
  // The kubeconfig is returned exactly as printed, including the final newline.
  EXPECT_EQ(*kubeconfig, "apiVersion: v1\nclusters: []\n");
  auto no_kubeconfig = manager.GetKubeconfig(Background(), "dev", "k3d");
  ASSERT_FALSE(no_kubeconfig.has_value());
  EXPECT_TRUE(no_kubeconfig.error().Message().starts_with("failed to get kubeconfig for cluster dev: command failed"));
}

TEST_F(K3dManagerTest, NameAndTypeChecksComeBeforeAnyCommand) {
  K3dManager manager = Manager();
  const std::string empty = "invalid cluster config - name:  (cluster name cannot be empty)";
  const std::string gke = "no provider available for cluster type 'gke'";
  EXPECT_EQ(manager.DeleteCluster(Background(), "", "k3d", false).Message(), empty);
  EXPECT_EQ(manager.DeleteCluster(Background(), "dev", "gke", false).Message(), gke);
  EXPECT_EQ(manager.StartCluster(Background(), "", "k3d").Message(), empty);
  EXPECT_EQ(manager.StartCluster(Background(), "dev", "foo").Message(),
            "no provider available for cluster type 'foo'");
  EXPECT_EQ(manager.DetectClusterType(Background(), "").error().Message(), empty);
  EXPECT_EQ(manager.GetKubeconfig(Background(), "dev", "gke").error().Message(), gke);
  // A name that k3d would read as its own option ("--all" deletes every cluster).
  for (const char* bad : {"--all", "-a", "dev cluster", "dev_1"}) {
    // Checking the error type separates a refused name from a failed command. Passing force=true
    // to the delete does not skip the name check.
    EXPECT_TRUE(manager.DeleteCluster(Background(), bad, "k3d", true).Is<models::ErrInvalidClusterConfig>()) << bad;
    EXPECT_TRUE(manager.StartCluster(Background(), bad, "k3d").Is<models::ErrInvalidClusterConfig>()) << bad;
    EXPECT_FALSE(manager.DetectClusterType(Background(), bad).has_value()) << bad;
    EXPECT_FALSE(manager.GetKubeconfig(Background(), bad, "k3d").has_value()) << bad;
  }
  EXPECT_TRUE(exec_->Calls().empty());
}

// The shorter factory takes no verbose argument and yields a quiet manager. The timeout is the
// same text that the create command passes after --timeout. A plain FakeExecutor is enough, since
// no command runs.
TEST(K3dManagerConstructorsTest, VerboseOnlyThroughNewK3dManager) {
  auto exec = std::make_shared<FakeExecutor>();
  auto io = platform::term::IOStreams::ForTest();
  EXPECT_FALSE(CreateClusterManagerWithExecutor(exec, io)->verbose());
  EXPECT_TRUE(NewK3dManager(exec, true, io)->verbose());
  EXPECT_EQ(NewK3dManager(exec, false, io)->timeout(), "300s");
}

}  // namespace
}  // namespace tarnwick::cluster::providers::k3d
