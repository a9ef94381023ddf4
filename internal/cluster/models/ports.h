#pragma once
// Published ports and node filters as k3d writes them on its command line:
// HOST:CONTAINER[/PROTOCOL][@NODEFILTER], where a node filter is
// "loadbalancer", "all", or "server" or "agent" with ":*" or node indexes
// (":0", ":0,2", ":0-2").

#include <expected>
#include <string>
#include <string_view>

#include "internal/cluster/models/types.h"
#include "platform/errors/errors.h"

namespace tarnwick::cluster::models {

// "8080:80", "5353:53/udp@agent:0": host and container ports 1-65535,
// protocol tcp, udp or sctp, node filter "loadbalancer" when none is given.
std::expected<PortMapping, platform::errors::Error> ParsePortMapping(std::string_view text);
// The mapping in the form ParsePortMapping reads ("8080:80@loadbalancer").
std::string FormatPortMapping(const PortMapping& mapping);
// True for a node filter k3d accepts in the forms above.
bool IsNodeFilter(std::string_view filter);
// A whole number 1-65535 written in decimal, or nothing.
std::expected<int, platform::errors::Error> ParsePortNumber(std::string_view text);

}  // namespace tarnwick::cluster::models
