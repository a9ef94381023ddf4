/*
 * Checks that a Skaffold command line gains a --default-repo flag taken from the registry of the
 * cluster its --kube-context names. The first test drives the argument rewrite alone through a
 * table of cases. The second wraps a recording runner and reads back the options that reach it, so
 * the rewrite and the added environment are seen together.
 */
#include "internal/dev/services/scaffold/cluster_registry.h"

#include <gtest/gtest.h>

namespace tarnwick::dev::services::scaffold {
namespace {

using Args = std::vector<std::string>;

// A context such as k3d-dev is matched to the listed cluster dev, whose registry becomes the flag,
// placed straight after the subcommand. The arguments stay as they were for a cluster with no
// registry (plain), a context without the k3d- prefix (shared), an unlisted cluster (gone), or a
// repository already given by flag or environment.
TEST(WithDefaultRepoTest, AddsTheClustersRegistryUnlessOneIsSet) {
  cluster::models::ClusterInfo withRegistry;
  withRegistry.Name = "dev";
  withRegistry.Registry = "localhost:5001";
  cluster::models::ClusterInfo without;
  without.Name = "plain";
  const std::vector<cluster::models::ClusterInfo> clusters{withRegistry, without};
  const struct {
    Args args;
    bool fromEnv;
    Args want;
  } cases[] = {
      {{"dev", "--kube-context", "k3d-dev", "-n", "ns"}, false,
       {"dev", "--default-repo=localhost:5001", "--kube-context", "k3d-dev", "-n", "ns"}},
      {{"dev", "--kube-context=k3d-dev"}, false, {"dev", "--default-repo=localhost:5001", "--kube-context=k3d-dev"}},
      {{"dev", "--kube-context", "k3d-plain"}, false, {"dev", "--kube-context", "k3d-plain"}},
      {{"dev", "--kube-context", "shared"}, false, {"dev", "--kube-context", "shared"}},
      {{"dev", "--kube-context", "k3d-gone"}, false, {"dev", "--kube-context", "k3d-gone"}},
      {{"dev", "--kube-context", "k3d-dev", "--default-repo", "r"}, false,
       {"dev", "--kube-context", "k3d-dev", "--default-repo", "r"}},
      {{"dev", "--kube-context", "k3d-dev"}, true, {"dev", "--kube-context", "k3d-dev"}},
  };
  for (const auto& c : cases) EXPECT_EQ(withDefaultRepo(c.args, clusters, c.fromEnv), c.want);
}

TEST(WithClusterRegistryTest, TheRunnerGetsTheRepositoryAndTheRunsEnvironment) {
  platform::process::Options seen;
  SkaffoldRunner inner;
  // Keeps a copy of the options, since the assertions run after the wrapped call has returned.
  inner.run = [&](const Context&, const platform::process::Options& options) {
    seen = options;
    return Error{};
  };
  cluster::models::ClusterInfo dev;
  dev.Name = "dev";
  dev.Registry = "localhost:5001";
  auto runner = WithClusterRegistry(
      inner, [&]() -> std::expected<std::vector<cluster::models::ClusterInfo>, Error> { return std::vector{dev}; },
      {{"KUBECONFIG", "/k/c"}});
  platform::process::Options options;
  options.program = "skaffold";
  options.args = {"dev", "--kube-context", "k3d-dev"};
  EXPECT_FALSE(runner.run(platform::context::Background(), options));
  EXPECT_EQ(seen.args, (Args{"dev", "--default-repo=localhost:5001", "--kube-context", "k3d-dev"}));
  ASSERT_EQ(seen.extra_env.size(), 1u);
  EXPECT_EQ(seen.extra_env[0], (std::pair<std::string, std::string>{"KUBECONFIG", "/k/c"}));
}

}  // namespace
}  // namespace tarnwick::dev::services::scaffold
