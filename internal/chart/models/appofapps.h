#pragma once
// Where the app-of-apps chart comes from and how Helm installs it.

#include <memory>
#include <string>

namespace tarnwick::chart::models {

struct AppOfAppsConfig {
  std::string GitHubRepo{};    // repository address of the chart
  std::string GitHubBranch{};  // branch to clone
  std::string ChartPath{};     // chart directory inside the repository
  std::string CertDir{};       // certificate directory
  std::string ValuesFile{};    // Helm values file handed to the chart
  std::string Namespace{};     // release namespace
  std::string Timeout{};       // Helm duration text

  // A Git chart locator: "git+<repo without one trailing .git>@<ChartPath>?ref=<GitHubBranch>".
  std::string GetGitURL() const;
};

// A record with the defaults: the default OSS repository, branch "main",
// chart "manifests/app-of-apps", namespace "argocd", time-out "60m".
// Installation steps share one record, so it is handed out by reference.
std::shared_ptr<AppOfAppsConfig> NewAppOfAppsConfig();

}  // namespace tarnwick::chart::models
