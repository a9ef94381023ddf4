#include "internal/cluster/prerequisites/checker.h"

#include <future>

#include "internal/cluster/prerequisites/docker.h"
#include "internal/cluster/prerequisites/k3d.h"
#include "internal/cluster/prerequisites/kubectl.h"

namespace tarnwick::cluster::prerequisites {

PrerequisiteChecker::PrerequisiteChecker(Host host) : host_(std::move(host)) {
  // The lambdas hold their own copy of the host, so a Requirement stays
  // usable on its own.
  const Host& h = host_;
  requirements = {
      Requirement{
          .Name = "Docker",
          .Command = "docker",
          .IsInstalled = [h] { return IsDockerRunning(h); },
          .InstallHelp = [h] { return dockerInstallHelp(h); },
      },
      Requirement{
          .Name = "kubectl",
          .Command = "kubectl",
          .IsInstalled = [h] { return isKubectlInstalled(h); },
          .InstallHelp = [p = h.platform] { return kubectlInstallText(p); },
      },
      Requirement{
          .Name = "k3d",
          .Command = "k3d",
          .IsInstalled = [h] { return isK3dInstalled(h); },
          .InstallHelp = [p = h.platform] { return k3dInstallText(p); },
      },
  };
}

std::pair<bool, std::vector<std::string>> PrerequisiteChecker::CheckAll() const {
  // The probes are independent and each waits on a tool: run them side by
  // side, so the check costs the slowest probe rather than their sum. All but
  // the first start on threads of their own; the first (the quick Docker
  // probe) runs on this thread meanwhile. The answers are read back in the
  // fixed order.
  if (requirements.empty()) return {true, {}};
  std::vector<std::future<bool>> probes;
  probes.reserve(requirements.size() - 1);
  for (size_t i = 1; i < requirements.size(); ++i) {
    probes.push_back(std::async(std::launch::async, requirements[i].IsInstalled));
  }
  std::vector<bool> installed;
  installed.reserve(requirements.size());
  installed.push_back(requirements[0].IsInstalled());
  for (auto& probe : probes) installed.push_back(probe.get());
  std::vector<std::string> missing;
  for (size_t i = 0; i < requirements.size(); ++i) {
    if (!installed[i]) missing.push_back(requirements[i].Name);
  }
  return {missing.empty(), missing};
}

std::shared_ptr<PrerequisiteChecker> NewPrerequisiteChecker(Host host) {
  return std::make_shared<PrerequisiteChecker>(std::move(host));
}

}  // namespace tarnwick::cluster::prerequisites
