/*
 * Maps a deployment mode to its repository and reads the mode switches and branches from a parsed
 * values tree.
 */
#include "internal/chart/utils/config/models.h"

#include "internal/chart/utils/config/settings.h"
#include "platform/yaml/path.h"

namespace tarnwick::chart::utils::config {

std::string GetRepositoryURL(std::string_view mode) {
  // The match is exact: "SaaS-Shared" or an empty mode gets the OSS repository.
  if (mode == "saas-shared") return std::string(DefaultSaaSSharedRepositoryURL);
  return std::string(DefaultOSSRepositoryURL);
}

HelmValues ReadHelmValues(const platform::yaml::Node& values) {
  namespace yaml = platform::yaml;
  // An empty branch stands for "not named", which callers rely on to keep their own.
  return HelmValues{
      .OSSEnabled = yaml::GetBool(values, {"deployment", "oss", "enabled"}, false),
      .OSSBranch = yaml::GetString(values, {"deployment", "oss", "repository", "branch"}, ""),
      .SaaSEnabled = yaml::GetBool(values, {"deployment", "saas", "enabled"}, false),
      .SaaSBranch = yaml::GetString(values, {"deployment", "saas", "repository", "branch"}, ""),
  };
}

}  // namespace tarnwick::chart::utils::config
