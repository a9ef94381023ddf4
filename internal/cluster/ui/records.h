#pragma once
// Machine-readable cluster output (`cluster list -o json|yaml|name`,
// `cluster status NAME -o json|yaml|name`): one stable record per cluster,
// no colour, no decoration, so scripts can read it with jq or yq.
//
// The record, in JSON (YAML carries the same keys):
//   {
//     "name":    "dev",
//     "type":    "k3d",
//     "status":  "running",          // "running": every node runs; "stopped": none runs; else "partial"
//     "servers": {"running": 1, "total": 1},
//     "agents":  {"running": 3, "total": 3},
//     "created": "2026-12-15T10:30:00Z",  // RFC 3339 in UTC; null when unknown
//     "apiPort": 6550,                    // the Kubernetes API's host port; null when unknown
//     "ports":   [{"hostIP": "0.0.0.0", "hostPort": 8080, "containerPort": 80, "protocol": "tcp"}]
//   }
// Keys are never removed or renamed; new keys may be added. A list is a JSON
// array (a YAML sequence) of records in the provider's order; the "name"
// format is one cluster name per line.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "internal/cluster/models/types.h"
#include "platform/errors/errors.h"

namespace tarnwick::cluster::ui {

enum class OutputFormat { Human, JSON, YAML, Name };

// The formats -o accepts, for help texts and completion.
const std::vector<std::string>& OutputFormatNames();

// "" is the human form; "json", "yaml" and "name" the machine forms. Anything
// else fails with `unsupported output format "<text>": use json, yaml or name`.
std::expected<OutputFormat, platform::errors::Error> ParseOutputFormat(std::string_view text);

// "running", "stopped" or "partial" from the node counts.
std::string ClusterState(const models::ClusterInfo& cluster);

nlohmann::ordered_json ClusterRecord(const models::ClusterInfo& cluster);

// The records of clusters (or of the one cluster) in a machine format, ending
// with a line feed. The human format gives an empty text: the screens draw it.
std::string RenderClusterList(const std::vector<models::ClusterInfo>& clusters, OutputFormat format);
std::string RenderCluster(const models::ClusterInfo& cluster, OutputFormat format);

}  // namespace tarnwick::cluster::ui
