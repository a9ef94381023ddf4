#pragma once
// Checks on user-given cluster names and command flags. Each returns no error
// or a plain error whose words callers match ("cluster name", "node count
// must").

#include <expected>
#include <string>
#include <string_view>

#include "internal/cluster/models/flag_records.h"
#include "platform/errors/errors.h"

namespace tarnwick::cluster::models {

// A cluster name, after trimming surrounding white space, must be 1 to 63
// ASCII letters, digits and hyphens, starting and ending with a letter or
// digit. Anything else (blanks inside, underscores, dots, shell
// metacharacters, non-ASCII text) is refused with a message naming the
// trimmed name.
platform::errors::Error ValidateClusterName(std::string_view name);

// --type of cluster create: empty or "k3d", the one kind tarnwick creates.
// Anything else: "cannot create a cluster of type '<type>': tarnwick creates
// local k3d clusters; a managed cluster (GKE and the like) is used through
// its kube context: tarnwick chart install --context CONTEXT".
platform::errors::Error ValidateClusterType(const std::string& type);

// A Kubernetes version as the user gives it, made a k3s image tag:
// "v1.30.4" becomes "v1.30.4-k3s1" (k3s tags carry a -k3sN suffix), a full
// tag "v1.30.4-k3s2" stays as it is, an empty version stays empty (the
// provider's default). Anything else is an error naming the forms expected.
std::expected<std::string, platform::errors::Error> NormalizeK8sVersion(std::string_view version);

// Refuses a type ValidateClusterType refuses and a node count below 1.
platform::errors::Error ValidateCreateFlags(const CreateFlags& flags);

// Every combination of these flags is valid.
platform::errors::Error ValidateStatusFlags(const StatusFlags& flags);
platform::errors::Error ValidateCleanupFlags(const CleanupFlags& flags);

}  // namespace tarnwick::cluster::models
