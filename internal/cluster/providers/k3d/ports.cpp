#include "internal/cluster/providers/k3d/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/errors/format.h"
#include "platform/sys/fd.h"
#include "platform/sys/fs.h"

namespace tarnwick::cluster::providers::k3d {

namespace {

using platform::sys::Fd;

// SO_REUSEADDR as the programs that will later bind the port set it, so a
// port that merely has connections in TIME_WAIT counts as free while any
// listening socket still blocks the bind.
void ReuseAddress(int fd) {
  int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
}

// The outcome of trying to bind one wildcard address.
enum class BindResult { Free, InUse, Refused };

BindResult TryBind(int fd, const sockaddr* addr, socklen_t len) {
  if (::bind(fd, addr, len) != 0) {
    if (errno == EACCES || errno == EPERM) return BindResult::Refused;
    return BindResult::InUse;
  }
  return ::listen(fd, 1) == 0 ? BindResult::Free : BindResult::InUse;
}

// Whether the kernel's socket tables show a TCP listener on port (any local
// address, IPv4 or IPv6). Tables that cannot be read show nothing.
bool ListenerInKernelTables(int port) {
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::string text;
    if (platform::sys::ReadFile(table, text)) continue;
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // the heading
    while (std::getline(lines, line)) {
      // "  sl  local_address rem_address   st ..." with addresses "HEXIP:HEXPORT".
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      if (!(fields >> slot >> local >> remote >> state)) continue;
      const auto colon = local.rfind(':');
      if (colon == std::string::npos || state != "0A") continue;  // 0A: LISTEN
      if (std::strtol(local.c_str() + colon + 1, nullptr, 16) == port) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<PortSlot> defaultPortSlots() { return {{6550, 6551}, {80, 8080}, {443, 8443}}; }

bool isPortAvailable(int port) {
  if (port < 1 || port > 65535) return false;

  Fd v4(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!v4.valid()) return false;
  ReuseAddress(v4.get());
  sockaddr_in addr4{};
  addr4.sin_family = AF_INET;
  addr4.sin_port = htons(static_cast<uint16_t>(port));
  addr4.sin_addr.s_addr = htonl(INADDR_ANY);
  switch (TryBind(v4.get(), reinterpret_cast<sockaddr*>(&addr4), sizeof addr4)) {
    case BindResult::InUse: return false;
    // Without the right to bind low ports we cannot test them ourselves, yet
    // Docker publishes them for us: the port is free unless the kernel shows
    // a listener on it.
    case BindResult::Refused: return !ListenerInKernelTables(port);
    case BindResult::Free: break;
  }

  // The IPv6 wildcard too (IPv6 only, so it does not collide with the IPv4
  // listener held above). A machine without IPv6 has nothing to collide with.
  Fd v6(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!v6.valid()) return true;
  int on = 1;
  ::setsockopt(v6.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  ReuseAddress(v6.get());
  sockaddr_in6 addr6{};
  addr6.sin6_family = AF_INET6;
  addr6.sin6_port = htons(static_cast<uint16_t>(port));
  addr6.sin6_addr = in6addr_any;
  if (::bind(v6.get(), reinterpret_cast<sockaddr*>(&addr6), sizeof addr6) != 0) {
    if (errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT) return true;
    if (errno == EACCES || errno == EPERM) return !ListenerInKernelTables(port);
    return false;
  }
  return ::listen(v6.get(), 1) == 0;
}

bool isPortInUse(int port, const std::set<int>& usedPorts, const std::function<bool(int)>& available) {
  if (!available(port)) return true;
  return usedPorts.contains(port);
}

std::expected<std::vector<int>, platform::errors::Error> choosePorts(int count, const std::vector<PortSlot>& slots,
                                                                     std::set<int> usedPorts,
                                                                     const std::function<bool(int)>& available) {
  std::vector<int> ports;
  for (size_t index = 0; index < slots.size() && static_cast<int>(ports.size()) < count; ++index) {
    const PortSlot& slot = slots[index];
    auto free = [&](int port) { return !isPortInUse(port, usedPorts, available); };
    int chosen = 0;
    if (free(slot.Preferred)) {
      chosen = slot.Preferred;
    } else if (free(slot.Alternative)) {
      chosen = slot.Alternative;
    } else {
      for (int port = slot.Alternative + 1; port < slot.Alternative + portSearchStep; ++port) {
        if (free(port)) {
          chosen = port;
          break;
        }
      }
    }
    if (chosen == 0) {
      return std::unexpected(platform::errors::Errorf("could not find available port for index %d", index));
    }
    ports.push_back(chosen);
    // The listener test cannot see a port picked a moment ago for another
    // slot (nothing listens on it yet); the scan ranges of the load-balancer
    // slots overlap, so claim it here.
    usedPorts.insert(chosen);
  }
  if (static_cast<int>(ports.size()) < count) {
    return std::unexpected(platform::errors::Errorf("could not find %d available ports", count));
  }
  return ports;
}

}  // namespace tarnwick::cluster::providers::k3d
