#pragma once
// The tools every cluster command needs: a running Docker, kubectl and k3d.
// PrerequisiteChecker runs their checks in a fixed order and names the ones
// that fail.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/cluster/prerequisites/host.h"

namespace tarnwick::cluster::prerequisites {

struct Requirement {
  std::string Name;     // "Docker", "kubectl" or "k3d"
  std::string Command;  // "docker", "kubectl" or "k3d"
  std::function<bool()> IsInstalled;
  // A one-line hint on how to get the tool (not shown by the check flow).
  std::function<std::string()> InstallHelp;
};

class PrerequisiteChecker {
 public:
  explicit PrerequisiteChecker(Host host);

  // Runs every check, side by side. True when none failed; the Names of
  // those that failed, in the fixed order.
  std::pair<bool, std::vector<std::string>> CheckAll() const;

  const std::vector<Requirement>& Requirements() const { return requirements; }
  const Host& GetHost() const { return host_; }

 private:
  Host host_;
  std::vector<Requirement> requirements;
};

// Docker (running), kubectl, k3d, checked on host.
std::shared_ptr<PrerequisiteChecker> NewPrerequisiteChecker(Host host);

}  // namespace tarnwick::cluster::prerequisites
