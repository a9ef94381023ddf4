#include "internal/cluster/cleanup/cleanup.h"

#include <nlohmann/json.hpp>

#include "internal/cluster/models/validation.h"
#include "platform/errors/format.h"
#include "platform/text/strings.h"
#include "platform/term/style.h"

namespace tarnwick::cluster::cleanup {

namespace {

using platform::errors::Errorf;
using platform::errors::Sprintf;

const char* const kPlatformNamespaces[] = {"argocd", "tarnwick"};

struct Prune {
  std::vector<std::string> command;  // after "docker exec <node>"
  const char* warning;               // format with node and error
};

}  // namespace

ClusterCleaner::ClusterCleaner(std::shared_ptr<shared::executor::CommandExecutor> executor,
                               std::shared_ptr<platform::term::IOStreams> io)
    : executor_(std::move(executor)), io_(std::move(io)) {}

std::shared_ptr<ClusterCleaner> NewClusterCleaner(std::shared_ptr<shared::executor::CommandExecutor> executor,
                                                  std::shared_ptr<platform::term::IOStreams> io) {
  return std::make_shared<ClusterCleaner>(std::move(executor), std::move(io));
}

void ClusterCleaner::info(bool verbose, const std::string& text) {
  if (verbose) platform::term::Info(*io_, text);
}
void ClusterCleaner::success(bool verbose, const std::string& text) {
  if (verbose) platform::term::Success(*io_, text);
}
void ClusterCleaner::warning(bool verbose, const std::string& text) {
  if (verbose) platform::term::Warning(*io_, text);
}

Error ClusterCleaner::CleanupCluster(const Context& ctx, const std::string& name, const models::ClusterType& clusterType,
                                     bool verbose, bool force) {
  if (clusterType != models::ClusterTypeK3d) {
    return Errorf("cleanup not supported for cluster type: %s", clusterType.String());
  }
  // The name ends up in a kubectl context, a docker filter and node container
  // names; only a valid cluster name, exactly as given, goes there.
  if (auto err = models::ValidateClusterName(name)) return err;
  if (platform::text::TrimSpace(name).size() != name.size()) {
    return Errorf("cluster name '%s' is invalid: must not start or end with white space", name);
  }
  return cleanupK3dCluster(ctx, name, verbose, force);
}

Error ClusterCleaner::cleanupK3dCluster(const Context& ctx, const std::string& name, bool verbose, bool force) {
  queryContext_ = executor_->DryRun() ? "k3d-" + name : "";
  info(verbose, Sprintf("Starting cleanup of cluster: %s\n", name));

  // Helm and kubectl act on the current context: without the named cluster's
  // context they would clean up some other cluster, so they are left out.
  auto [switched, switch_err] = executor_->Execute(ctx, "kubectl", {"config", "use-context", "k3d-" + name});
  if (!switch_err) {
    if (auto err = cleanupHelmReleases(ctx, verbose, force)) {
      warning(verbose, Sprintf("Failed to cleanup Helm releases: %v\n", err));
    }
    cleanupKubernetesResources(ctx, verbose, force);
  }
  cleanupDockerResources(ctx, name, verbose, force);

  success(verbose, Sprintf("Cleanup completed for cluster: %s\n", name));
  return {};
}

std::string ClusterCleaner::releaseNamespace(const std::string& json_text, const std::string& release) {
  nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_array() || doc.empty()) return {};
  // The filter is a pattern, so "app" also lists "app-of-apps"; prefer the
  // record of this very release over whatever happens to come first.
  const nlohmann::json* record = &doc.front();
  for (const auto& candidate : doc) {
    if (candidate.is_object() && candidate.value("name", nlohmann::json()) == release) {
      record = &candidate;
      break;
    }
  }
  if (!record->is_object()) return {};
  auto it = record->find("namespace");
  if (it == record->end() || !it->is_string()) return {};
  return it->get<std::string>();
}

Error ClusterCleaner::cleanupHelmReleases(const Context& ctx, bool verbose, bool force) {
  std::vector<std::string> listArgs{"list", "--all-namespaces", "--short"};
  if (!queryContext_.empty()) listArgs.insert(listArgs.end(), {"--kube-context", queryContext_});
  auto [listed, list_err] = executor_->Execute(ctx, "helm", listArgs);
  if (list_err) return Errorf("failed to list Helm releases: %w", list_err);
  if (platform::text::TrimSpace(listed.Stdout).empty()) {
    info(verbose, "No Helm releases found to cleanup");
    return {};
  }

  for (const std::string& release : platform::text::NonEmptyLines(listed.Stdout)) {
    // Release names never start with "-"; a line that does is not a release,
    // and helm would read it as an option.
    if (release.front() == '-') continue;
    info(verbose, Sprintf("Uninstalling Helm release: %s\n", release));

    std::vector<std::string> detailArgs{"list", "--filter", release, "--all-namespaces", "--output", "json"};
    if (!queryContext_.empty()) detailArgs.insert(detailArgs.end(), {"--kube-context", queryContext_});
    auto [details, details_err] = executor_->Execute(ctx, "helm", detailArgs);
    if (details_err) {
      warning(verbose, Sprintf("Failed to get info for release %s: %v\n", release, details_err));
      continue;
    }
    if (details.Stdout.find("\"namespace\"") == std::string::npos) continue;
    std::string ns = releaseNamespace(details.Stdout, release);
    if (ns.empty()) continue;

    std::vector<std::string> args{"uninstall", release, "--namespace", ns, "--no-hooks", "--wait"};
    if (force) args.push_back("--ignore-not-found");
    if (auto [result, err] = executor_->Execute(ctx, "helm", args); err) {
      warning(verbose, Sprintf("Failed to uninstall release %s: %v\n", release, err));
    } else {
      success(verbose, Sprintf("Uninstalled Helm release: %s\n", release));
    }
  }
  return {};
}

