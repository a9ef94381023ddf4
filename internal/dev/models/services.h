#pragma once
// Kubernetes services as the developer workflows see them, and the two
// narrow views of the cluster through which the intercept questions read it.
// The kubectl provider implements both.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "internal/cluster/models/types.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace tarnwick::dev::models {

using Context = platform::context::Context;
using Error = platform::errors::Error;

// One port of a service.
struct ServicePort {
  std::string Name;        // the port's name; its number as text when the service gives none
  int32_t Port = 0;        // the service port
  std::string TargetPort;  // number or port name as text; may be empty
  std::string Protocol;    // "TCP", "UDP", ...

  bool operator==(const ServicePort&) const = default;
};

// One service, its ports in the order the service lists them.
struct ServiceInfo {
  std::string Name;
  std::string Namespace;
  std::string Type;
  std::vector<ServicePort> Ports;

  bool operator==(const ServiceInfo&) const = default;
};

class KubernetesClient {
 public:
  virtual ~KubernetesClient() = default;
  virtual std::expected<std::vector<std::string>, Error> GetNamespaces(const Context& ctx) = 0;
  virtual Error ValidateNamespace(const Context& ctx, const std::string& ns) = 0;
};

class ServiceClient {
 public:
  virtual ~ServiceClient() = default;
  virtual std::expected<ServiceInfo, Error> GetService(const Context& ctx, const std::string& ns,
                                                       const std::string& name) = 0;
  virtual std::expected<std::vector<ServiceInfo>, Error> GetServices(const Context& ctx, const std::string& ns) = 0;
  virtual Error ValidateService(const Context& ctx, const std::string& ns, const std::string& name) = 0;
};

// How the workflows learn which clusters exist (the cluster service's
// ListClusters in the program).
using ListClustersFunc = std::function<std::expected<std::vector<cluster::models::ClusterInfo>, Error>()>;

}  // namespace tarnwick::dev::models
