#include "internal/cluster/cleanup/cleanup.h"

#include <gtest/gtest.h>

#include "support/fake_executor.h"

namespace tarnwick::cluster::cleanup {
namespace {

using tarnwick::testing::FakeExecutor;
using Argv = std::vector<std::string>;

const Argv kUseContext = {"kubectl", "config", "use-context", "k3d-dev"};
const Argv kHelmList = {"helm", "list", "--all-namespaces", "--short"};
const Argv kDockerPs = {"docker", "ps", "--filter", "label=k3d.cluster=dev", "--filter", "status=running",
                        "--format", "{{.Names}}"};

Argv HelmInfo(const std::string& release) {
  return {"helm", "list", "--filter", release, "--all-namespaces", "--output", "json"};
}

Argv HelmUninstall(const std::string& release, const std::string& ns, bool force) {
  Argv argv{"helm", "uninstall", release, "--namespace", ns, "--no-hooks", "--wait"};
  if (force) argv.push_back("--ignore-not-found");
  return argv;
}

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

const char* const kNodes = "k3d-dev-server-0\nk3d-dev-agent-0\nk3d-dev-agent-1\nk3d-dev-serverlb\n";

class ClusterCleanerTest : public ::testing::Test {
 protected:
  ClusterCleaner Cleaner() { return ClusterCleaner(exec_, io_); }

