/*
 * Drives local k3d clusters by composing k3d and kubectl command lines, running them through a
 * shared executor and wrapping failures in the cluster model's errors. Creation is the long path:
 * the input is checked, host ports are settled in a plan, the plan is rendered as YAML into a
 * temporary file, k3d runs on that file, and kubectl then switches the context if asked. The file
 * has to exist until k3d returns, because k3d is given only its path. The manager holds settings
 * and collaborators but no record of clusters, so each query asks k3d again.
 */
#include "internal/cluster/providers/k3d/manager.h"

#include <nlohmann/json.hpp>

#include "internal/cluster/models/ports.h"
#include "internal/cluster/models/validation.h"
#include "internal/cluster/providers/k3d/cluster_list.h"
#include "platform/errors/format.h"
#include "platform/text/excerpt.h"
#include "platform/text/strings.h"
#include "platform/sys/signals.h"

namespace tarnwick::cluster::providers::k3d {

namespace {

using models::NewClusterOperationError;
using models::NewInvalidConfigError;
using platform::errors::Errorf;
using platform::errors::Sprintf;

// How a failed creation's message names the configuration file it used.
// Characters of an unusable cluster listing quoted in the error.
constexpr std::size_t kQuotedListingStart = 60;
// Stands in for the temporary file's path in the error of a failed k3d run, since that path no
// longer exists once the user reads the message.
constexpr const char* kRemovedConfigFile = "<k3d config file, removed>";

// A name handed to k3d as an argument of its own must be a valid cluster
// name as it stands: otherwise a name like "--all" would read as a k3d flag,
// and one with a line break would rewrite the configuration file.
Error CheckName(const std::string& name) {
  if (name.empty()) return NewInvalidConfigError("name", name, "cluster name cannot be empty");
  if (auto err = models::ValidateClusterName(name)) return NewInvalidConfigError("name", name, err.Message());
  // The first and last characters must be ASCII letters or digits, so "-demo" and "demo " both
  // stop here whatever the shared validation accepts. This is also what keeps a leading dash from
  // reaching k3d as a flag.
  if (!platform::text::IsAsciiAlnum(name.front()) || !platform::text::IsAsciiAlnum(name.back())) {
    return NewInvalidConfigError("name", name, "cluster name must not start or end with white space");
  }
  return {};
}

// Guards the operations that take a cluster type: anything but k3d, an empty type included, gives
// the provider-not-found error before a tool runs.
Error CheckK3dType(const models::ClusterType& type) {
  if (type != models::ClusterTypeK3d) return models::NewProviderNotFoundError(type);
  return {};
}

}  // namespace

// The executor is used without a null check whenever a tool runs, so it must be set. ports decides
// both which host ports are tried and how one is tested, which lets a caller replace the real
// listener test.
K3dManager::K3dManager(std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose,
                       std::shared_ptr<platform::term::IOStreams> io, PortSearch ports)
    : executor_(std::move(executor)),
      verbose_(verbose),
      io_(std::move(io)),
      ports_(std::move(ports)) {}

namespace {

// A scalar as YAML reads it back unchanged: plain when it is made of
// characters that never start or change a YAML construct, double-quoted
// otherwise.
std::string Scalar(const std::string& text) {
  // An empty text must be quoted, or YAML would read it as null, and a trailing colon would turn
  // the text into a mapping key. So "server:0" stays plain while "server:" is quoted.
  bool plain = !text.empty() && text.find(": ") == std::string::npos && text.find(" #") == std::string::npos &&
               text.back() != ':';
  for (char c : text) {
    plain = plain && (platform::text::IsAsciiAlnum(c) || std::string_view("-_=.,:/*+@").find(c) != std::string_view::npos);
  }
  // Characters such as * and @ are harmless inside a word but special at its start: *x would be an
  // alias. "server:*" therefore stays plain and "*" is quoted, while a leading dash or slash is
  // let through for arguments like "--disable=traefik".
  if (plain && !platform::text::IsAsciiAlnum(text.front()) && text.front() != '-' && text.front() != '/') plain = false;
  if (plain && text.front() == '-' && text.size() > 1 && text[1] == ' ') plain = false;
  if (plain) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // Inside double quotes YAML treats the backslash as an escape and the quote as the end, so
    // both get a backslash in front: a\b is written as "a\\b".
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

std::string renderK3dConfig(const K3dConfigPlan& plan) {
  // The indentation in these literals is YAML structure and must be kept. The text ends without a
  // line feed because each optional block below begins with its own. The name is inserted as it
  // stands, without Scalar; CreateCluster has passed it through CheckName by then.
  std::string text = Sprintf(
      "apiVersion: k3d.io/v1alpha5\n"
      "kind: Simple\n"
      "metadata:\n"
      "  name: %s\n"
      "servers: %d\n"
      "agents: %d\n"
      "image: %s\n"
      "kubeAPI:\n"
      "  host: \"127.0.0.1\"\n"
      "  hostIP: \"127.0.0.1\"\n"
      "  hostPort: \"%d\"",
      plan.Name, plan.Servers, plan.Agents, plan.Image, plan.APIPort);
  if (!plan.K3sArgs.empty()) {
    text += "\noptions:\n  k3s:\n    extraArgs:";
    for (const auto& arg : plan.K3sArgs) {
      text += "\n      - arg: " + Scalar(arg.Arg);
      // An argument without filters gets no nodeFilters key at all, rather than a key with an
      // empty value.
      if (arg.NodeFilters.empty()) continue;
      text += "\n        nodeFilters:";
      for (const auto& filter : arg.NodeFilters) text += "\n          - " + Scalar(filter);
    }
  }
  if (!plan.Ports.empty()) {
    text += "\nports:";
    for (const auto& port : plan.Ports) {
      // Host port first, then container port: 8080 and 80 give "8080:80", and with protocol udp
      // "8080:80/udp". An empty protocol adds no suffix.
      text += Sprintf("\n  - port: %d:%d", port.HostPort, port.ContainerPort);
      if (!port.Protocol.empty()) text += "/" + port.Protocol;
      text += "\n    nodeFilters:\n      - " + Scalar(port.NodeFilter);
    }
  }
  if (plan.RegistryPort > 0) {
    // The registry answers on 5000 inside the cluster's network; the mirror
    // lets pods pull the images this machine pushed to localhost:<port>.
    text += Sprintf(
        "\nregistries:\n"
        "  create:\n"
        "    name: k3d-%s-registry\n"
        "    host: \"127.0.0.1\"\n"
        "    hostPort: \"%d\"\n"
        "  config: |\n"
        "    mirrors:\n"
        "      \"localhost:%d\":\n"
        "        endpoint:\n"
        "          - http://k3d-%s-registry:5000",
        plan.Name, plan.RegistryPort, plan.RegistryPort, plan.Name);
  }
  // Written only when the current context must stay. Otherwise the block is left out and
  // CreateCluster switches the context itself through kubectl.
  if (!plan.SwitchContext) {
    text += "\nkubeconfig:\n  updateDefaultKubeconfig: true\n  switchCurrentContext: false";
  }
  return text;
}

std::string renderK3dConfig(const std::string& name, int agents, const std::string& image,
                            const std::vector<int>& ports) {
  K3dConfigPlan plan;
  plan.Name = name;
  plan.Agents = agents;
  plan.Image = image;
  // Needs at least three ports, as at() throws on a shorter vector. The server count and the
  // context switch keep the plan's defaults.
  plan.APIPort = ports.at(0);
  plan.Ports = {{ports.at(1), 80, "", "loadbalancer"}, {ports.at(2), 443, "", "loadbalancer"}};
  plan.K3sArgs = models::DefaultK3sArgs();
  return renderK3dConfig(plan);
}

// Works in two passes: the user's ports are claimed first, then the gaps are filled from the
// slots. With no ports configured, the default slots and port 80 busy, choosePorts can return
// 6550, 8080 and 443, which become the API port and the mappings 8080:80 and 443:443. used is
// taken by value because the claimed ports are added to it.
std::expected<K3dConfigPlan, Error> planK3dConfig(const models::ClusterConfig& config, const std::string& image,
                                                  const std::vector<PortSlot>& slots, std::set<int> used,
                                                  const std::function<bool(int)>& available) {
  K3dConfigPlan plan;
  plan.Name = config.Name;
  // Counts below one are raised to one, so a config that leaves the server count at zero still
  // gets a server.
  plan.Servers = config.Servers < 1 ? 1 : config.Servers;
  plan.Agents = config.NodeCount < 1 ? 1 : config.NodeCount;
  plan.Image = image;
  plan.K3sArgs = config.K3sArgs;
  plan.SwitchContext = config.SwitchContext;

  // The host ports the user chose: each must be free now and not claimed by
  // another cluster, and none twice.
  std::set<int> chosen;
  auto claim = [&](int port, const std::string& what) -> Error {
    // The repeat is looked for first so that it gets its own message. The user's earlier ports are
    // not in used yet, and nothing listens on them, so the in-use test would miss them.
    if (chosen.contains(port)) return Errorf("host port %d is given twice (%s)", port, what);
    if (isPortInUse(port, used, available)) {
      return Errorf("host port %d is already in use (%s): choose another port", port, what);
    }
    chosen.insert(port);
    return {};
  };
  if (config.APIPort > 0) {
    if (auto err = claim(config.APIPort, "the API port")) return std::unexpected(err);
  }
  // These record whether the user already publishes the load balancer's 80 or 443, in which case
  // the default mapping is dropped. A mapping to another node filter does not count, so the
  // default one is still added beside it.
  bool own80 = false;
  bool own443 = false;
  for (const auto& port : config.Ports) {
    if (auto err = claim(port.HostPort, "port " + models::FormatPortMapping(port))) return std::unexpected(err);
    if (port.NodeFilter == "loadbalancer" && port.Protocol.empty()) {
      own80 = own80 || port.ContainerPort == 80;
      own443 = own443 || port.ContainerPort == 443;
    }
  }
  if (config.Registry && config.RegistryPort > 0) {
    if (auto err = claim(config.RegistryPort, "the registry")) return std::unexpected(err);
  }
  // Must come before choosePorts, or an automatic choice could take a port the user named. If the
  // user maps 8080 to container port 3000 and port 80 is busy, the slot for 80 finds 8080 claimed
  // and scans on from 8081.
  used.insert(chosen.begin(), chosen.end());

  // The rest get free ports, slot by slot.
  std::vector<PortSlot> wanted;
  const bool needAPI = config.APIPort <= 0;
  const bool needRegistry = config.Registry && config.RegistryPort <= 0;
  if (needAPI) wanted.push_back(slots.at(0));
  if (!own80) wanted.push_back(slots.at(1));
  if (!own443) wanted.push_back(slots.at(2));
  // The registry uses a fourth slot when the caller supplies one. The default list has three, so
  // it then tries 5000, then 5001, then the ports above.
  if (needRegistry) wanted.push_back(slots.size() > 3 ? slots.at(3) : PortSlot{5000, 5001});
  auto free = choosePorts(static_cast<int>(wanted.size()), wanted, used, available);
  if (!free) return std::unexpected(Errorf("failed to allocate available ports: %w", free.error()));
  // next walks the results in the order the slots were pushed into wanted: API, 80, 443, registry.
  // The conditions and their order here must match those above, or a port would land on the wrong
  // service.
  size_t next = 0;
  plan.APIPort = needAPI ? (*free)[next++] : config.APIPort;
  if (!own80) plan.Ports.push_back({(*free)[next++], 80, "", "loadbalancer"});
  if (!own443) plan.Ports.push_back({(*free)[next++], 443, "", "loadbalancer"});
  for (const auto& port : config.Ports) plan.Ports.push_back(port);
  if (config.Registry) plan.RegistryPort = needRegistry ? (*free)[next++] : config.RegistryPort;
  return plan;
}

// Best effort: a failed or unreadable listing gives an empty set instead of stopping a creation,
// and the listener test alone then decides. The listing matters for ports a cluster has claimed
// while nothing listens on them, which that test cannot see.
std::set<int> K3dManager::getUsedPortsByExistingClusters(const Context& ctx) {
  auto [result, err] = executor_->Execute(ctx, "k3d", {"cluster", "list", "--output", "json"});
  if (err) return {};
  auto clusters = parseClusterList(result.Stdout);
  if (!clusters) return {};
  return usedPortsOf(*clusters);
}

// Slots are taken from the front, so a count of 2 yields the ports for the API and for 80. A count
// above the number of slots is an error.
std::expected<std::vector<int>, Error> K3dManager::findAvailablePorts(const Context& ctx, int count) {
  return choosePorts(count, ports_.slots, getUsedPortsByExistingClusters(ctx), ports_.isPortAvailable);
}

std::expected<platform::sys::TempFile, Error> K3dManager::createK3dConfigFile(const Context& ctx,
                                                                                const models::ClusterConfig& config) {
  auto tag = models::NormalizeK8sVersion(config.K8sVersion);
  if (!tag) return std::unexpected(tag.error());
  // An empty tag means the configuration names no version and selects the default image. A tag
  // v1.30.0-k3s1 gives rancher/k3s:v1.30.0-k3s1.
  std::string image = tag->empty() ? std::string(kDefaultImage) : "rancher/k3s:" + *tag;

  auto plan = planK3dConfig(config, image, ports_.slots, getUsedPortsByExistingClusters(ctx), ports_.isPortAvailable);
  if (!plan) return std::unexpected(plan.error());

  platform::sys::TempFile file;
  if (auto err = platform::sys::TempFile::Create(platform::sys::TempDir(), "k3d-config-", ".yaml", file)) {
    return std::unexpected(err);
  }
  if (auto err = file.Write(renderK3dConfig(*plan))) {
    file.Remove();
    return std::unexpected(err);
  }
  // Closed before k3d opens it by path, and checked because a write error may surface only at
  // close. A file that may be incomplete is removed rather than handed on.
  if (auto err = file.Close()) {
    file.Remove();
    return std::unexpected(err);
  }
  // Ownership passes to the caller, who must keep the object alive while k3d runs, since its
  // destruction deletes the file.
  return file;
}

Error K3dManager::CreateCluster(const Context& ctx, const models::ClusterConfig& config) {
  const std::string& name = config.Name;
  if (name.empty()) return NewInvalidConfigError("name", name, "cluster name cannot be empty");
  // Tested ahead of CheckK3dType so that a missing type is reported as invalid configuration and
  // not as an unknown provider.
  if (config.Type.Empty()) return NewInvalidConfigError("type", config.Type.String(), "cluster type cannot be empty");
  if (config.NodeCount < 1) return NewInvalidConfigError("nodeCount", config.NodeCount, "node count must be at least 1");
  if (auto err = CheckK3dType(config.Type)) return err;
  if (auto err = CheckName(name)) return err;
  // createK3dConfigFile normalizes the version again. Checking it here reports a bad one as an
  // invalid k8sVersion field instead of a failed create operation, and does so before k3d is asked
  // for its clusters.
  if (auto tag = models::NormalizeK8sVersion(config.K8sVersion); !tag) {
    return NewInvalidConfigError("k8sVersion", config.K8sVersion, tag.error().Message());
  }

  auto file = createK3dConfigFile(ctx, config);
  if (!file) return NewClusterOperationError("create", name, Errorf("failed to create config file: %w", file.error()));
  // The file object removes the file on every way out of this function; the
  // hook covers a forced exit (a second Ctrl-C) that skips unwinding.
  platform::sys::EmergencyHook remove_on_forced_exit([path = file->path()] { platform::sys::RemoveFile(path); });

  if (verbose_) {
    std::string text;
    // ReadFile yields an error value, so the dump is printed only when the read succeeded. A
    // failed read just loses the debug output and does not stop the creation.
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

  // Without the switch k3d adds the context and leaves the current one.
  if (!config.SwitchContext) return {};
  // k3d names a cluster's context by putting "k3d-" before its name, so demo becomes k3d-demo.
  const std::string context_name = "k3d-" + name;
  if (auto [result, err] = executor_->Execute(ctx, "kubectl", {"config", "use-context", context_name}); err) {
    return NewClusterOperationError("context-switch", name,
                                    Errorf("failed to switch kubectl context to %s: %w", context_name, err));
  }
  return {};
}

Error K3dManager::DeleteCluster(const Context& ctx, const std::string& name, const models::ClusterType& clusterType,
                                bool /*force*/) {
  // CheckName rejects an empty name too, but this test comes before the type check, so an empty
  // name is the error reported even when the type is also wrong.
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
  return runLifecycle(ctx, "start", name, clusterType);
}

Error K3dManager::StopCluster(const Context& ctx, const std::string& name, const models::ClusterType& clusterType) {
  return runLifecycle(ctx, "stop", name, clusterType);
}

// verb serves three purposes: k3d subcommand, operation name in the error, and word in its
// message. "stop" on demo runs "k3d cluster stop demo" and fails with "failed to stop cluster
// demo". It is not validated, so callers must pass a real k3d subcommand.
Error K3dManager::runLifecycle(const Context& ctx, const std::string& verb, const std::string& name,
                               const models::ClusterType& clusterType) {
  if (name.empty()) return NewInvalidConfigError("name", name, "cluster name cannot be empty");
  if (auto err = CheckK3dType(clusterType)) return err;
  if (auto err = CheckName(name)) return err;
  std::vector<std::string> args{"cluster", verb, name};
  if (verbose_) args.push_back("--verbose");
  if (auto [result, err] = executor_->Execute(ctx, "k3d", args); err) {
    return NewClusterOperationError(verb, name, Errorf("failed to %s cluster %s: %w", verb, name, err));
  }
  return {};
}

std::expected<std::vector<models::ClusterInfo>, Error> K3dManager::ListClusters(const Context& ctx) {
  auto [result, err] = executor_->Execute(ctx, "k3d", {"cluster", "list", "--output", "json"});
  if (err) return std::unexpected(Errorf("failed to list clusters: %w", err));
  auto clusters = parseClusterList(result.Stdout);
  if (!clusters) {
    // What k3d printed instead, when it is no JSON at all (an error page, a
    // flood of log lines): its start, on one line and bounded.
    if (!nlohmann::json::accept(result.Stdout)) {
      return std::unexpected(Errorf("failed to parse cluster list JSON: %w; `k3d cluster list --output json` printed: %q",
                                    clusters.error(), platform::text::Excerpt(result.Stdout, kQuotedListingStart)));
    }
    // Here the output is valid JSON of an unexpected shape, so the parser's error is given without
    // quoting the output.
    return std::unexpected(Errorf("failed to parse cluster list JSON: %w", clusters.error()));
  }
  std::vector<models::ClusterInfo> infos;
  infos.reserve(clusters->size());
  for (const auto& cluster : *clusters) infos.push_back(toClusterInfo(cluster));
  return infos;
}

std::expected<std::vector<models::ClusterInfo>, Error> K3dManager::ListAllClusters(const Context& ctx) {
  // Goes through the virtual ListClusters, so a subclass that overrides that one changes this
  // result as well.
  return ListClusters(ctx);
}

// Searches the full listing instead of asking k3d for one cluster. The name is only compared and
// never becomes a k3d argument, which is why CheckName is not needed; a malformed name simply
// matches nothing.
std::expected<models::ClusterInfo, Error> K3dManager::GetClusterStatus(const Context& ctx, const std::string& name) {
  if (name.empty()) return std::unexpected(NewInvalidConfigError("name", name, "cluster name cannot be empty"));
  auto clusters = ListClusters(ctx);
  if (!clusters) return std::unexpected(NewClusterOperationError("status", name, clusters.error()));
  for (const auto& cluster : *clusters) {
    if (cluster.Name == name) return cluster;
  }
  // The typed cause lets a caller tell an absent cluster from a failed listing, as both arrive as
  // a "status" operation error.
  return std::unexpected(NewClusterOperationError("status", name, platform::errors::Make<ErrClusterNotListed>(name)));
}

std::expected<models::ClusterType, Error> K3dManager::DetectClusterType(const Context& ctx, const std::string& name) {
  if (name.empty()) return std::unexpected(NewInvalidConfigError("name", name, "cluster name cannot be empty"));
  if (auto err = CheckName(name)) return std::unexpected(err);
  // Only success or failure of the command counts; its output is ignored. With the context still
  // live, a failure is taken to mean that k3d has no such cluster.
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
  // No separate test for an empty name is needed, since CheckName covers it. With both inputs
  // wrong, the type is reported first.
  if (auto err = CheckK3dType(clusterType)) return std::unexpected(err);
  if (auto err = CheckName(name)) return std::unexpected(err);
  auto [result, err] = executor_->Execute(ctx, "k3d", {"kubeconfig", "get", name});
  if (err) return std::unexpected(Errorf("failed to get kubeconfig for cluster %s: %w", name, err));
  return result.Stdout;
}

std::shared_ptr<K3dManager> NewK3dManager(std::shared_ptr<shared::executor::CommandExecutor> exec, bool verbose,
                                          std::shared_ptr<platform::term::IOStreams> io) {
  // Leaves out the port search, so the manager gets the default slots and the real listener test.
  return std::make_shared<K3dManager>(std::move(exec), verbose, std::move(io));
}

std::shared_ptr<K3dManager> CreateClusterManagerWithExecutor(std::shared_ptr<shared::executor::CommandExecutor> exec,
                                                             std::shared_ptr<platform::term::IOStreams> io) {
  return NewK3dManager(std::move(exec), false, std::move(io));
}

}  // namespace tarnwick::cluster::providers::k3d
