#include "internal/cluster/ui/names.h"

#include <cctype>

namespace tarnwick::cluster::ui {

namespace {
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

std::string TrimSpace(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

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

std::string TitleCase(std::string_view text) {
  std::string out(text);
  bool word_start = true;
  for (char& c : out) {
    if (IsSpace(c)) {
      word_start = true;
    } else {
      if (word_start) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      word_start = false;
    }
  }
  return out;
}

}  // namespace tarnwick::cluster::ui
