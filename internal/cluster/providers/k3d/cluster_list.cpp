/*
 * Turns k3d's JSON cluster list into records, then derives a display summary or a set of occupied
 * host ports from them. Parsing runs top down from list to cluster to node, handing each reader
 * the path walked so far so that an error can name the exact spot. Readers throw on the first bad
 * field and parseClusterList converts that into a returned error, so callers get the complete list
 * or none of it. Port texts are kept as k3d wrote them and are judged only by the two later steps,
 * which skip what they cannot read.
 */
#include "internal/cluster/providers/k3d/cluster_list.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <tuple>

#include "platform/clock/rfc3339.h"
#include "platform/errors/format.h"

namespace tarnwick::cluster::providers::k3d {

namespace {

using nlohmann::json;
using platform::errors::Error;
using platform::errors::Sprintf;

// A field of the wrong kind. Thrown inside the reader only; parseClusterList
// turns it into an error value.
struct FieldError {
  std::string message;
};

// Signed and unsigned integers are separate kinds in the JSON library; both fall to the default
// and read as "integer", while 1.5 reads as "number".
std::string KindOf(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::object: return "object";
    case json::value_t::array: return "array";
    case json::value_t::string: return "string";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_float: return "number";
    default: return "integer";
  }
}

// Being noreturn, it lets callers use the value straight after their kind check without another
// branch.
[[noreturn]] void Mismatch(const std::string& path, std::string_view want, const json& got) {
  throw FieldError{Sprintf("%s: expected %s, got %s", path, std::string(want), KindOf(got))};
}

// The member key of object j, or nullptr when it is missing or null.
const json* Member(const json& j, const char* key) {
  // The pointer refers into the parsed document, so it is good only while that document lives;
  // parseClusterList holds it for the whole read.
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) return nullptr;
  return &*it;
}

void ReadString(const json& obj, const char* key, const std::string& path, std::string& out) {
  const json* v = Member(obj, key);
  // Leaving out untouched keeps the default from the record's declaration, which is how a missing
  // or null key becomes a zero value.
  if (!v) return;
  if (!v->is_string()) Mismatch(path + "." + key, "a string", *v);
  out = v->get<std::string>();
}

void ReadInt(const json& obj, const char* key, const std::string& path, int& out) {
  const json* v = Member(obj, key);
  if (!v) return;
  // This test accepts signed and unsigned integers but not floats, so 3.0 is refused. The unsigned
  // case has to be told apart below, because reading a huge unsigned value as int64_t would wrap
  // before it could be compared.
  if (!v->is_number_integer()) Mismatch(path + "." + key, "an integer", *v);
  // A count too large for the field is an error, never a wrapped value:
  // 18446744073709551615 must not become -1.
  const bool fits = v->is_number_unsigned() ? v->get<uint64_t>() <= static_cast<uint64_t>(INT32_MAX)
                                            : v->get<int64_t>() >= INT32_MIN && v->get<int64_t>() <= INT32_MAX;
  if (!fits) throw FieldError{path + "." + key + ": " + v->dump() + " does not fit a 32-bit integer"};
  // Every integer k3d reports here is a count of nodes.
  if (v->get<int64_t>() < 0) throw FieldError{path + "." + key + ": " + v->dump() + " is not a count"};
  out = static_cast<int>(v->get<int64_t>());
}

void CheckObject(const json& j, const std::string& path) {
  if (!j.is_object()) Mismatch(path, "an object", j);
}

