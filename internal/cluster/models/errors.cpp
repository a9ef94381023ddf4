/*
 * Builds the message texts of the cluster error records and provides the functions that wrap each
 * record in an Error. Callers match words in these texts, so changing the wording can change how a
 * failure is handled.
 */
#include "internal/cluster/models/errors.h"

namespace tarnwick::cluster::models {

using platform::errors::FormatArgs;
using platform::errors::Make;
using platform::errors::Sprintf;

std::string ErrClusterNotFound::Message() const { return Sprintf("cluster '%s' not found", Name); }

std::string ErrProviderNotFound::Message() const {
  return Sprintf("no provider available for cluster type '%s'", ClusterType.String());
}

std::string ErrInvalidClusterConfig::Message() const {
  // Value is an Arg that may hold a number or a text; %v prints either, so a count of 0 reads
  // "NodeCount: 0 (...)".
  return FormatArgs("invalid cluster config - %s: %v (%s)", {Field, Value, Reason});
}

std::string ErrClusterOperation::Message() const {
  // The cause's text is included here, while Unwrap still hands out the cause itself.
  return Sprintf("cluster %s operation failed for '%s': %v", Operation, Cluster, Cause);
}

Error NewClusterNotFoundError(const std::string& name) { return Make<ErrClusterNotFound>(name); }

Error NewProviderNotFoundError(const ClusterType& clusterType) { return Make<ErrProviderNotFound>(clusterType); }

Error NewInvalidConfigError(const std::string& field, const platform::errors::Arg& value, const std::string& reason) {
  return Make<ErrInvalidClusterConfig>(field, value, reason);
}

Error NewClusterOperationError(const std::string& operation, const std::string& cluster, const Error& cause) {
  return Make<ErrClusterOperation>(operation, cluster, cause);
}

}  // namespace tarnwick::cluster::models
