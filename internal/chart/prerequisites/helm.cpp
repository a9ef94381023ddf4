/*
 * Probes Helm by finding and then running it, and words the installation hint for the platform.
 */
#include "internal/chart/prerequisites/helm.h"

namespace tarnwick::chart::prerequisites {

bool isHelmInstalled(const Context& ctx, const Host& host) {
  // Calling an empty std::function throws, so a host without run counts as not installed.
  if (!commandExists(host, "helm") || !host.run) return false;
  return !host.run(ctx, RunRequest{.program = "helm", .args = {"version"}}).second;
}

std::string HelmInstaller::InstallLine() const {
  std::string via = platform_ == Platform::MacOS ? "Homebrew 'brew install helm'" : "Snap 'sudo snap install helm --classic'";
  return std::string("Download from ") + HelmInstallPage + " or install via " + via;
}

}  // namespace tarnwick::chart::prerequisites
