#pragma once
// Bootstrap's way to a cluster: show the logo, check (and where possible
// install) the cluster prerequisites, then create a k3d cluster with the
// default shape (3 worker nodes, the provider's default image) without any
// question. An existing cluster of that name is kept and counts as success;
// when it is stopped, it is started (`k3d cluster start <name>`) first.

#include <functional>
#include <memory>
#include <string>

#include "internal/cluster/service/service.h"
#include "internal/shared/factory/factory.h"
#include "platform/errors/errors.h"

namespace tarnwick::cluster::service {

// The outside pieces of the non-interactive creation; each has a real
// default and tests put their own in.
struct CreationEnvironment {
  std::function<void()> showLogo;
  // The prerequisite check and installation; its error stops the creation.
  std::function<Error(bool nonInteractive)> checkPrerequisites;
  // The service to create with: suppressUI is on for non-interactive runs,
  // and its executor never runs dry.
  std::function<std::shared_ptr<ClusterService>(bool verbose, bool suppressUI)> makeService;
};

// The logo, prerequisite installer and service over the factory's seams,
// bound to ctx. f must outlive the environment.
CreationEnvironment DefaultCreationEnvironment(const shared::factory::Factory& f, const Context& ctx);

// The worker nodes of a cluster created without questions.
inline constexpr int NonInteractiveNodeCount = 3;

// clusterName empty means spec's name, else "tarnwick-dev". The name is
// passed on unvalidated: the provider refuses an invalid one before running
// anything. spec (a cluster file's cluster), when given, replaces the
// default shape.
Error CreateClusterWithPrerequisitesNonInteractive(const Context& ctx, const std::string& clusterName, bool verbose,
                                                   bool nonInteractive, const CreationEnvironment& env,
                                                   const models::ClusterConfig* spec = nullptr);

}  // namespace tarnwick::cluster::service
