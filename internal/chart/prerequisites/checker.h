#pragma once
// What a chart installation needs on this machine, in a fixed order: Git,
// Helm, enough memory, and mkcert for the local certificates.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/chart/prerequisites/host.h"

namespace tarnwick::chart::prerequisites {

inline constexpr const char* GitWindowsDownloadPage = "https://git-scm.com/download/win";
inline constexpr const char* MkcertProjectPage = "https://github.com/FiloSottile/mkcert";

struct Requirement {
  std::string Name;     // "Git", "Helm", "Memory" or "Certificates"
  std::string Command;  // "git", "helm", "memory" or "certificates"
  std::function<bool(const Context& ctx)> IsInstalled;
  std::function<std::string()> InstallHelp;  // "<Tool>: <instructions>" (Git's spans several lines)
};

// "git" is on the search path.
class GitChecker {
 public:
  explicit GitChecker(Host host) : host_(std::move(host)) {}
  bool IsInstalled() const { return commandExists(host_, "git"); }

 private:
  Host host_;
};

// The multi-line Git help text (macOS, Ubuntu, CentOS and Windows lines).
std::string GitInstallHelp();
// One line for the instructions table: how to install Git on platform.
std::string GitInstallLine(Platform platform);
// "Certificates: Please install mkcert manually from <page> and run 'mkcert
// localhost 127.0.0.1'"
std::string CertificatesInstallHelp();

class PrerequisiteChecker {
 public:
  explicit PrerequisiteChecker(Host host);

  // Runs every check in order: true when all pass, and the names of the
  // requirements that did not, in order.
  std::pair<bool, std::vector<std::string>> CheckAll(const Context& ctx) const;

  const std::vector<Requirement>& Requirements() const { return requirements_; }
  const Host& GetHost() const { return host_; }

 private:
  Host host_;
  std::vector<Requirement> requirements_;
};

std::shared_ptr<PrerequisiteChecker> NewPrerequisiteChecker(Host host);

}  // namespace tarnwick::chart::prerequisites
