#pragma once
// The records every cluster operation passes around: what kind of cluster it
// is, how a cluster to be created is described, and how an existing cluster
// is reported. Plain data; nothing here runs a tool.

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::cluster::models {

// A kind of cluster. Kept as text because users may name any kind on the
// command line (--type foo); only "k3d" has a provider.
class ClusterType {
 public:
  ClusterType() = default;
  ClusterType(std::string value) : value_(std::move(value)) {}
  ClusterType(const char* value) : value_(value ? value : "") {}

  const std::string& String() const { return value_; }
  bool Empty() const { return value_.empty(); }

  friend bool operator==(const ClusterType&, const ClusterType&) = default;

 private:
  std::string value_;
};

inline const ClusterType ClusterTypeK3d{"k3d"};
inline const ClusterType ClusterTypeGKE{"gke"};

using TimePoint = std::chrono::system_clock::time_point;

// The zero point in time stands for "not known".
inline bool IsZeroTime(TimePoint t) { return t == TimePoint{}; }

// A host port published for the cluster, in k3d's form
// HOST:CONTAINER[/PROTOCOL][@NODEFILTER].
struct PortMapping {
  int HostPort = 0;
  int ContainerPort = 0;
  std::string Protocol;                       // empty: tcp
  std::string NodeFilter = "loadbalancer";    // which nodes publish it
  friend bool operator==(const PortMapping&, const PortMapping&) = default;
};

// An extra argument for k3s on the nodes the filters name.
struct K3sArg {
  std::string Arg;
  std::vector<std::string> NodeFilters;
  friend bool operator==(const K3sArg&, const K3sArg&) = default;
};

// The k3s arguments every cluster gets unless its configuration names its
// own: Traefik off on the servers, kubelet eviction thresholds empty on all
// nodes.
const std::vector<K3sArg>& DefaultK3sArgs();

// A cluster to be created.
struct ClusterConfig {
  std::string Name;
  ClusterType Type;
  int NodeCount = 0;       // worker (agent) nodes
  std::string K8sVersion;  // k3s image tag; empty: the provider's default
  int Servers = 1;         // server (control-plane) nodes
  int APIPort = 0;         // host port of the Kubernetes API; 0: a free one
  // Published ports besides the load balancer's 80 and 443, which get free
  // host ports unless a mapping here names container port 80 or 443.
  std::vector<PortMapping> Ports;
  std::vector<K3sArg> K3sArgs = DefaultK3sArgs();
  bool Registry = false;     // create k3d-<name>-registry beside the cluster
  int RegistryPort = 0;      // its host port; 0: a free one
  bool SwitchContext = true; // make k3d-<name> kubectl's current context
};

// One node of a cluster.
struct NodeInfo {
  std::string Name;
  std::string Status;
  std::string Role;
};

// A host port a cluster publishes.
struct PublishedPort {
  std::string HostIP;  // empty when the tool did not say
  int HostPort = 0;
  int ContainerPort = 0;
  std::string Protocol;  // "tcp" or "udp"
};

// An existing cluster as a provider reports it.
struct ClusterInfo {
  std::string Name;
  ClusterType Type;
  std::string Status;      // for k3d: "<running servers>/<servers>"
  int NodeCount = 0;       // servers plus agents
  std::string K8sVersion;  // may be empty
  TimePoint CreatedAt{};   // zero when unknown
  std::vector<NodeInfo> Nodes;

  // The counts behind Status and NodeCount, and what the cluster publishes
  // on the host (for machine-readable output).
  int ServersRunning = 0;
  int ServersCount = 0;
  int AgentsRunning = 0;
  int AgentsCount = 0;
  int APIPort = 0;  // 0 when unknown
  std::vector<PublishedPort> Ports;
  // The registry k3d created beside the cluster ("localhost:<port>", where
  // this machine pushes and the cluster pulls), empty when it has none.
  std::string Registry;
};

// JSON forms (keys name, type, node_count, k8s_version, status, created_at,
// nodes, role). ClusterInfo leaves out an empty k8s_version, a zero
// created_at and an empty nodes list. Reading a malformed document throws
// nlohmann::json's exceptions.
void to_json(nlohmann::json& j, const ClusterType& t);
void from_json(const nlohmann::json& j, ClusterType& t);
void to_json(nlohmann::json& j, const ClusterConfig& c);
void from_json(const nlohmann::json& j, ClusterConfig& c);
void to_json(nlohmann::json& j, const NodeInfo& n);
void from_json(const nlohmann::json& j, NodeInfo& n);
void to_json(nlohmann::json& j, const ClusterInfo& c);
void from_json(const nlohmann::json& j, ClusterInfo& c);

}  // namespace tarnwick::cluster::models
