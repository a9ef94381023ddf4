/*
 * Builds and words the error records of the chart installation. A ChartError holds the operation,
 * component, cause and retry data; a ValidationError wraps one and forwards cluster and recovery
 * changes to it. The New functions are the way in, since they put each record under a shared
 * pointer, which the With methods need in order to return the same record.
 */
#include "internal/chart/utils/errors/chart_errors.h"

#include "platform/errors/format.h"

namespace tarnwick::chart::utils::errors {

using platform::errors::Sprintf;

ChartError::ChartError(ConstructionKey, std::string operation, std::string component, Error cause)
    : Operation(std::move(operation)),
      Component(std::move(component)),
      Cause(std::move(cause)),
      Timestamp(std::chrono::system_clock::now()) {}

std::string ChartError::Message() const {
  // For "installation", "ArgoCD", cluster "dev" and cause "network timeout" this gives "chart
  // installation failed for ArgoCD on cluster dev: network timeout".
  if (!ClusterName.empty()) {
    return Sprintf("chart %s failed for %s on cluster %s: %v", Operation, Component, ClusterName, Cause);
  }
  return Sprintf("chart %s failed for %s: %v", Operation, Component, Cause);
}

RecordRef<ChartError> ChartError::WithCluster(std::string clusterName) {
  ClusterName = std::move(clusterName);
  // Joins the existing ownership; a new shared pointer made from this would delete the record
  // twice.
  return RecordRef<ChartError>(shared_from_this());
}

RecordRef<ChartError> ChartError::WithRecovery(Duration retryAfter) {
  // The flag is stored apart from the delay, so a retryAfter of zero still marks the record
  // recoverable.
  Recoverable = true;
  RetryAfter = retryAfter;
  return RecordRef<ChartError>(shared_from_this());
}

ValidationError::ValidationError(ConstructionKey, RecordRef<ChartError> chart, std::string field,
                                 std::string value, std::string constraint)
    : Field(std::move(field)), Value(std::move(value)), Constraint(std::move(constraint)), chart_(std::move(chart)) {}

std::string ValidationError::Message() const {
  if (!Field.empty()) {
    return Sprintf("validation failed for field '%s': %s (value: '%s')", Field, Constraint, Value);
  }
  // With no field and the constraint "must be set", this reads "validation failed: constraint
  // violation: must be set".
  return Sprintf("validation failed: %v", chart_->Cause);
}

RecordRef<ValidationError> ValidationError::WithCluster(std::string clusterName) {
  // The name is kept on the inner record, so it is reached through Chart().
  chart_->WithCluster(std::move(clusterName));
  return RecordRef<ValidationError>(shared_from_this());
}

RecordRef<ValidationError> ValidationError::WithRecovery(Duration retryAfter) {
  chart_->WithRecovery(retryAfter);
  return RecordRef<ValidationError>(shared_from_this());
}

RecordRef<ChartError> NewChartError(std::string operation, std::string component, Error cause) {
  return RecordRef<ChartError>(std::make_shared<ChartError>(ConstructionKey(), std::move(operation), std::move(component), std::move(cause)));
}

RecordRef<ChartError> NewRecoverableChartError(std::string operation, std::string component, Error cause,
                                               Duration retryAfter) {
  // WithRecovery returns a second reference to the same record, which keeps it alive once the
  // temporary one is gone.
  return NewChartError(std::move(operation), std::move(component), std::move(cause))->WithRecovery(retryAfter);
}

RecordRef<ChartError> WrapAsChartError(std::string operation, std::string component, const Error& err) {
  // On a match the operation and component arguments are dropped. A ValidationError is not a
  // ChartError by type, so it gets a new record around it.
  if (const ChartError* existing = err.Get<ChartError>()) {
    // Every ChartError is created non-const by NewChartError and owned by a
    // shared pointer, so handing out a mutable reference to it is sound.
    return RecordRef<ChartError>(const_cast<ChartError*>(existing)->shared_from_this());
  }
  return NewChartError(std::move(operation), std::move(component), err);
}

RecordRef<ValidationError> NewValidationError(std::string field, std::string value, std::string constraint) {
  // The text has to be formatted while constraint is still intact, because it is moved into the
  // record below.
  auto cause = platform::errors::New(Sprintf("constraint violation: %s", constraint));
  auto chart = NewChartError("validation", "configuration", cause);
  return RecordRef<ValidationError>(
      std::make_shared<ValidationError>(ConstructionKey(), std::move(chart), std::move(field), std::move(value), std::move(constraint)));
}

// Matching goes by identity, so a fresh error with the same text does not count as this one. These
// objects are set up during static initialization, so initializers in other source files cannot
// rely on them being ready.
const Error ErrChartNotFound = platform::errors::New("chart not found");
const Error ErrChartAlreadyInstalled = platform::errors::New("chart already installed");
const Error ErrInvalidConfiguration = platform::errors::New("invalid configuration");
const Error ErrClusterNotReady = platform::errors::New("cluster not ready");
const Error ErrHelmNotAvailable = platform::errors::New("helm not available");
const Error ErrKubectlNotAvailable = platform::errors::New("kubectl not available");
const Error ErrInsufficientResources = platform::errors::New("insufficient cluster resources");
const Error ErrNetworkTimeout = platform::errors::New("network timeout");
const Error ErrAuthenticationFailed = platform::errors::New("authentication failed");
const Error ErrPermissionDenied = platform::errors::New("permission denied");

}  // namespace tarnwick::chart::utils::errors