  std::shared_ptr<FakeExecutor> exec_ = std::make_shared<FakeExecutor>();
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
};

// The full sequence, for both modes: releases (one found only through its
// exact name in a filter that also matches another release, one whose info
// fails, one without a namespace), namespaces, then the node prunes.
TEST_F(ClusterCleanerTest, RunsEveryStepInOrderAndStaysQuietWithoutVerbose) {
  for (bool force : {false, true}) {
    SCOPED_TRACE(force ? "force" : "normal");
    exec_->Expect(kUseContext);
    exec_->Expect(kHelmList).Stdout("argocd\n  app  \n\nbroken\nnons\n");
    exec_->Expect(HelmInfo("argocd")).Stdout(R"([{"name":"argocd","namespace":"argocd","status":"deployed"}])");
    exec_->Expect(HelmUninstall("argocd", "argocd", force));
    exec_->Expect(HelmInfo("app"))
        .Stdout(R"([{"name":"app-of-apps","namespace":"other"},{"name":"app","namespace":"apps"}])");
    exec_->Expect(HelmUninstall("app", "apps", force)).Fails(1, "release: not found");
    exec_->Expect(HelmInfo("broken")).Fails(1);
    exec_->Expect(HelmInfo("nons")).Stdout("[]");
    exec_->Expect({"kubectl", "get", "namespace", "argocd"});
    exec_->Expect({"kubectl", "delete", "namespace", "argocd", "--ignore-not-found=true"});
    exec_->Expect({"kubectl", "get", "namespace", "tarnwick"}).Fails(1, "NotFound");
    if (force) {
      exec_->Expect({"kubectl", "get", "namespace", "kube-system"});
      exec_->Expect({"kubectl", "delete", "namespace", "kube-system", "--ignore-not-found=true"}).Fails(1);
    }
    exec_->Expect(kDockerPs).Stdout(kNodes);
    for (const char* node : {"k3d-dev-server-0", "k3d-dev-agent-0", "k3d-dev-agent-1"}) {
      for (const auto& argv : Prunes(node, force)) exec_->Expect(argv).Fails(1, "docker: not found");
    }

    EXPECT_FALSE(Cleaner().CleanupCluster(platform::context::Background(), "dev", "k3d", /*verbose=*/false, force));
    exec_->Verify();
  }
  EXPECT_EQ(io_->OutText(), "");
  EXPECT_EQ(io_->ErrText(), "");
}

TEST_F(ClusterCleanerTest, VerboseNarratesEachStepAndFailure) {
  exec_->Expect(kUseContext);
  exec_->Expect(kHelmList).Stdout("argocd\nbroken\n");
  exec_->Expect(HelmInfo("argocd")).Stdout(R"([{"name":"argocd","namespace":"argocd"}])");
  exec_->Expect(HelmUninstall("argocd", "argocd", true)).Fails(1);
  exec_->Expect(HelmInfo("broken")).Fails(1);
  exec_->Expect({"kubectl", "get", "namespace", "argocd"});
  exec_->Expect({"kubectl", "delete", "namespace", "argocd", "--ignore-not-found=true"});
  exec_->Expect({"kubectl", "get", "namespace", "tarnwick"}).Fails(1);
  exec_->Expect({"kubectl", "get", "namespace", "kube-system"});
  exec_->Expect({"kubectl", "delete", "namespace", "kube-system", "--ignore-not-found=true"}).Fails(1);
  exec_->Expect(kDockerPs).Stdout("k3d-dev-server-0\n");
  auto prunes = Prunes("k3d-dev-server-0", true);
  for (size_t i = 0; i < prunes.size(); ++i) {
    if (i == 0 || i == 5) {
      exec_->Expect(prunes[i]).Fails(1);
    } else {
      exec_->Expect(prunes[i]);
    }
  }

  ASSERT_FALSE(Cleaner().CleanupCluster(platform::context::Background(), "dev", "k3d", /*verbose=*/true, /*force=*/true));
  auto failure = [](const Argv& argv) {
    return "command failed: " + FakeExecutor::Join(argv) + " (exit code: 1): exit status 1";
  };
  EXPECT_EQ(io_->OutText(),
            "INFO: Starting cleanup of cluster: dev\n"
            "INFO: Uninstalling Helm release: argocd\n"
            "WARNING: Failed to uninstall release argocd: " + failure(HelmUninstall("argocd", "argocd", true)) + "\n"
            "INFO: Uninstalling Helm release: broken\n"
            "WARNING: Failed to get info for release broken: " + failure(HelmInfo("broken")) + "\n"
            "INFO: Cleaning up namespace: argocd\n"
            "SUCCESS: Deleted namespace: argocd\n"
            "INFO: Cleaning up namespace: kube-system\n"
            "WARNING: Failed to delete namespace kube-system: " +
                failure({"kubectl", "delete", "namespace", "kube-system", "--ignore-not-found=true"}) + "\n"
            "INFO: Cleaning up Docker resources for cluster: dev\n"
            "INFO: Found 1 k3d nodes for cluster dev\n"
            "INFO: Cleaning up Docker images in node: k3d-dev-server-0\n"
            "WARNING: Failed to prune images in node k3d-dev-server-0: " + failure(prunes[0]) + "\n"
            "WARNING: Failed to prune build cache in node k3d-dev-server-0: " + failure(prunes[5]) + "\n"
            "SUCCESS: Docker cleanup completed for cluster: dev\n"
            "SUCCESS: Cleanup completed for cluster: dev\n");
}

TEST_F(ClusterCleanerTest, FailedStepsDoNotStopTheRest) {
  struct Case {
    std::string name;
    std::function<void(FakeExecutor&)> script;
    std::string want_out;
  } cases[] = {
      {"no context: only the docker step runs",
       [](FakeExecutor& e) {
         e.Expect(kUseContext).Fails(1, "error: no context exists with the name: \"k3d-dev\"");
         e.Expect(kDockerPs).Stdout("k3d-dev-agent-0\n");
         for (const auto& argv : Prunes("k3d-dev-agent-0", false)) e.Expect(argv);
       },
       "INFO: Starting cleanup of cluster: dev\n"
       "INFO: Cleaning up Docker resources for cluster: dev\n"
       "INFO: Found 1 k3d nodes for cluster dev\n"
       "INFO: Cleaning up Docker images in node: k3d-dev-agent-0\n"
       "SUCCESS: Docker cleanup completed for cluster: dev\n"
       "SUCCESS: Cleanup completed for cluster: dev\n"},
      {"helm and docker listings fail",
       [](FakeExecutor& e) {
         e.Expect(kUseContext);
         e.Expect(kHelmList).Missing();
         e.Expect({"kubectl", "get", "namespace", "argocd"}).Fails(1);
         e.Expect({"kubectl", "get", "namespace", "tarnwick"}).Fails(1);
         e.Expect(kDockerPs).Fails(1, "Cannot connect to the Docker daemon");
       },
       "INFO: Starting cleanup of cluster: dev\n"
       "WARNING: Failed to cleanup Helm releases: failed to list Helm releases: command failed: helm list "
       "--all-namespaces --short (exit code: -1): exec: \"helm\": executable file not found in $PATH\n"
       "INFO: Cleaning up Docker resources for cluster: dev\n"
       "WARNING: Failed to discover cluster nodes: failed to list k3d cluster nodes for cluster dev: command "
       "failed: " + FakeExecutor::Join(kDockerPs) + " (exit code: 1): exit status 1\n"
       "SUCCESS: Cleanup completed for cluster: dev\n"},
      {"nothing to clean",
       [](FakeExecutor& e) {
         e.Expect(kUseContext);
         e.Expect(kHelmList).Stdout(" \n");
         e.Expect({"kubectl", "get", "namespace", "argocd"}).Fails(1);
         e.Expect({"kubectl", "get", "namespace", "tarnwick"}).Fails(1);
         e.Expect(kDockerPs).Stdout("k3d-dev-serverlb\nk3d-dev-tools\nk3d-dev-2-server-0\n");
       },
       "INFO: Starting cleanup of cluster: dev\n"
       "INFO: No Helm releases found to cleanup\n"
       "INFO: Cleaning up Docker resources for cluster: dev\n"
       "INFO: No k3d nodes found for cluster: dev\n"
       "SUCCESS: Cleanup completed for cluster: dev\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto exec = std::make_shared<FakeExecutor>();
    auto io = platform::term::IOStreams::ForTest();
    c.script(*exec);
    EXPECT_FALSE(ClusterCleaner(exec, io).CleanupCluster(platform::context::Background(), "dev", "k3d", /*verbose=*/true, /*force=*/false));
    exec->Verify();
    EXPECT_EQ(io->OutText(), c.want_out);
  }
}

TEST_F(ClusterCleanerTest, DryRunExecutorLeavesNothingToDo) {
  // A dry-run executor succeeds with empty output for every command.
  auto dry = std::make_shared<FakeExecutor>(/*allow_unexpected=*/true);
  ASSERT_FALSE(ClusterCleaner(dry, io_).CleanupCluster(platform::context::Background(), "dev", "k3d", false, false));
  EXPECT_EQ(dry->Calls(), (std::vector<Argv>{kUseContext,
                                             kHelmList,
                                             {"kubectl", "get", "namespace", "argocd"},
                                             {"kubectl", "delete", "namespace", "argocd", "--ignore-not-found=true"},
                                             {"kubectl", "get", "namespace", "tarnwick"},
                                             {"kubectl", "delete", "namespace", "tarnwick", "--ignore-not-found=true"},
                                             kDockerPs}));
}

TEST_F(ClusterCleanerTest, RefusesOtherTypesAndBadNamesBeforeRunningAnything) {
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
    Error err = Cleaner().CleanupCluster(platform::context::Background(), c.name, c.type, true, true);
    ASSERT_TRUE(err) << c.name << "/" << c.type;
    EXPECT_TRUE(err.Message().starts_with(c.want)) << err.Message();
  }
  EXPECT_TRUE(exec_->Calls().empty());
  EXPECT_EQ(io_->OutText(), "");
}

TEST(K3dNodeFilterTest, KeepsOnlyServerAndAgentNodesOfTheCluster) {
  EXPECT_EQ(filterK3dNodes(" k3d-dev-server-0\r\nk3d-dev-agent-0\n\nk3d-dev-agent-1\nk3d-dev-serverlb\n"
                           "k3d-dev-tools\nk3d-dev-2-server-0\nk3d-dev-2-agent-0\nk3d-other-server-0\n",
                           "dev"),
            (std::vector<std::string>{"k3d-dev-server-0", "k3d-dev-agent-0", "k3d-dev-agent-1"}));
  EXPECT_TRUE(filterK3dNodes("  \n", "dev").empty());
  EXPECT_EQ(filterK3dNodes("k3d-dev-2-server-0\nk3d-dev-server-0\n", "dev-2"),
            std::vector<std::string>{"k3d-dev-2-server-0"});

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

TEST_F(ClusterCleanerTest, NodeDiscoveryNeedsAName) {
  auto nodes = Cleaner().getK3dClusterNodes(platform::context::Background(), "");
  ASSERT_FALSE(nodes.has_value());
  EXPECT_EQ(nodes.error().Message(), "cluster name cannot be empty");
}

}  // namespace
}  // namespace tarnwick::cluster::cleanup
