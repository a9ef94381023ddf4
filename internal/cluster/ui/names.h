#pragma once
// How a cluster name given on the command line is matched against the
// cluster list: trimmed of white space, then compared exactly (case counts).

#include <string>
#include <string_view>
#include <vector>

#include "internal/cluster/models/types.h"

namespace tarnwick::cluster::ui {

// text without white space at either end.
std::string TrimSpace(std::string_view text);

// True when a cluster in clusters is named exactly name.
bool HasCluster(const std::vector<models::ClusterInfo>& clusters, std::string_view name);

// The cluster names, in list order.
std::vector<std::string> ClusterNames(const std::vector<models::ClusterInfo>& clusters);

// Every word's first letter upper-cased: "chart installation" -> "Chart Installation".
std::string TitleCase(std::string_view text);

}  // namespace tarnwick::cluster::ui
