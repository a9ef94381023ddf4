/*
 * Parses and prints port mappings of the form HOST:CONTAINER[/PROTOCOL][@NODEFILTER].
 * ParsePortMapping cuts the optional parts off the end first and then reads the two ports from
 * what is left. FormatPortMapping writes the same form back, and IsNodeFilter also serves the
 * cluster file's k3s arguments.
 */
#include "internal/cluster/models/ports.h"

#include "platform/errors/format.h"

namespace tarnwick::cluster::models {

using platform::errors::Error;
using platform::errors::Errorf;

namespace {

// Empty text is refused, which is what makes "-2" and "0-" fail as ranges.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "0", "0,2", "0-2", "1,3-4".
bool IsIndexList(std::string_view text) {
  if (text.empty()) return false;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    const size_t dash = item.find('-');
    // Without a dash the whole item must be digits; with one, both sides must be. "0-2-4" splits
    // at its first dash into "0" and "2-4", and the second part fails.
    if (dash == std::string_view::npos ? !AllDigits(item) : !AllDigits(item.substr(0, dash)) || !AllDigits(item.substr(dash + 1))) {
      return false;
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    // A trailing comma, as in "0,", leaves nothing to read; without this check the loop would end
    // and accept it.
    if (text.empty()) return false;
  }
  return true;
}

Error BadMapping(std::string_view text, const std::string& why) {
  return Errorf("invalid port mapping %q: %s (use HOST:CONTAINER[/PROTOCOL][@NODEFILTER], for example 8080:80@loadbalancer)",
                std::string(text), why);
}

}  // namespace

std::expected<int, Error> ParsePortNumber(std::string_view text) {
  // The length limit keeps the sum below at 99999 or less, so it cannot overflow before the range
  // check.
  if (!AllDigits(text) || text.size() > 5) return std::unexpected(Errorf("%q is not a port number (1-65535)", std::string(text)));
  int port = 0;
  for (char c : text) port = port * 10 + (c - '0');
  if (port < 1 || port > 65535) return std::unexpected(Errorf("%q is not a port number (1-65535)", std::string(text)));
  return port;
}

bool IsNodeFilter(std::string_view filter) {
  if (filter == "loadbalancer" || filter == "all") return true;
  for (std::string_view role : {"server", "agent"}) {
    if (!filter.starts_with(role)) continue;
    std::string_view rest = filter.substr(role.size());
    if (rest.empty()) return true;
    // Refuses words that merely begin with a role, such as "servers". For "server:0-1" the part
    // after the colon, "0-1", goes on to the index check.
    if (!rest.starts_with(':')) return false;
    rest.remove_prefix(1);
    return rest == "*" || IsIndexList(rest);
  }
  return false;
}

std::expected<PortMapping, Error> ParsePortMapping(std::string_view text) {
  PortMapping mapping;
  std::string_view rest = text;
  // The filter must come off first because it may hold a colon itself: in "8080:80@server:0" the
  // colon check below would otherwise find two.
  if (const size_t at = rest.find('@'); at != std::string_view::npos) {
    mapping.NodeFilter = std::string(rest.substr(at + 1));
    if (!IsNodeFilter(mapping.NodeFilter)) {
      return std::unexpected(BadMapping(text, Errorf("unknown node filter %q", mapping.NodeFilter).Message()));
    }
    rest = rest.substr(0, at);
  }
  if (const size_t slash = rest.find('/'); slash != std::string_view::npos) {
    mapping.Protocol = std::string(rest.substr(slash + 1));
    if (mapping.Protocol != "tcp" && mapping.Protocol != "udp" && mapping.Protocol != "sctp") {
      return std::unexpected(BadMapping(text, Errorf("unknown protocol %q", mapping.Protocol).Message()));
    }
    // tcp is stored as empty, so "8080:80/tcp" and "8080:80" give the same mapping.
    if (mapping.Protocol == "tcp") mapping.Protocol.clear();
    rest = rest.substr(0, slash);
  }
  const size_t colon = rest.find(':');
  // Exactly one colon is allowed, so a mapping with a host address in front is refused.
  if (colon == std::string_view::npos || rest.find(':', colon + 1) != std::string_view::npos) {
    return std::unexpected(BadMapping(text, "want a host port and a container port"));
  }
  auto host = ParsePortNumber(rest.substr(0, colon));
  if (!host) return std::unexpected(BadMapping(text, "host port " + host.error().Message()));
  auto container = ParsePortNumber(rest.substr(colon + 1));
  if (!container) return std::unexpected(BadMapping(text, "container port " + container.error().Message()));
  mapping.HostPort = *host;
  mapping.ContainerPort = *container;
  return mapping;
}

std::string FormatPortMapping(const PortMapping& mapping) {
  std::string text = std::to_string(mapping.HostPort) + ":" + std::to_string(mapping.ContainerPort);
  if (!mapping.Protocol.empty()) text += "/" + mapping.Protocol;
  return text + "@" + mapping.NodeFilter;
}

}  // namespace tarnwick::cluster::models
