#pragma once
// The cluster file: a cluster described in YAML, to keep in Git and create
// again with `tarnwick cluster create --config FILE` (or `bootstrap --config
// FILE`). Every key is optional except apiVersion and kind:
//
//   apiVersion: tarnwick.io/v1alpha1
//   kind: Cluster
//   name: dev                 # the argument NAME wins over it
//   servers: 1                # control-plane nodes
//   agents: 3                 # worker nodes (--nodes)
//   version: v1.31.5          # vX.Y.Z or a k3s tag vX.Y.Z-k3sN (--version)
//   apiPort: 6550             # host port of the API (--api-port); absent: a free one
//   ports:                    # HOST:CONTAINER[/PROTOCOL][@NODEFILTER] (--port)
//     - 8080:80@loadbalancer
//   registry:                 # k3d-<name>-registry beside the cluster (--registry)
//     create: true
//     hostPort: 5000          # absent: a free one (--registry-port)
//   k3s:
//     extraArgs:              # replaces the default k3s arguments
//       - arg: --disable=traefik
//         nodeFilters: [server:*]
//   kubeconfig:
//     switchCurrentContext: true   # false: --no-switch-context
//
// A key the reader does not know, a value of the wrong type or a bad value
// is an error naming the key and its line.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cluster/models/types.h"
#include "platform/errors/errors.h"

namespace tarnwick::cluster::models {

inline constexpr const char* kClusterFileAPIVersion = "tarnwick.io/v1alpha1";
inline constexpr const char* kClusterFileKind = "Cluster";

// What a cluster file sets; a key it leaves out stays empty.
struct ClusterFile {
  std::optional<std::string> Name;
  std::optional<int> Servers;
  std::optional<int> Agents;
  std::optional<std::string> Version;  // already a k3s tag
  std::optional<int> APIPort;
  std::optional<std::vector<PortMapping>> Ports;
  std::optional<bool> Registry;
  std::optional<int> RegistryPort;
  std::optional<std::vector<K3sArg>> K3sArgs;
  std::optional<bool> SwitchContext;
};

// Reads the file's text; source names it in errors ("cluster.yaml:4:
// agents: expected a whole number, got \"three\"").
std::expected<ClusterFile, platform::errors::Error> ParseClusterFile(std::string_view text, std::string_view source);

// Reads and checks the file at path: "failed to read the cluster file: ..."
// or "invalid cluster file <path>:<line>: <key>: ...".
std::expected<ClusterFile, platform::errors::Error> LoadClusterFile(const std::string& path);

// The cluster a file describes on top of the defaults (tarnwick-dev, k3d,
// 3 agents, 1 server, the default image, free ports).
ClusterConfig ClusterFromFile(const ClusterFile& file);

// config with every key the file sets put in.
void ApplyClusterFile(const ClusterFile& file, ClusterConfig& config);

// The file that creates config again: every key written out.
std::string RenderClusterFile(const ClusterConfig& config);

}  // namespace tarnwick::cluster::models
