#pragma once
// k3d's JSON cluster list ("k3d cluster list --output json") read into plain
// records. Only the keys below are read; others are ignored. A key that is
// missing or null leaves its field at its zero value; a key of the wrong kind
// makes the whole list unreadable, so garbage from k3d is an error rather than
// a half-filled list.

#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cluster/models/types.h"
#include "platform/errors/errors.h"

namespace tarnwick::cluster::providers::k3d {

struct PortMapping {
  std::string HostIP;    // key "HostIp"
  std::string HostPort;  // key "HostPort": a decimal port number as text
};

struct k3dNode {
  std::string Name;
  std::string Role;  // "server", "agent", "loadbalancer", ...
  models::TimePoint Created{};
  std::map<std::string, std::string> RuntimeLabels;
  std::map<std::string, std::vector<PortMapping>> PortMappings;  // "6443/tcp" -> mappings
};

struct k3dClusterInfo {
  std::string Name;
  int ServersCount = 0;
  int ServersRunning = 0;
  int AgentsCount = 0;
  int AgentsRunning = 0;
  std::string Image;
  std::vector<k3dNode> Nodes;
};

// Parses the whole output. Empty or malformed text, a top level that is not
// an array, or a field of the wrong kind gives an error whose message says
// what was wrong and where ("[0].serversCount: expected an integer, got
// string").
std::expected<std::vector<k3dClusterInfo>, platform::errors::Error> parseClusterList(std::string_view text);

// The ClusterInfo record of one k3d cluster: status "<running>/<servers>",
// node count servers plus agents, creation time the earliest of its server
// nodes (zero when none has one), no version, no node list; its registry
// ("localhost:<port>") when one of its nodes is a registry publishing 5000.
models::ClusterInfo toClusterInfo(const k3dClusterInfo& cluster);

// Host ports claimed by existing clusters: the "k3d.server.api.port" label
// and every published host port of their server and load-balancer nodes.
// Values that are not decimal port numbers are skipped.
std::set<int> usedPortsOf(const std::vector<k3dClusterInfo>& clusters);

}  // namespace tarnwick::cluster::providers::k3d
