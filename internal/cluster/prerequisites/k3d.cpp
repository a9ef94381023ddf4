/*
 * Answers whether k3d works by running its version command through the given host, and turns each
 * install request into an error naming that host's platform and the k3d install page.
 */
#include "internal/cluster/prerequisites/k3d.h"

#include "platform/errors/format.h"

namespace tarnwick::cluster::prerequisites {

bool isK3dInstalled(const Host& host) { return runsCleanly(host, "k3d", {"version"}); }

bool K3dInstaller::IsInstalled() const { return isK3dInstalled(host_); }

Error K3dInstaller::Install() const {
  return platform::errors::New(
      platform::errors::Sprintf("automatic k3d installation on %s not supported. Please install from %s",
                                PlatformName(host_.platform), InstallPagesFor(host_.platform).k3dInstallPage));
}

}  // namespace tarnwick::cluster::prerequisites
