#pragma once
// Which repository each deployment mode installs from, and the narrow view of
// the Helm values file that picks the branch.

#include <string>
#include <string_view>

#include "platform/yaml/node.h"

namespace tarnwick::chart::utils::config {

// The shared SaaS repository for "saas-shared"; the OSS repository for every
// other mode ("oss", "saas", anything else).
std::string GetRepositoryURL(std::string_view mode);

// The keys of the values file that decide the branch. Missing keys and keys
// of another type read as false / empty.
struct HelmValues {
  bool OSSEnabled = false;   // deployment.oss.enabled
  std::string OSSBranch;     // deployment.oss.repository.branch
  bool SaaSEnabled = false;  // deployment.saas.enabled
  std::string SaaSBranch;    // deployment.saas.repository.branch
};

HelmValues ReadHelmValues(const platform::yaml::Node& values);

}  // namespace tarnwick::chart::utils::config
