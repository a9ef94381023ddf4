#include "internal/cluster/models/validation.h"

#include <string>

#include "platform/text/strings.h"
#include "platform/errors/format.h"

namespace tarnwick::cluster::models {

using platform::errors::Error;
using platform::errors::Errorf;

namespace {

constexpr size_t kMaxNameLength = 63;

}  // namespace

Error ValidateClusterName(std::string_view raw) {
  const std::string name(platform::text::TrimSpace(raw));
  if (name.empty()) return Errorf("cluster name cannot be empty or contain only whitespace");
  if (name.size() > kMaxNameLength) {
    return Errorf("cluster name is too long: %d characters (max 63)", name.size());
  }
  if (name.size() == 1) {
    if (!platform::text::IsAsciiAlnum(name[0])) return Errorf("cluster name '%s' is invalid: must be an alphanumeric character", name);
    return {};
  }
  bool valid = platform::text::IsAsciiAlnum(name.front()) && platform::text::IsAsciiAlnum(name.back());
  for (char c : name) valid = valid && (platform::text::IsAsciiAlnum(c) || c == '-');
  if (!valid) {
    return Errorf(
        "cluster name '%s' is invalid: must contain only letters, numbers, and hyphens, and must start and end "
        "with an alphanumeric character",
        name);
  }
  return {};
}

Error ValidateClusterType(const std::string& type) {
  if (type.empty() || type == "k3d") return {};
  return Errorf("cannot create a cluster of type '%s': tarnwick creates local k3d clusters; a managed cluster (GKE "
                "and the like) is used through its kube context: tarnwick chart install --context CONTEXT",
                type);
}

Error ValidateCreateFlags(const CreateFlags& flags) {
  if (Error err = ValidateClusterType(flags.ClusterType)) return err;
  if (flags.NodeCount <= 0) return Errorf("node count must be at least 1: %d", flags.NodeCount);
  return {};
}

Error ValidateStatusFlags(const StatusFlags&) { return {}; }

Error ValidateCleanupFlags(const CleanupFlags&) { return {}; }

}  // namespace tarnwick::cluster::models
