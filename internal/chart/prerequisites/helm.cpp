#include "internal/chart/prerequisites/helm.h"

#include "platform/errors/format.h"

namespace tarnwick::chart::prerequisites {

bool isHelmInstalled(const Context& ctx, const Host& host) {
  if (!commandExists(host, "helm") || !host.run) return false;
  return !host.run(ctx, RunRequest{.program = "helm", .args = {"version"}}).second;
}

std::string HelmInstaller::InstallHelp() const {
  std::string via = platform_ == Platform::MacOS ? "Homebrew 'brew install helm'" : "Snap 'sudo snap install helm --classic'";
  return std::string("Helm: Download from ") + HelmInstallPage + " or install via " + via;
}

Error HelmInstaller::Install() const {
  return platform::errors::New(platform::errors::Sprintf("automatic Helm installation on %s not supported. Please install from %s",
                                                         cluster::prerequisites::PlatformName(platform_), HelmInstallPage));
}

}  // namespace tarnwick::chart::prerequisites