k3dNode ReadNode(const json& j, const std::string& path) {
  CheckObject(j, path);
  k3dNode node;
  ReadString(j, "name", path, node.Name);
  ReadString(j, "role", path, node.Role);
  if (const json* created = Member(j, "created")) {
    if (!created->is_string()) Mismatch(path + ".created", "a time text", *created);
    const auto& text = created->get_ref<const std::string&>();
    // An empty time text counts as no time and leaves Created at zero, whereas a non-empty text
    // that does not parse rejects the whole list.
    if (!text.empty()) {
      auto parsed = platform::clock::ParseRFC3339(text);
      if (!parsed) throw FieldError{path + ".created: " + parsed.error()};
      node.Created = *parsed;
    }
  }
  if (const json* labels = Member(j, "runtimeLabels")) {
    CheckObject(*labels, path + ".runtimeLabels");
    for (const auto& [key, value] : labels->items()) {
      if (value.is_null()) continue;
      if (!value.is_string()) Mismatch(path + ".runtimeLabels." + key, "a string", value);
      node.RuntimeLabels[key] = value.get<std::string>();
    }
  }
  if (const json* ports = Member(j, "portMappings")) {
    CheckObject(*ports, path + ".portMappings");
    for (const auto& [key, list] : ports->items()) {
      std::string list_path = path + ".portMappings." + key;
      // The entry is created before the null check, so a port with no host mapping stays in the
      // map with an empty list; later loops over it simply do nothing.
      auto& mappings = node.PortMappings[key];
      if (list.is_null()) continue;
      if (!list.is_array()) Mismatch(list_path, "an array", list);
      for (size_t i = 0; i < list.size(); ++i) {
        // Paths grow with each level, giving for example
        // "[0].nodes[1].portMappings.6443/tcp[0].HostPort" for a bad host port.
        std::string item_path = Sprintf("%s[%d]", list_path, i);
        CheckObject(list[i], item_path);
        PortMapping mapping;
        ReadString(list[i], "HostIp", item_path, mapping.HostIP);
        ReadString(list[i], "HostPort", item_path, mapping.HostPort);
        mappings.push_back(std::move(mapping));
      }
    }
  }
  return node;
}

k3dClusterInfo ReadCluster(const json& j, const std::string& path) {
  CheckObject(j, path);
  k3dClusterInfo cluster;
  ReadString(j, "name", path, cluster.Name);
  ReadInt(j, "serversCount", path, cluster.ServersCount);
  ReadInt(j, "serversRunning", path, cluster.ServersRunning);
  ReadInt(j, "agentsCount", path, cluster.AgentsCount);
  ReadInt(j, "agentsRunning", path, cluster.AgentsRunning);
  ReadString(j, "image", path, cluster.Image);
  if (const json* nodes = Member(j, "nodes")) {
    if (!nodes->is_array()) Mismatch(path + ".nodes", "an array", *nodes);
    for (size_t i = 0; i < nodes->size(); ++i) {
      cluster.Nodes.push_back(ReadNode((*nodes)[i], Sprintf("%s.nodes[%d]", path, i)));
    }
  }
  return cluster;
}

