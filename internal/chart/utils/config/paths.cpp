/*
 * Works out where certificates, Helm values and manifests live. The certificate directory depends
 * on two injected lookups, home first and working directory second, while the other locations are
 * fixed relative paths.
 */
#include "internal/chart/utils/config/paths.h"

#include "platform/sys/fs.h"

namespace tarnwick::chart::utils::config {

namespace sys = platform::sys;

PathResolver::PathResolver() : PathResolver(sys::HomeDir, sys::WorkingDir) {}

PathResolver::PathResolver(std::function<std::string()> homeDir, std::function<std::string()> workingDir)
    : homeDir_(std::move(homeDir)), workingDir_(std::move(workingDir)) {}

std::string PathResolver::GetCertificateDirectory() const {
  // The lookup runs on each call, so a changed home directory is picked up the next time.
  if (std::string home = homeDir_(); !home.empty()) {
    std::string dir = sys::JoinPath(sys::JoinPath(sys::JoinPath(home, ".config"), "tarnwick"), "certs");
    (void)sys::MakeDirs(dir, 0755);
    return dir;
  }
  if (std::string wd = workingDir_(); !wd.empty()) {
    return sys::JoinPath(sys::JoinPath(sys::JoinPath(sys::JoinPath(wd, "internal"), "chart"), "prerequisites"), "certs");
  }
  return "";
}

CertificateFiles PathResolver::GetCertificateFiles() const {
  // Asking for the file names can therefore create the directory; whether the two files exist is
  // not checked.
  std::string dir = GetCertificateDirectory();
  return CertificateFiles{.CertFile = sys::JoinPath(dir, "localhost.pem"),
                          .KeyFile = sys::JoinPath(dir, "localhost-key.pem")};
}

// Relative to the process's own working directory: a replaced workingDir_ lookup does not move it.
std::string PathResolver::GetHelmValuesFile() const { return "./helm-values.yaml"; }

std::string PathResolver::GetManifestsDirectory() const { return "cli/internal/chart/manifests"; }

std::string PathResolver::GetArgocdValuesFile() const {
  return sys::JoinPath(GetManifestsDirectory(), "argocd-values.yaml");
}

}  // namespace tarnwick::chart::utils::config
