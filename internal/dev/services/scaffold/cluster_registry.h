#pragma once
// What Skaffold gets from the cluster it deploys to and from the run: a
// registry that k3d created beside the cluster becomes Skaffold's default
// repository (images are pushed there and the cluster pulls them from
// there), and the run's environment (a --kubeconfig) reaches Skaffold as it
// reaches every other tool.

#include <map>
#include <string>
#include <vector>

#include "internal/dev/models/services.h"
#include "internal/dev/services/scaffold/service.h"

namespace tarnwick::dev::services::scaffold {

// inner with two additions to every attempt: when its arguments name a kube
// context "k3d-<name>" and the cluster list shows a registry for <name>,
// "--default-repo=<registry>" (unless the arguments or
// SKAFFOLD_DEFAULT_REPO name one already); and env in its environment.
SkaffoldRunner WithClusterRegistry(SkaffoldRunner inner, models::ListClustersFunc listClusters,
                                   std::map<std::string, std::string> env);

// The arguments with "--default-repo=<registry>" after the verb, or
// unchanged when they name no k3d context, the cluster has no registry, or a
// default repository is set already.
std::vector<std::string> withDefaultRepo(const std::vector<std::string>& args,
                                         const std::vector<cluster::models::ClusterInfo>& clusters,
                                         bool repoFromEnvironment);

}  // namespace tarnwick::dev::services::scaffold
