#pragma once
// The four structured cluster errors. Each is an error object whose text is
// part of the contract: callers decide by words in it ("not found",
// "cluster create operation failed"). Callers may also test for the record
// type with Error::Get<T>() or platform::errors::As<T>().

#include <string>

#include "internal/cluster/models/types.h"
#include "platform/errors/errors.h"
#include "platform/errors/format.h"

namespace tarnwick::cluster::models {

using platform::errors::Error;

// "cluster '<name>' not found"
struct ErrClusterNotFound : platform::errors::ErrorObject {
  explicit ErrClusterNotFound(std::string name) : Name(std::move(name)) {}
  std::string Message() const override;

  std::string Name;
};

// "no provider available for cluster type '<type>'"
struct ErrProviderNotFound : platform::errors::ErrorObject {
  explicit ErrProviderNotFound(models::ClusterType type) : ClusterType(std::move(type)) {}
  std::string Message() const override;

  models::ClusterType ClusterType;
};

// "invalid cluster config - <field>: <value> (<reason>)". Value may be of any
// printable kind (a count prints as a number, a name as text).
struct ErrInvalidClusterConfig : platform::errors::ErrorObject {
  ErrInvalidClusterConfig(std::string field, platform::errors::Arg value, std::string reason)
      : Field(std::move(field)), Value(std::move(value)), Reason(std::move(reason)) {}
  std::string Message() const override;

  std::string Field;
  platform::errors::Arg Value;
  std::string Reason;
};

// "cluster <operation> operation failed for '<cluster>': <cause>". Unwraps to
// the cause.
struct ErrClusterOperation : platform::errors::ErrorObject {
  ErrClusterOperation(std::string operation, std::string cluster, Error cause)
      : Operation(std::move(operation)), Cluster(std::move(cluster)), Cause(std::move(cause)) {}
  std::string Message() const override;
  Error Unwrap() const override { return Cause; }

  std::string Operation;
  std::string Cluster;
  Error Cause;
};

Error NewClusterNotFoundError(const std::string& name);
Error NewProviderNotFoundError(const ClusterType& clusterType);
Error NewInvalidConfigError(const std::string& field, const platform::errors::Arg& value, const std::string& reason);
Error NewClusterOperationError(const std::string& operation, const std::string& cluster, const Error& cause);

}  // namespace tarnwick::cluster::models
