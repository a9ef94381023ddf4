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
// The same, as shown on a terminal: control characters escaped, so a name
// k3d reports cannot rewrite the screen.
std::vector<std::string> DisplayNames(const std::vector<models::ClusterInfo>& clusters);
// text with control characters escaped, for names and other text from outside.
std::string Shown(std::string_view text);

// Every word's first letter upper-cased: "chart installation" -> "Chart Installation".
std::string TitleCase(std::string_view text);

}  // namespace tarnwick::cluster::ui
