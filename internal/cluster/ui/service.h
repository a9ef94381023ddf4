#pragma once
// The cluster table of "cluster list": one row per cluster with its name,
// type, status, node count and creation time.

#include <string>
#include <vector>

#include "internal/cluster/models/types.h"
#include "platform/term/iostreams.h"

namespace tarnwick::cluster::ui {

// One node of a cluster as a screen shows it.
struct NodeDisplayInfo {
  std::string Name;
  std::string Role;
  std::string Status;
};

// One row of the cluster table.
struct ClusterDisplayInfo {
  std::string Name;
  std::string Type;
  std::string Status;
  int NodeCount = 0;
  models::TimePoint CreatedAt{};
  std::vector<NodeDisplayInfo> Nodes;  // not shown by the table
};

class DisplayService {
 public:
  // Writes the table to out: "No clusters found." for an empty list; aligned
  // plain columns when the table cannot be drawn (a cell holding a line
  // break, for example).
  void ShowClusterList(const std::vector<ClusterDisplayInfo>& clusters, platform::term::IOStreams& out) const;
};

// "2024-01-15 10:45" in UTC, the zone k3d reports creation times in; the zero
// time prints as "0001-01-01 00:00".
std::string FormatCreatedAt(models::TimePoint t);

}  // namespace tarnwick::cluster::ui
