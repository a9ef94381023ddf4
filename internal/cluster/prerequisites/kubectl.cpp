/*
 * Probes kubectl through the given host and answers install requests with an error naming the
 * platform's kubectl page; `--client` limits the probe to the local binary, so no cluster need be
 * reachable.
 */
#include "internal/cluster/prerequisites/kubectl.h"

#include "platform/errors/format.h"

namespace tarnwick::cluster::prerequisites {

bool isKubectlInstalled(const Host& host) { return runsCleanly(host, "kubectl", {"version", "--client"}); }

bool KubectlInstaller::IsInstalled() const { return isKubectlInstalled(host_); }

Error KubectlInstaller::Install() const {
  return platform::errors::New(
      platform::errors::Sprintf("automatic kubectl installation on %s not supported. Please install from %s",
                                PlatformName(host_.platform), InstallPagesFor(host_.platform).kubectlPage));
}

}  // namespace tarnwick::cluster::prerequisites
