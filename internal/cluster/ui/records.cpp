/*
 * Turns cluster data into text for scripts. A format name is parsed into an OutputFormat, and the
 * two public renderers then either write bare names or build JSON records, which are dumped as
 * JSON or converted to YAML. Both machine forms come from the same record, so a key added there
 * appears in each.
 */
#include "internal/cluster/ui/records.h"

#include "internal/cluster/ui/names.h"
#include "platform/clock/rfc3339.h"
#include "platform/errors/format.h"
#include "platform/yaml/from_json.h"

namespace tarnwick::cluster::ui {

using json = nlohmann::ordered_json;

const std::vector<std::string>& OutputFormatNames() {
  static const std::vector<std::string> names = {"json", "yaml", "name"};
  return names;
}

// Matching is exact, so "JSON" in capitals is refused. A new format needs a branch here, an entry
// in OutputFormatNames and a new wording of the error text.
std::expected<OutputFormat, platform::errors::Error> ParseOutputFormat(std::string_view text) {
  if (text.empty()) return OutputFormat::Human;
  if (text == "json") return OutputFormat::JSON;
  if (text == "yaml") return OutputFormat::YAML;
  if (text == "name") return OutputFormat::Name;
  return std::unexpected(
      platform::errors::Errorf("unsupported output format %q: use json, yaml or name", std::string(text)));
}

std::string ClusterState(const models::ClusterInfo& cluster) {
  // The first operand is widened so that the addition is done in 64 bits and two large counts
  // cannot overflow an int.
  const int64_t running = static_cast<int64_t>(cluster.ServersRunning) + cluster.AgentsRunning;
  const int64_t total = static_cast<int64_t>(cluster.ServersCount) + cluster.AgentsCount;
  // Testing zero first makes a cluster with 0 of 0 nodes "stopped" rather than "running". With 1
  // of 1 servers and 1 of 3 agents, 2 of 4 run, which gives "partial".
  if (running == 0) return "stopped";
  return running == total ? "running" : "partial";
}

json ClusterRecord(const models::ClusterInfo& cluster) {
  // Created as an array so that a cluster without ports yields [] and not null.
  json ports = json::array();
  for (const auto& port : cluster.Ports) {
    ports.push_back({{"hostIP", port.HostIP},
                     {"hostPort", port.HostPort},
                     {"containerPort", port.ContainerPort},
                     {"protocol", port.Protocol}});
  }
  return json{
      {"name", cluster.Name},
      {"type", cluster.Type.String()},
      {"status", ClusterState(cluster)},
      {"servers", {{"running", cluster.ServersRunning}, {"total", cluster.ServersCount}}},
      {"agents", {{"running", cluster.AgentsRunning}, {"total", cluster.AgentsCount}}},
      {"created", models::IsZeroTime(cluster.CreatedAt) ? json(nullptr) : json(platform::clock::FormatRFC3339(cluster.CreatedAt))},
      {"apiPort", cluster.APIPort > 0 ? json(cluster.APIPort) : json(nullptr)},
      {"ports", ports},
      {"registry", cluster.Registry.empty() ? json(nullptr) : json(cluster.Registry)},
  };
}

namespace {

// Every format other than JSON ends up as YAML here, so callers must deal with Human and Name
// first.
std::string Render(const json& doc, OutputFormat format) {
  if (format == OutputFormat::JSON) return doc.dump(2) + "\n";
  return platform::yaml::JsonAsYaml(doc);
}

}  // namespace

std::string RenderClusterList(const std::vector<models::ClusterInfo>& clusters, OutputFormat format) {
  if (format == OutputFormat::Human) return "";
  if (format == OutputFormat::Name) {
    std::string names;
    for (const auto& cluster : clusters) names += Shown(cluster.Name) + "\n";
    return names;
  }
  // The empty YAML list is written out directly, without going through the converter.
  if (format == OutputFormat::YAML && clusters.empty()) return "[]\n";
  json list = json::array();
  for (const auto& cluster : clusters) list.push_back(ClusterRecord(cluster));
  return Render(list, format);
}

std::string RenderCluster(const models::ClusterInfo& cluster, OutputFormat format) {
  if (format == OutputFormat::Human) return "";
  if (format == OutputFormat::Name) return Shown(cluster.Name) + "\n";
  return Render(ClusterRecord(cluster), format);
}

}  // namespace tarnwick::cluster::ui
