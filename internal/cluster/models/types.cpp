/*
 * Converts the cluster records to and from JSON through to_json and from_json overloads, which
 * nlohmann::json finds by argument-dependent lookup, and holds the default k3s arguments. Writing
 * nests: a ClusterInfo passes its type and its nodes to the overloads for ClusterType and
 * NodeInfo. The readers of the three structs first reset their target, so no value from an earlier
 * use survives.
 */
#include "internal/cluster/models/types.h"

#include <nlohmann/json.hpp>

#include "platform/clock/rfc3339.h"

namespace tarnwick::cluster::models {

using nlohmann::json;

void to_json(json& j, const ClusterType& t) { j = t.String(); }
void from_json(const json& j, ClusterType& t) { t = ClusterType(j.get<std::string>()); }

void to_json(json& j, const ClusterConfig& c) {
  j = json{{"name", c.Name}, {"type", c.Type}, {"node_count", c.NodeCount}, {"k8s_version", c.K8sVersion}};
}

void from_json(const json& j, ClusterConfig& c) {
  // The reset also gives fields that have no JSON key their defaults, such as one server and the
  // list from DefaultK3sArgs.
  c = ClusterConfig{};
  // A missing key takes the default given here, but a key holding null or the wrong type throws.
  c.Name = j.value("name", std::string());
  c.Type = j.value("type", std::string());
  c.NodeCount = j.value("node_count", 0);
  c.K8sVersion = j.value("k8s_version", std::string());
}

void to_json(json& j, const NodeInfo& n) { j = json{{"name", n.Name}, {"status", n.Status}, {"role", n.Role}}; }

void from_json(const json& j, NodeInfo& n) {
  n = NodeInfo{};
  n.Name = j.value("name", std::string());
  n.Status = j.value("status", std::string());
  n.Role = j.value("role", std::string());
}

void to_json(json& j, const ClusterInfo& c) {
  j = json{{"name", c.Name}, {"type", c.Type}, {"status", c.Status}, {"node_count", c.NodeCount}};
  if (!c.K8sVersion.empty()) j["k8s_version"] = c.K8sVersion;
  if (!IsZeroTime(c.CreatedAt)) j["created_at"] = platform::clock::FormatRFC3339(c.CreatedAt);
  if (!c.Nodes.empty()) j["nodes"] = c.Nodes;
}

void from_json(const json& j, ClusterInfo& c) {
  c = ClusterInfo{};
  c.Name = j.value("name", std::string());
  c.Type = j.value("type", std::string());
  c.Status = j.value("status", std::string());
  c.NodeCount = j.value("node_count", 0);
  c.K8sVersion = j.value("k8s_version", std::string());
  // Unlike in the value() calls above, null counts as absent here, and the time stays zero.
  if (auto it = j.find("created_at"); it != j.end() && !it->is_null()) {
    auto parsed = platform::clock::ParseRFC3339(it->get<std::string>());
    // Rethrown as a json exception so that callers meet one exception family for malformed
    // documents.
    if (!parsed) throw json::other_error::create(501, parsed.error(), &j);
    c.CreatedAt = *parsed;
  }
  if (auto it = j.find("nodes"); it != j.end() && !it->is_null()) c.Nodes = it->get<std::vector<NodeInfo>>();
}

}  // namespace tarnwick::cluster::models

namespace tarnwick::cluster::models {

const std::vector<K3sArg>& DefaultK3sArgs() {
  // Built on the first call, so a ClusterConfig constructed during static initialisation elsewhere
  // still finds the list filled.
  static const std::vector<K3sArg> args{{"--disable=traefik", {"server:*"}},
                                        {"--kubelet-arg=eviction-hard=", {"all"}},
                                        {"--kubelet-arg=eviction-soft=", {"all"}}};
  return args;
}

}  // namespace tarnwick::cluster::models