// nlohmann's messages start with an internal id ("[json.exception.parse_error.101] ");
// users get the readable rest.
std::string ParserMessage(const std::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with("[json.exception.")) {
    // The cut is made only when the closing "] " is found; otherwise the message passes through
    // whole. The view points into the exception's own text, hence the copy on return.
    if (auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// A port number written in decimal digits, or nothing.
std::optional<int> DecimalPort(std::string_view text) {
  // Five digits hold every valid port, and the cap keeps the sum at 99999 or less, so it cannot
  // overflow. "00080" gives 80, while "0", "65536", "+80" and "80 " give nothing.
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace

std::expected<std::vector<k3dClusterInfo>, Error> parseClusterList(std::string_view text) {
  json doc;
  try {
    // Syntax errors surface here as the library's exceptions, separately from the field errors
    // caught below, since FieldError is not derived from a standard exception.
    doc = json::parse(text);
  } catch (const json::exception& e) {
    return std::unexpected(platform::errors::New(ParserMessage(e)));
  }
  std::vector<k3dClusterInfo> clusters;
  if (doc.is_null()) return clusters;  // "null" is an empty list, as k3d's own language reads it
  try {
    if (!doc.is_array()) Mismatch("cluster list", "an array", doc);
    // One unreadable cluster discards those already read, because the catch returns the error
    // instead of the partial vector.
    for (size_t i = 0; i < doc.size(); ++i) clusters.push_back(ReadCluster(doc[i], Sprintf("[%d]", i)));
  } catch (const FieldError& e) {
    return std::unexpected(platform::errors::New(e.message));
  }
  return clusters;
}

models::ClusterInfo toClusterInfo(const k3dClusterInfo& cluster) {
  models::ClusterInfo info;
  info.Name = cluster.Name;
  info.Type = models::ClusterTypeK3d;
  // Status counts servers only: one of three servers running gives "1/3", whatever the agents do.
  info.Status = Sprintf("%d/%d", cluster.ServersRunning, cluster.ServersCount);
  // Each count fits an int; their sum might not, so it saturates.
  info.NodeCount = static_cast<int>(std::min<int64_t>(
      static_cast<int64_t>(cluster.ServersCount) + cluster.AgentsCount, std::numeric_limits<int>::max()));
  info.ServersRunning = cluster.ServersRunning;
  info.ServersCount = cluster.ServersCount;
  info.AgentsRunning = cluster.AgentsRunning;
  info.AgentsCount = cluster.AgentsCount;
  for (const auto& node : cluster.Nodes) {
    // Nodes without a creation time are passed over, as a zero time would otherwise win as the
    // earliest. The zero test on info.CreatedAt lets the first dated server in.
    if (node.Role == "server" && !models::IsZeroTime(node.Created) &&
        (models::IsZeroTime(info.CreatedAt) || node.Created < info.CreatedAt)) {
      info.CreatedAt = node.Created;
    }
    // A registry k3d created with the cluster is one of its nodes; this
    // machine reaches it on the host port of its port 5000.
    if (node.Role == "registry" && info.Registry.empty()) {
      if (auto it = node.PortMappings.find("5000/tcp"); it != node.PortMappings.end()) {
        for (const auto& mapping : it->second) {
          if (auto port = DecimalPort(mapping.HostPort)) {
            info.Registry = Sprintf("localhost:%d", *port);
            // This leaves only the mapping loop; the empty check on info.Registry is what makes
            // later registry nodes yield to the first one with a readable port.
            break;
          }
        }
      }
    }
    if (node.Role != "server" && node.Role != "loadbalancer") continue;
    // The first readable label wins. One that is not a port leaves APIPort unset, so a later
    // server or load balancer can still supply it.
    if (auto it = node.RuntimeLabels.find("k3d.server.api.port"); it != node.RuntimeLabels.end() && !info.APIPort) {
      if (auto port = DecimalPort(it->second)) info.APIPort = *port;
    }
    // Only the load balancer publishes ports on the host in k3d's layout;
    // a server's own mappings are listed too when it has any.
    for (const auto& [containerPort, mappings] : node.PortMappings) {
      const auto slash = containerPort.find('/');
      // "6443/tcp" splits into 6443 and "tcp". Without a slash, substr receives npos and takes the
      // whole key, and the protocol defaults to tcp.
      auto inner = DecimalPort(std::string_view(containerPort).substr(0, slash));
      if (!inner) continue;
      const std::string protocol = slash == std::string::npos ? "tcp" : containerPort.substr(slash + 1);
      for (const auto& mapping : mappings) {
        auto host = DecimalPort(mapping.HostPort);
        // A mapping without a readable host port, such as an empty text, is dropped alone; its
        // siblings are still listed.
        if (!host) continue;
        info.Ports.push_back(models::PublishedPort{mapping.HostIP, *host, *inner, protocol});
      }
    }
  }
  // The map hands out container ports in text order, where "10000/tcp" precedes "80/tcp", and
  // nodes come in k3d's order; sorting by number, host port first, makes the listing independent
  // of both.
  std::sort(info.Ports.begin(), info.Ports.end(), [](const auto& a, const auto& b) {
    return std::tie(a.HostPort, a.ContainerPort, a.HostIP) < std::tie(b.HostPort, b.ContainerPort, b.HostIP);
  });
  return info;
}

std::set<int> usedPortsOf(const std::vector<k3dClusterInfo>& clusters) {
  std::set<int> used;
  for (const auto& cluster : clusters) {
    for (const auto& node : cluster.Nodes) {
      if (node.Role != "server" && node.Role != "loadbalancer") continue;
      // Each node's label counts here, not just the first as in toClusterInfo. The same port found
      // again as a published mapping collapses in the set.
      if (auto it = node.RuntimeLabels.find("k3d.server.api.port"); it != node.RuntimeLabels.end()) {
        if (auto port = DecimalPort(it->second)) used.insert(*port);
      }
      // The container port is not parsed, so a mapping claims its host port even under a key that
      // toClusterInfo would skip.
      for (const auto& [container_port, mappings] : node.PortMappings) {
        for (const auto& mapping : mappings) {
          if (auto port = DecimalPort(mapping.HostPort)) used.insert(*port);
        }
      }
    }
  }
  return used;
}

}  // namespace tarnwick::cluster::providers::k3d
