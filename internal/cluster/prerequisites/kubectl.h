#pragma once
// kubectl as a cluster prerequisite.

#include "internal/cluster/prerequisites/host.h"

namespace tarnwick::cluster::prerequisites {

// True when `kubectl version --client` exits with status 0.
bool isKubectlInstalled(const Host& host);

class KubectlInstaller {
 public:
  explicit KubectlInstaller(Host host) : host_(std::move(host)) {}
  bool IsInstalled() const;
  // Automatic installation is not offered: always "automatic kubectl
  // installation on <platform> not supported. Please install from <page>".
  Error Install() const;

 private:
  Host host_;
};

}  // namespace tarnwick::cluster::prerequisites
