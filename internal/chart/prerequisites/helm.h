#pragma once
// Helm as a chart prerequisite. It is never installed automatically: the
// user is sent to Helm's installation page.

#include <string>

#include "internal/chart/prerequisites/host.h"

namespace tarnwick::chart::prerequisites {

inline constexpr const char* HelmInstallPage = "https://helm.sh/docs/intro/install/";

// "helm" is on the search path and "helm version" succeeds.
bool isHelmInstalled(const Context& ctx, const Host& host);

class HelmInstaller {
 public:
  explicit HelmInstaller(Platform platform) : platform_(platform) {}
  // "Download from <page> or install via <the platform's package manager>"
  std::string InstallLine() const;
  // "Helm: " and the line above.
  std::string InstallHelp() const { return "Helm: " + InstallLine(); }

 private:
  Platform platform_;
};

}  // namespace tarnwick::chart::prerequisites
