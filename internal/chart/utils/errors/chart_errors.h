#pragma once
// Structured failures of the chart installation: which operation failed on
// which component and cluster, and whether retrying may help.
//
// The records are shared and mutable on purpose: WithCluster and
// WithRecovery change the record itself, so every Error handle that already
// points at it sees the change (layers add the cluster name after the fact).
// A RecordRef converts to platform::errors::Error implicitly, so a record can
// be returned wherever an error is.

#include <chrono>
#include <memory>
#include <string>

#include "internal/shared/errors/recoverable.h"
#include "platform/errors/errors.h"

namespace tarnwick::chart::utils::errors {

using Error = platform::errors::Error;
using Duration = std::chrono::nanoseconds;
using TimePoint = std::chrono::system_clock::time_point;

// A shared, mutable reference to an error record that is also an Error.
template <class T>
class RecordRef {
 public:
  RecordRef() = default;
  explicit RecordRef(std::shared_ptr<T> record) : record_(std::move(record)) {}

  T* operator->() const { return record_.get(); }
  T& operator*() const { return *record_; }
  T* get() const { return record_.get(); }
  explicit operator bool() const { return record_ != nullptr; }

  operator Error() const { return Error(std::shared_ptr<const platform::errors::ErrorObject>(record_)); }
  Error AsError() const { return *this; }

 private:
  std::shared_ptr<T> record_;
};

class ChartError;
class ValidationError;
RecordRef<ChartError> NewChartError(std::string operation, std::string component, Error cause);
RecordRef<ValidationError> NewValidationError(std::string field, std::string value, std::string constraint);

// Records are only made by the New... functions below, always owned by a
// shared pointer, so WithCluster and WrapAsChartError can hand out the same
// record again.
class ConstructionKey {
  ConstructionKey() = default;
  friend RecordRef<ChartError> NewChartError(std::string, std::string, Error);
  friend RecordRef<ValidationError> NewValidationError(std::string, std::string, std::string);
};

class ChartError final : public platform::errors::ErrorObject,
                         public shared::errors::RecoverableError,
                         public std::enable_shared_from_this<ChartError> {
 public:
  ChartError(ConstructionKey, std::string operation, std::string component, Error cause);

  std::string Operation;    // e.g. "installation", "clone", "waiting"
  std::string Component;    // e.g. "ArgoCD", "app-of-apps"
  std::string ClusterName;  // empty when not known
  Error Cause;              // may be empty
  TimePoint Timestamp;      // when the record was made
  bool Recoverable = false;
  Duration RetryAfter{0};   // zero when not recoverable

  // "chart <op> failed for <component>[ on cluster <name>]: <cause>"
  std::string Message() const override;
  Error Unwrap() const override { return Cause; }
  Duration GetRetryAfter() const override { return RetryAfter; }
  bool IsRecoverable() const override { return Recoverable; }

  // Set the cluster name / mark recoverable on this record and return it.
  RecordRef<ChartError> WithCluster(std::string clusterName);
  RecordRef<ChartError> WithRecovery(Duration retryAfter);
};

// The chart installation's own validation failure (distinct from the shared
// one the central handler prints specially). It carries a ChartError with
// operation "validation" and component "configuration"; recovery questions,
// the cause and WithCluster/WithRecovery all act on that record.
class ValidationError final : public platform::errors::ErrorObject,
                              public shared::errors::RecoverableError,
                              public std::enable_shared_from_this<ValidationError> {
 public:
  ValidationError(ConstructionKey, RecordRef<ChartError> chart, std::string field, std::string value,
                  std::string constraint);

  std::string Field;
  std::string Value;
  std::string Constraint;

  const RecordRef<ChartError>& Chart() const { return chart_; }

  // "validation failed for field '<field>': <constraint> (value: '<value>')",
  // or "validation failed: <cause>" when Field is empty.
  std::string Message() const override;
  Error Unwrap() const override { return chart_->Cause; }
  Duration GetRetryAfter() const override { return chart_->GetRetryAfter(); }
  bool IsRecoverable() const override { return chart_->IsRecoverable(); }

  RecordRef<ValidationError> WithCluster(std::string clusterName);
  RecordRef<ValidationError> WithRecovery(Duration retryAfter);

 private:
  RecordRef<ChartError> chart_;
};

// A record stamped now, not recoverable, no cluster.
RecordRef<ChartError> NewChartError(std::string operation, std::string component, Error cause);
// The same, recoverable after retryAfter.
RecordRef<ChartError> NewRecoverableChartError(std::string operation, std::string component, Error cause,
                                               Duration retryAfter);
// err itself when its outer value is a ChartError (keeping its own operation,
// component and recoverability); otherwise a new record around err.
RecordRef<ChartError> WrapAsChartError(std::string operation, std::string component, const Error& err);
// A validation failure whose cause reads "constraint violation: <constraint>".
RecordRef<ValidationError> NewValidationError(std::string field, std::string value, std::string constraint);

// Fixed errors compared by identity (platform::errors::Is).
extern const Error ErrChartNotFound;          // "chart not found"
extern const Error ErrChartAlreadyInstalled;  // "chart already installed"
extern const Error ErrInvalidConfiguration;   // "invalid configuration"
extern const Error ErrClusterNotReady;        // "cluster not ready"
extern const Error ErrHelmNotAvailable;       // "helm not available"
extern const Error ErrKubectlNotAvailable;    // "kubectl not available"
extern const Error ErrInsufficientResources;  // "insufficient cluster resources"
extern const Error ErrNetworkTimeout;         // "network timeout"
extern const Error ErrAuthenticationFailed;   // "authentication failed"
extern const Error ErrPermissionDenied;       // "permission denied"

}  // namespace tarnwick::chart::utils::errors
