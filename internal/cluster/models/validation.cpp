/*
 * Checks names, versions and flags from the command line before they are used, and reports a
 * refusal as an Error value that tests true. The create check builds on the type check, while the
 * version check splits its text with IsRelease and IsNumber and is the one function here that
 * hands back a changed value. The functions keep no state and can be called in any order.
 */
#include "internal/cluster/models/validation.h"

#include <string>

#include "platform/text/strings.h"
#include "platform/errors/format.h"

namespace tarnwick::cluster::models {

using platform::errors::Error;
using platform::errors::Errorf;

namespace {

// The error text in ValidateClusterName spells out 63 as well, so the two must change together.
constexpr size_t kMaxNameLength = 63;

}  // namespace

// Trimming affects only the check: " demo " passes as "demo", but the caller still holds the
// untrimmed text and must trim it before use.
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
  // front() and back() need a non-empty name, which the checks above guarantee.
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

namespace {

// Digits only, at least one, no leading zero unless the number is 0.
bool IsNumber(std::string_view text) {
  // The length limit also keeps the digits within what an int can hold.
  if (text.empty() || text.size() > 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return text.size() == 1 || text.front() != '0';
}

// "1.30.4": three numbers separated by dots.
bool IsRelease(std::string_view text) {
  for (int part = 0; part < 3; ++part) {
    const size_t dot = part < 2 ? text.find('.') : text.size();
    if (dot == std::string_view::npos || !IsNumber(text.substr(0, dot))) return false;
    text.remove_prefix(part < 2 ? dot + 1 : dot);
  }
  return text.empty();
}

}  // namespace

std::expected<std::string, Error> NormalizeK8sVersion(std::string_view version) {
  if (version.empty()) return std::string();
  if (version.starts_with('v')) {
    std::string_view rest = version.substr(1);
    const size_t suffix = rest.find("-k3s");
    if (suffix == std::string_view::npos && IsRelease(rest)) return std::string(version) + "-k3s1";
    // In "v1.30.4-k3s2" the suffix is found at 6 in rest, so the release is "1.30.4" and the
    // number starts at 6 + 4 = 10, giving "2". A bare "-k3s" leaves an empty number and is
    // refused.
    if (suffix != std::string_view::npos && IsRelease(rest.substr(0, suffix)) && IsNumber(rest.substr(suffix + 4))) {
      return std::string(version);
    }
  }
  return std::unexpected(Errorf(
      "invalid Kubernetes version %q: use vMAJOR.MINOR.PATCH (for example v1.30.4) or a k3s tag (v1.30.4-k3s1)",
      std::string(version)));
}

Error ValidateCreateFlags(const CreateFlags& flags) {
  // The type is checked first, so its message wins when the node count is wrong too.
  if (Error err = ValidateClusterType(flags.ClusterType)) return err;
  if (flags.NodeCount <= 0) return Errorf("node count must be at least 1: %d", flags.NodeCount);
  return {};
}

Error ValidateStatusFlags(const StatusFlags&) { return {}; }

Error ValidateCleanupFlags(const CleanupFlags&) { return {}; }

}  // namespace tarnwick::cluster::models
