/*
 * Supplies the default chart source settings and turns such a record into a Git chart locator.
 */
#include "internal/chart/models/appofapps.h"

#include "internal/chart/utils/config/settings.h"
#include "platform/errors/format.h"

namespace tarnwick::chart::models {

std::string AppOfAppsConfig::GetGitURL() const {
  std::string_view repo = GitHubRepo;
  // Only one suffix goes: example/repo.git becomes example/repo, while example/repo.git.git keeps
  // one .git. GitHubRepo itself stays unchanged.
  if (repo.ends_with(".git")) repo.remove_suffix(4);
  return platform::errors::Sprintf("git+%s@%s?ref=%s", repo, ChartPath, GitHubBranch);
}

std::shared_ptr<AppOfAppsConfig> NewAppOfAppsConfig() {
  return std::make_shared<AppOfAppsConfig>(AppOfAppsConfig{
      .GitHubRepo = std::string(utils::config::DefaultOSSRepositoryURL),
      .GitHubBranch = "main",
      .ChartPath = "manifests/app-of-apps",
      .CertDir = "",
      .ValuesFile = "",
      .Namespace = "argocd",
      .Timeout = "60m",
  });
}

}  // namespace tarnwick::chart::models
