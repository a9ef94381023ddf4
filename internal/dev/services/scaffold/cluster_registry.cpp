/*
 * Wraps a Skaffold runner so that an attempt gets the run's environment entries and, on a k3d
 * context, possibly a default repository. The wrapper works on a copy of the options, takes the
 * context from their arguments, lists clusters only when it starts with "k3d-", and lets
 * withDefaultRepo build the final arguments before the inner runner starts.
 */
#include "internal/dev/services/scaffold/cluster_registry.h"

#include <cstdlib>

namespace tarnwick::dev::services::scaffold {

namespace {

// The kube context the arguments name, or nothing.
std::string contextOf(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    // The bounds check keeps a trailing "--kube-context" without a value from reading past the
    // end. The first usable occurrence wins.
    if (args[i] == "--kube-context" && i + 1 < args.size()) return args[i + 1];
    if (args[i].starts_with("--kube-context=")) return args[i].substr(15);
  }
  return "";
}

}  // namespace

std::vector<std::string> withDefaultRepo(const std::vector<std::string>& args,
                                         const std::vector<cluster::models::ClusterInfo>& clusters,
                                         bool repoFromEnvironment) {
  if (repoFromEnvironment || args.empty()) return args;
  for (const auto& arg : args) {
    if (arg == "--default-repo" || arg.starts_with("--default-repo=") || arg == "-d") return args;
  }
  const std::string context = contextOf(args);
  if (!context.starts_with("k3d-")) return args;
  // Drops the four characters of "k3d-", so "k3d-demo" is looked up as cluster "demo".
  const std::string name = context.substr(4);
  for (const auto& cluster : clusters) {
    if (cluster.Name != name || cluster.Registry.empty()) continue;
    // The verb has to stay first: {"dev", "-n", "x"} becomes {"dev", "--default-repo=<registry>",
    // "-n", "x"}.
    std::vector<std::string> out{args.front(), "--default-repo=" + cluster.Registry};
    out.insert(out.end(), args.begin() + 1, args.end());
    return out;
  }
  return args;
}

SkaffoldRunner WithClusterRegistry(SkaffoldRunner inner, models::ListClustersFunc listClusters,
                                   std::map<std::string, std::string> env) {
  SkaffoldRunner runner;
  runner.signal = inner.signal;
  runner.run = [run = std::move(inner.run), listClusters = std::move(listClusters), env = std::move(env)](
                   const Context& ctx, const platform::process::Options& options) {
    // A retry hands in the same options again; changing a copy keeps entries from piling up across
    // attempts.
    platform::process::Options own = options;
    for (const auto& [name, value] : env) own.extra_env.emplace_back(name, value);
    const char* fromEnv = std::getenv("SKAFFOLD_DEFAULT_REPO");
    // Only a k3d cluster can have a registry of its own; other contexts are
    // not looked up. No listing, no registry: Skaffold runs as without one.
    if (listClusters && contextOf(own.args).starts_with("k3d-")) {
      // A variable that is set but empty counts as unset, so the cluster's registry still applies.
      if (auto clusters = listClusters()) own.args = withDefaultRepo(own.args, *clusters, fromEnv && *fromEnv);
    }
    return run(ctx, own);
  };
  return runner;
}

}  // namespace tarnwick::dev::services::scaffold
