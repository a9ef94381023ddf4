#include "internal/cluster/providers/k3d/manager.h"

#include "internal/cluster/models/validation.h"
#include "internal/cluster/providers/k3d/cluster_list.h"
#include "platform/errors/format.h"
#include "platform/text/strings.h"
#include "platform/sys/signals.h"

namespace tarnwick::cluster::providers::k3d {

namespace {

using models::NewClusterOperationError;
using models::NewInvalidConfigError;
using platform::errors::Errorf;
using platform::errors::Sprintf;

// How a failed creation's message names the configuration file it used.
constexpr const char* kRemovedConfigFile = "<k3d config file, removed>";

// A name handed to k3d as an argument of its own must be a valid cluster
// name as it stands: otherwise a name like "--all" would read as a k3d flag,
// and one with a line break would rewrite the configuration file.
Error CheckName(const std::string& name) {
  if (name.empty()) return NewInvalidConfigError("name", name, "cluster name cannot be empty");
  if (auto err = models::ValidateClusterName(name)) return NewInvalidConfigError("name", name, err.Message());
  if (!platform::text::IsAsciiAlnum(name.front()) || !platform::text::IsAsciiAlnum(name.back())) {
    return NewInvalidConfigError("name", name, "cluster name must not start or end with white space");
  }
  return {};
}

// Image tags as registries accept them: a letter, digit or underscore, then up
// to 127 letters, digits, underscores, dots and hyphens.
bool IsImageTag(const std::string& tag) {
  if (tag.empty() || tag.size() > 128) return false;
  if (!platform::text::IsAsciiAlnum(tag[0]) && tag[0] != '_') return false;
  for (char c : tag) {
    if (!platform::text::IsAsciiAlnum(c) && c != '_' && c != '.' && c != '-') return false;
  }
  return true;
}

Error CheckK3dType(const models::ClusterType& type) {
  if (type != models::ClusterTypeK3d) return models::NewProviderNotFoundError(type);
  return {};
}

}  // namespace

K3dManager::K3dManager(std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose,
                       std::shared_ptr<platform::term::IOStreams> io, PortSearch ports)
    : executor_(std::move(executor)),
      verbose_(verbose),
      io_(std::move(io)),
      ports_(std::move(ports)) {}

std::string renderK3dConfig(const std::string& name, int agents, const std::string& image,
                            const std::vector<int>& ports) {
  return Sprintf(
      "apiVersion: k3d.io/v1alpha5\n"
      "kind: Simple\n"
      "metadata:\n"
      "  name: %s\n"
      "servers: 1\n"
      "agents: %d\n"
      "image: %s\n"
      "kubeAPI:\n"
      "  host: \"127.0.0.1\"\n"
      "  hostIP: \"127.0.0.1\"\n"
      "  hostPort: \"%d\"\n"
      "options:\n"
      "  k3s:\n"
      "    extraArgs:\n"
      "      - arg: --disable=traefik\n"
      "        nodeFilters:\n"
      "          - server:*\n"
      "      - arg: --kubelet-arg=eviction-hard=\n"
      "        nodeFilters:\n"
      "          - all\n"
      "      - arg: --kubelet-arg=eviction-soft=\n"
      "        nodeFilters:\n"
      "          - all\n"
      "ports:\n"
      "  - port: %d:80\n"
      "    nodeFilters:\n"
      "      - loadbalancer\n"
      "  - port: %d:443\n"
      "    nodeFilters:\n"
      "      - loadbalancer",
      name, agents, image, ports.at(0), ports.at(1), ports.at(2));
}

std::set<int> K3dManager::getUsedPortsByExistingClusters(const Context& ctx) {
  auto [result, err] = executor_->Execute(ctx, "k3d", {"cluster", "list", "--output", "json"});
  if (err) return {};
  auto clusters = parseClusterList(result.Stdout);
  if (!clusters) return {};
  return usedPortsOf(*clusters);
}

std::expected<std::vector<int>, Error> K3dManager::findAvailablePorts(const Context& ctx, int count) {
  return choosePorts(count, ports_.slots, getUsedPortsByExistingClusters(ctx), ports_.isPortAvailable);
}

std::expected<platform::sys::TempFile, Error> K3dManager::createK3dConfigFile(const Context& ctx,
                                                                                const models::ClusterConfig& config) {
  std::string image = config.K8sVersion.empty() ? std::string(kDefaultImage) : "rancher/k3s:" + config.K8sVersion;
  int agents = config.NodeCount < 1 ? 1 : config.NodeCount;

  // findAvailablePorts yields exactly three ports or an error.
  auto ports = findAvailablePorts(ctx, 3);
  if (!ports) return std::unexpected(Errorf("failed to allocate available ports: %w", ports.error()));

  platform::sys::TempFile file;
  if (auto err = platform::sys::TempFile::Create(platform::sys::TempDir(), "k3d-config-", ".yaml", file)) {
    return std::unexpected(err);
  }
  if (auto err = file.Write(renderK3dConfig(config.Name, agents, image, *ports))) {
    file.Remove();
    return std::unexpected(err);
  }
  if (auto err = file.Close()) {
    file.Remove();
    return std::unexpected(err);
  }
  return file;
}

Error K3dManager::CreateCluster(const Context& ctx, const models::ClusterConfig& config) {
  const std::string& name = config.Name;
  if (name.empty()) return NewInvalidConfigError("name", name, "cluster name cannot be empty");
  if (config.Type.Empty()) return NewInvalidConfigError("type", config.Type.String(), "cluster type cannot be empty");
  if (config.NodeCount < 1) return NewInvalidConfigError("nodeCount", config.NodeCount, "node count must be at least 1");
  if (auto err = CheckK3dType(config.Type)) return err;
  if (auto err = CheckName(name)) return err;
  if (!config.K8sVersion.empty() && !IsImageTag(config.K8sVersion)) {
    return NewInvalidConfigError("k8sVersion", config.K8sVersion,
                                 "must be an image tag of letters, digits, '_', '.' and '-'");
  }

  auto file = createK3dConfigFile(ctx, config);
  if (!file) return NewClusterOperationError("create", name, Errorf("failed to create config file: %w", file.error()));
  // The file object removes the file on every way out of this function; the
  // hook covers a forced exit (a second Ctrl-C) that skips unwinding.
  platform::sys::EmergencyHook remove_on_forced_exit([path = file->path()] { platform::sys::RemoveFile(path); });

  if (verbose_) {
    std::string text;
    if (!platform::sys::ReadFile(file->path(), text)) {
      io_->Print(Sprintf("DEBUG: Config file content for %s:\n%s\n", name, text));
    }
  }

  std::vector<std::string> args{"cluster", "create", "--config", file->path(), "--timeout", timeout_};
  if (verbose_) args.push_back("--verbose");
  if (auto [result, err] = executor_->Execute(ctx, "k3d", args); err) {
    // The configuration file is removed on the way out, so the message does
    // not send the user looking for it; the cause keeps the full text.
    return NewClusterOperationError(
        "create", name,
        Errorf("failed to create cluster %s: %w", name,
               platform::errors::ReplaceInMessage(err, file->path(), kRemovedConfigFile)));
  }

  const std::string context_name = "k3d-" + name;
  if (auto [result, err] = executor_->Execute(ctx, "kubectl", {"config", "use-context", context_name}); err) {
    return NewClusterOperationError("context-switch", name,
                                    Errorf("failed to switch kubectl context to %s: %w", context_name, err));
  }
  return {};
}

Error K3dManager::DeleteCluster(const Context& ctx, const std::string& name, const models::ClusterType& clusterType,
                                bool /*force*/) {
  if (name.empty()) return NewInvalidConfigError("name", name, "cluster name cannot be empty");
  if (auto err = CheckK3dType(clusterType)) return err;
  if (auto err = CheckName(name)) return err;
  std::vector<std::string> args{"cluster", "delete", name};
  if (verbose_) args.push_back("--verbose");
  if (auto [result, err] = executor_->Execute(ctx, "k3d", args); err) {
    return NewClusterOperationError("delete", name, Errorf("failed to delete cluster %s: %w", name, err));
  }
  return {};
}

Error K3dManager::StartCluster(const Context& ctx, const std::string& name, const models::ClusterType& clusterType) {
  if (name.empty()) return NewInvalidConfigError("name", name, "cluster name cannot be empty");
  if (auto err = CheckK3dType(clusterType)) return err;
  if (auto err = CheckName(name)) return err;
  std::vector<std::string> args{"cluster", "start", name};
  if (verbose_) args.push_back("--verbose");
  if (auto [result, err] = executor_->Execute(ctx, "k3d", args); err) {
    return NewClusterOperationError("start", name, Errorf("failed to start cluster %s: %w", name, err));
  }
  return {};
}

std::expected<std::vector<models::ClusterInfo>, Error> K3dManager::ListClusters(const Context& ctx) {
  auto [result, err] = executor_->Execute(ctx, "k3d", {"cluster", "list", "--output", "json"});
  if (err) return std::unexpected(Errorf("failed to list clusters: %w", err));
  auto clusters = parseClusterList(result.Stdout);
  if (!clusters) return std::unexpected(Errorf("failed to parse cluster list JSON: %w", clusters.error()));
  std::vector<models::ClusterInfo> infos;
  infos.reserve(clusters->size());
  for (const auto& cluster : *clusters) infos.push_back(toClusterInfo(cluster));
  return infos;
}

std::expected<std::vector<models::ClusterInfo>, Error> K3dManager::ListAllClusters(const Context& ctx) {
  return ListClusters(ctx);
}

std::expected<models::ClusterInfo, Error> K3dManager::GetClusterStatus(const Context& ctx, const std::string& name) {
  if (name.empty()) return std::unexpected(NewInvalidConfigError("name", name, "cluster name cannot be empty"));
  auto clusters = ListClusters(ctx);
  if (!clusters) return std::unexpected(NewClusterOperationError("status", name, clusters.error()));
  for (const auto& cluster : *clusters) {
    if (cluster.Name == name) return cluster;
  }
  return std::unexpected(NewClusterOperationError("status", name, platform::errors::Make<ErrClusterNotListed>(name)));
}

std::expected<models::ClusterType, Error> K3dManager::DetectClusterType(const Context& ctx, const std::string& name) {
  if (name.empty()) return std::unexpected(NewInvalidConfigError("name", name, "cluster name cannot be empty"));
  if (auto err = CheckName(name)) return std::unexpected(err);
  if (auto [result, err] = executor_->Execute(ctx, "k3d", {"cluster", "get", name}); err) {
    // A query stopped by Ctrl-C or a time limit says nothing about the
    // cluster: report the interruption, not a missing cluster.
    if (ctx.Err()) return std::unexpected(Errorf("failed to detect cluster type: %w", ctx.Err()));
    return std::unexpected(models::NewClusterNotFoundError(name));
  }
  return models::ClusterTypeK3d;
}

std::expected<std::string, Error> K3dManager::GetKubeconfig(const Context& ctx, const std::string& name,
                                                            const models::ClusterType& clusterType) {
  if (auto err = CheckK3dType(clusterType)) return std::unexpected(err);
  if (auto err = CheckName(name)) return std::unexpected(err);
  auto [result, err] = executor_->Execute(ctx, "k3d", {"kubeconfig", "get", name});
  if (err) return std::unexpected(Errorf("failed to get kubeconfig for cluster %s: %w", name, err));
  return result.Stdout;
}

std::shared_ptr<K3dManager> NewK3dManager(std::shared_ptr<shared::executor::CommandExecutor> exec, bool verbose,
                                          std::shared_ptr<platform::term::IOStreams> io) {
  return std::make_shared<K3dManager>(std::move(exec), verbose, std::move(io));
}

std::shared_ptr<K3dManager> CreateClusterManagerWithExecutor(std::shared_ptr<shared::executor::CommandExecutor> exec,
                                                             std::shared_ptr<platform::term::IOStreams> io) {
  return NewK3dManager(std::move(exec), false, std::move(io));
}

}  // namespace tarnwick::cluster::providers::k3d
