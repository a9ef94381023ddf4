#pragma once
// k3d as a cluster prerequisite.

#include "internal/cluster/prerequisites/host.h"

namespace tarnwick::cluster::prerequisites {

// True when `k3d version` exits with status 0.
bool isK3dInstalled(const Host& host);

class K3dInstaller {
 public:
  explicit K3dInstaller(Host host) : host_(std::move(host)) {}
  bool IsInstalled() const;
  // Automatic installation is not offered: always "automatic k3d
  // installation on <platform> not supported. Please install from <page>".
  Error Install() const;

 private:
  Host host_;
};

}  // namespace tarnwick::cluster::prerequisites
