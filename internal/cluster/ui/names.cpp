/*
 * Helpers for matching cluster names and for putting them on a terminal. Matching uses the raw
 * names, while Shown and DisplayNames make escaped copies that are for display and not for
 * lookups.
 */
#include "internal/cluster/ui/names.h"

#include <cctype>

#include "platform/text/escape.h"
#include "platform/text/strings.h"

namespace tarnwick::cluster::ui {

std::string TrimSpace(std::string_view text) { return std::string(platform::text::TrimSpace(text)); }

bool HasCluster(const std::vector<models::ClusterInfo>& clusters, std::string_view name) {
  for (const auto& cluster : clusters) {
    if (cluster.Name == name) return true;
  }
  return false;
}

std::vector<std::string> ClusterNames(const std::vector<models::ClusterInfo>& clusters) {
  std::vector<std::string> names;
  names.reserve(clusters.size());
  for (const auto& cluster : clusters) names.push_back(cluster.Name);
  return names;
}

// Keeps the order and length of clusters, with no entry skipped, because SelectClusterByName uses
// the chosen menu index to find the real name.
std::vector<std::string> DisplayNames(const std::vector<models::ClusterInfo>& clusters) {
  std::vector<std::string> names;
  names.reserve(clusters.size());
  for (const auto& cluster : clusters) names.push_back(Shown(cluster.Name));
  return names;
}

std::string Shown(std::string_view text) { return platform::text::EscapeControls(text); }

std::string TitleCase(std::string_view text) {
  std::string out(text);
  bool word_start = true;
  for (char& c : out) {
    // The cast is needed because isspace and toupper are undefined for negative char values, which
    // bytes above 127 can be.
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      word_start = true;
    } else {
      if (word_start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      word_start = false;
    }
  }
  return out;
}

}  // namespace tarnwick::cluster::ui
