#include "internal/cluster/service/noninteractive.h"

#include "internal/cluster/prerequisites/installer.h"
#include "internal/shared/executor/real_executor.h"
#include "internal/shared/ui/logo.h"

namespace tarnwick::cluster::service {

CreationEnvironment DefaultCreationEnvironment() {
  return CreationEnvironment{
      .showLogo = [] { shared::ui::ShowLogoConditional(false); },
      .checkPrerequisites =
          [](bool nonInteractive) {
            return prerequisites::NewInstaller()->CheckAndInstallNonInteractive(nonInteractive);
          },
      .makeService =
          [](bool verbose, bool suppressUI) {
            auto executor = shared::executor::NewRealCommandExecutor(false, verbose);
            return suppressUI ? NewClusterServiceSuppressed(executor) : NewClusterService(executor);
          },
  };
}

Error CreateClusterWithPrerequisitesNonInteractive(const std::string& clusterName, bool verbose, bool nonInteractive) {
  return CreateClusterWithPrerequisitesNonInteractive(clusterName, verbose, nonInteractive,
                                                      DefaultCreationEnvironment());
}

Error CreateClusterWithPrerequisitesNonInteractive(const std::string& clusterName, bool verbose, bool nonInteractive,
                                                   const CreationEnvironment& env) {
  env.showLogo();
  if (auto err = env.checkPrerequisites(nonInteractive)) return err;

  auto service = env.makeService(verbose, nonInteractive);
  models::ClusterConfig config;
  config.Name = clusterName.empty() ? "tarnwick-dev" : clusterName;
  config.Type = models::ClusterTypeK3d;
  config.NodeCount = 3;
  config.K8sVersion = "";
  return service->CreateCluster(config);
}

}  // namespace tarnwick::cluster::service
