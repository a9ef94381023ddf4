#pragma once
// Fixed file and directory locations of the chart installation.

#include <functional>
#include <string>

namespace tarnwick::chart::utils::config {

struct CertificateFiles {
  std::string CertFile;  // <certificate directory>/localhost.pem
  std::string KeyFile;   // <certificate directory>/localhost-key.pem
};

class PathResolver {
 public:
  // Uses the process's home and working directories.
  PathResolver();
  // Uses the given lookups instead (an empty result means "unknown").
  PathResolver(std::function<std::string()> homeDir, std::function<std::string()> workingDir);

  // <home>/.config/tarnwick/certs, created (0755, with parents) when missing;
  // a failure to create it is ignored here and surfaces when certificates are
  // written. Without a home directory: <working dir>/internal/chart/prerequisites/certs
  // (not created); without either: "".
  std::string GetCertificateDirectory() const;
  CertificateFiles GetCertificateFiles() const;
  // "./helm-values.yaml"
  std::string GetHelmValuesFile() const;
  // "cli/internal/chart/manifests"
  std::string GetManifestsDirectory() const;
  // "cli/internal/chart/manifests/argocd-values.yaml"
  std::string GetArgocdValuesFile() const;

 private:
  std::function<std::string()> homeDir_;
  std::function<std::string()> workingDir_;
};

}  // namespace tarnwick::chart::utils::config
