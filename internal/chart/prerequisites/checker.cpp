/*
 * Builds the ordered list of chart requirements and runs it. Each entry pairs a probe with a
 * function that makes its help text, and both work on the Host the checker was constructed with.
 * CheckAll walks the list and gathers the names of the failed entries; the remaining functions
 * produce the help wording.
 */
#include "internal/chart/prerequisites/checker.h"

#include "internal/chart/prerequisites/helm.h"
#include "internal/chart/prerequisites/memory.h"

namespace tarnwick::chart::prerequisites {

std::string GitInstallHelp() {
  return std::string(
             "Git is required for cloning chart repositories.\n"
             "\n"
             "Installation instructions:\n"
             "  macOS:    brew install git\n"
             "  Ubuntu:   sudo apt-get install git\n"
             "  CentOS:   sudo yum install git\n"
             "  Windows:  Download from ") +
         GitWindowsDownloadPage +
         "\n"
         "\n"
         "After installation, verify with: git --version";
}

std::string GitInstallLine(Platform platform) {
  // Only macOS gets the Homebrew line; any other platform value falls through to the package
  // manager wording.
  if (platform == Platform::MacOS) return "Install via Homebrew 'brew install git', then verify with 'git --version'";
  return "Install via your package manager ('sudo apt-get install git' or 'sudo yum install git'), then verify with "
         "'git --version'";
}

std::string CertificatesInstallHelp() {
  return std::string("Certificates: Please install mkcert manually from ") + MkcertProjectPage +
         " and run 'mkcert localhost 127.0.0.1'";
}

PrerequisiteChecker::PrerequisiteChecker(Host host) : host_(std::move(host)) {
  // h is a reference, but the [h] captures below copy the Host itself. Each closure therefore owns
  // its callbacks and stays valid when the checker, or a copy of requirements_, moves elsewhere.
  const Host& h = host_;
  // This order is the order of the names CheckAll returns. The installer matches those names,
  // "Helm" with its exact spelling, so renaming an entry means changing the installer as well.
  requirements_ = {
      Requirement{.Name = "Git",
                  .Command = "git",
                  .IsInstalled = [h](const Context&) { return GitChecker(h).IsInstalled(); },
                  .InstallHelp = GitInstallHelp},
      Requirement{.Name = "Helm",
                  .Command = "helm",
                  .IsInstalled = [h](const Context& ctx) { return isHelmInstalled(ctx, h); },
                  .InstallHelp = [platform = h.platform] { return HelmInstaller(platform).InstallHelp(); }},
      Requirement{.Name = "Memory",
                  .Command = "memory",
                  .IsInstalled = [h](const Context&) { return MemoryChecker(h).GetMemoryInfo().Sufficient; },
                  .InstallHelp = [h] { return MemoryChecker(h).GetInstallHelp(); }},
      Requirement{.Name = "Certificates",
                  .Command = "certificates",
                  .IsInstalled = [h](const Context&) { return commandExists(h, "mkcert"); },
                  .InstallHelp = CertificatesInstallHelp},
  };
}

std::pair<bool, std::vector<std::string>> PrerequisiteChecker::CheckAll(const Context& ctx) const {
  std::vector<std::string> missing;
  for (const auto& requirement : requirements_) {
    // A failed probe does not end the loop, so one pass reports everything missing. With Git and
    // Memory failing the result is false and {"Git", "Memory"}.
    if (!requirement.IsInstalled(ctx)) missing.push_back(requirement.Name);
  }
  return {missing.empty(), missing};
}

std::shared_ptr<PrerequisiteChecker> NewPrerequisiteChecker(Host host) {
  return std::make_shared<PrerequisiteChecker>(std::move(host));
}

}  // namespace tarnwick::chart::prerequisites
