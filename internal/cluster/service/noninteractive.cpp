/*
 * Builds the callbacks of a creation environment from a factory, then runs them in a fixed order:
 * logo, prerequisite check, service. The check comes before the service is made, so a failed check
 * returns with no cluster work started. The finished config goes to CreateOrStartCluster, which
 * also accepts a cluster that already exists.
 */
#include "internal/cluster/service/noninteractive.h"

#include "internal/cluster/prerequisites/installer.h"
#include "internal/shared/ui/logo.h"

namespace tarnwick::cluster::service {

// The callbacks copy ctx but hold f by reference, so they can run after this function returns
// while f is still alive.
CreationEnvironment DefaultCreationEnvironment(const shared::factory::Factory& f, const Context& ctx) {
  return CreationEnvironment{
      .showLogo = [&f, ctx] {
        if (!f.TestMode) shared::ui::ShowLogoWithContext(*f.IOStreams, ctx);
      },
      .checkPrerequisites =
          [&f, ctx](bool nonInteractive) {
            auto host = prerequisites::HostFor(f.Executor(false, false), f.LookPath, f.Clock, ctx);
            prerequisites::Installer installer(prerequisites::NewPrerequisiteChecker(host), f.IOStreams, f.Prompter);
            return installer.CheckAndInstallNonInteractive(nonInteractive);
          },
      .makeService =
          [&f](bool verbose, bool suppressUI) {
            // Never a dry run: bootstrap creates the cluster it then installs on.
            auto executor = f.Executor(false, verbose);
            auto manager = std::make_shared<providers::k3d::K3dManager>(executor, false, f.IOStreams);
            return std::make_shared<ClusterService>(manager, executor, suppressUI, f.IOStreams, f.Clock);
          },
  };
}

Error CreateClusterWithPrerequisitesNonInteractive(const Context& ctx, const std::string& clusterName, bool verbose,
                                                   bool nonInteractive, const CreationEnvironment& env,
                                                   const models::ClusterConfig* spec) {
  env.showLogo();
  if (auto err = env.checkPrerequisites(nonInteractive)) return err;

  auto service = env.makeService(verbose, nonInteractive);
  models::ClusterConfig config;
  // A given spec is copied whole: its node count and version replace the defaults even when zero
  // or empty.
  if (spec) {
    config = *spec;
  } else {
    config.Type = models::ClusterTypeK3d;
    config.NodeCount = NonInteractiveNodeCount;
    config.K8sVersion = "";
  }
  // An explicit name beats the spec's: clusterName "a" with spec name "b" gives "a".
  if (!clusterName.empty()) {
    config.Name = clusterName;
  } else if (config.Name.empty()) {
    config.Name = "tarnwick-dev";
  }
  return service->CreateOrStartCluster(ctx, config);
}

}  // namespace tarnwick::cluster::service
