#pragma once
// Choosing host ports for a new cluster: each slot has a preferred port, an
// alternative, and a scan range above the alternative. A port is taken when
// some program listens on it or an existing cluster has claimed it.

#include <expected>
#include <functional>
#include <set>
#include <vector>

#include "platform/errors/errors.h"

namespace tarnwick::cluster::providers::k3d {

// How far above a slot's alternative port the scan may go: it tries
// alternative+1 up to, but not including, alternative+portSearchStep.
inline constexpr int portSearchStep = 1000;

struct PortSlot {
  int Preferred = 0;
  int Alternative = 0;
};

// Slot 0: the Kubernetes API (6550, 6551); slot 1: the load balancer's port 80
// (80, 8080); slot 2: its port 443 (443, 8443).
std::vector<PortSlot> defaultPortSlots();

// True when a TCP listener can be opened on port on every local address
// (0.0.0.0, and [::] where the machine has IPv6); the listener is closed again
// at once. Ports outside 1..65535 are never available. A bind refused for
// want of privileges (ports below 1024 for a user who is not root) proves
// nothing, since Docker publishes those ports for us: such a port is free
// unless the kernel's socket tables show a listener on it.
bool isPortAvailable(int port);

// The negation of "a listener can be opened and nobody claimed it". The
// listener test is made first.
bool isPortInUse(int port, const std::set<int>& usedPorts, const std::function<bool(int)>& available);

// Picks one port per slot, for the first count slots, in slot order: the
// preferred port if free, else the alternative, else the first free port of
// the scan range. A port picked for an earlier slot is not picked again.
// Fails with "could not find available port for index N" when a scan range is
// exhausted, and "could not find N available ports" when count exceeds the
// number of slots.
std::expected<std::vector<int>, platform::errors::Error> choosePorts(int count, const std::vector<PortSlot>& slots,
                                                                     std::set<int> usedPorts,
                                                                     const std::function<bool(int)>& available);

}  // namespace tarnwick::cluster::providers::k3d