Error ClusterCleaner::cleanupKubernetesResources(const Context& ctx, bool verbose, bool force) {
  std::vector<std::string> namespaces(std::begin(kPlatformNamespaces), std::end(kPlatformNamespaces));
  if (force) namespaces.push_back("kube-system");

  for (const std::string& ns : namespaces) {
    // Absent (or the cluster unreachable): nothing to delete.
    std::vector<std::string> getArgs{"get", "namespace", ns};
    if (!queryContext_.empty()) getArgs.insert(getArgs.begin(), {"--context", queryContext_});
    if (auto [result, err] = executor_->Execute(ctx, "kubectl", getArgs); err) continue;
    info(verbose, Sprintf("Cleaning up namespace: %s\n", ns));
    if (auto [result, err] = executor_->Execute(ctx, "kubectl", {"delete", "namespace", ns, "--ignore-not-found=true"});
        err) {
      warning(verbose, Sprintf("Failed to delete namespace %s: %v\n", ns, err));
    } else {
      success(verbose, Sprintf("Deleted namespace: %s\n", ns));
    }
  }
  return {};
}

Error ClusterCleaner::cleanupDockerResources(const Context& ctx, const std::string& name, bool verbose, bool force) {
  info(verbose, Sprintf("Cleaning up Docker resources for cluster: %s\n", name));

  auto nodes = getK3dClusterNodes(ctx, name);
  if (!nodes) {
    warning(verbose, Sprintf("Failed to discover cluster nodes: %v\n", nodes.error()));
    return {};
  }
  if (nodes->empty()) {
    info(verbose, Sprintf("No k3d nodes found for cluster: %s\n", name));
    return {};
  }
  info(verbose, Sprintf("Found %d k3d nodes for cluster %s\n", nodes->size(), name));

  std::vector<Prune> prunes = {
      {{"docker", "image", "prune", "-f", "--all"}, "Failed to prune images in node %s: %v\n"},
      {{"docker", "container", "prune", "-f"}, "Failed to prune containers in node %s: %v\n"},
      {{"docker", "volume", "prune", "-f"}, "Failed to prune volumes in node %s: %v\n"},
      {{"docker", "network", "prune", "-f"}, "Failed to prune networks in node %s: %v\n"},
      {{"docker", "system", "prune", "-f"}, "Failed to system prune in node %s: %v\n"},
  };
  if (force) prunes.push_back({{"docker", "builder", "prune", "-f", "--all"}, "Failed to prune build cache in node %s: %v\n"});

  for (const std::string& node : *nodes) {
    info(verbose, Sprintf("Cleaning up Docker images in node: %s\n", node));
    for (const Prune& prune : prunes) {
      std::vector<std::string> args{"exec", node};
      args.insert(args.end(), prune.command.begin(), prune.command.end());
      if (auto [result, err] = executor_->Execute(ctx, "docker", args); err) {
        warning(verbose, Sprintf(prune.warning, node, err));
      }
    }
  }

  success(verbose, Sprintf("Docker cleanup completed for cluster: %s\n", name));
  return {};
}

std::expected<std::vector<std::string>, Error> ClusterCleaner::getK3dClusterNodes(const Context& ctx,
                                                                                  const std::string& name) {
  if (name.empty()) return std::unexpected(platform::errors::New("cluster name cannot be empty"));
  auto [result, err] = executor_->Execute(ctx, "docker",
                                          {"ps", "--filter", "label=k3d.cluster=" + name, "--filter",
                                           "status=running", "--format", "{{.Names}}"});
  if (err) return std::unexpected(Errorf("failed to list k3d cluster nodes for cluster %s: %w", name, err));
  if (result.Stdout.empty()) return std::vector<std::string>{};
  return filterK3dNodes(result.Stdout, name);
}

std::vector<std::string> filterK3dNodes(std::string_view output, std::string_view clusterName) {
  std::vector<std::string> nodes;
  for (std::string& line : platform::text::NonEmptyLines(output)) {
    if (isK3dWorkerNode(line, clusterName)) nodes.push_back(std::move(line));
  }
  return nodes;
}

bool isK3dWorkerNode(std::string_view nodeName, std::string_view clusterName) {
  const std::string prefix = "k3d-" + std::string(clusterName) + "-";
  if (!nodeName.starts_with(prefix)) return false;
  std::string_view rest = nodeName.substr(prefix.size());
  return rest.starts_with("server-") || rest.starts_with("agent-");
}

}  // namespace tarnwick::cluster::cleanup
