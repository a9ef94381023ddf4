// The real collaborators of an installation, taken from the factory.

#include "internal/chart/prerequisites/checker.h"
#include "internal/chart/prerequisites/installer.h"
#include "internal/chart/services/chart_service.h"
#include "internal/chart/ui/configuration/helpers.h"
#include "internal/cluster/providers/k3d/manager.h"

namespace tarnwick::chart::services {

Collaborators CollaboratorsFor(const shared::factory::Factory& f) { return CollaboratorsFor(f, f.Prompter); }

// The lambdas below capture their own copies of the factory's members, not a reference to f, so
// they can be called after f is gone. The context is not captured: each call brings its own.
Collaborators CollaboratorsFor(const shared::factory::Factory& f, std::shared_ptr<platform::prompt::Prompter> prompter) {
  Collaborators c;
  c.io = f.IOStreams;
  c.prompter = shared::factory::WithNonInteractiveHint(std::move(prompter),
                                                       std::string(ui::configuration::DefaultNonInteractiveHint));
  c.executor = f.Executor;
  c.clock = f.Clock;
  // Without a grace period in the factory, the field keeps the default that Collaborators gives
  // it.
  if (f.ArgoCDGracePeriod) c.argoCDGracePeriod = *f.ArgoCDGracePeriod;
  c.clusterLister = [io = f.IOStreams, executor = f.Executor,
                     clock = f.Clock](bool verbose) -> std::shared_ptr<utils::types::ClusterLister> {
    // Listing changes nothing, so it runs for real even in a dry run.
    auto exec = executor(false, verbose);
    // Each call builds a new executor, manager and service, because the verbose choice is known
    // only when the lister is asked for. The returned lister shares ownership of the service,
    // which keeps it alive after the lambda returns.
    auto manager = std::make_shared<cluster::providers::k3d::K3dManager>(exec, false, io);
    return std::make_shared<ClusterServiceLister>(
        std::make_shared<cluster::service::ClusterService>(manager, exec, false, io, clock));
  };
  c.checkPrerequisites = [io = f.IOStreams, executor = f.Executor, lookPath = f.LookPath](const Context& ctx,
                                                                                          bool /*nonInteractive*/) {
    // Asks nothing in either mode: nothing it finds missing can be
    // installed for the user.
    auto host = prerequisites::HostFor(executor(false, false), lookPath);
    return prerequisites::Installer(prerequisites::NewPrerequisiteChecker(host), io).Check(ctx);
  };
  c.regenerateCertificates = [io = f.IOStreams, executor = f.Executor, lookPath = f.LookPath](
                                 const Context& ctx, const std::string& certDir) {
    // The executor is again built with false as its first argument, so this runs for real too. The
    // cast to void drops the result: a caller learns nothing here about whether the regeneration
    // worked.
    auto host = prerequisites::HostFor(executor(false, false), lookPath);
    (void)prerequisites::Installer(prerequisites::NewPrerequisiteChecker(host), io)
        .RegenerateCertificatesOnly(ctx, certDir);
  };
  return c;
}

}  // namespace tarnwick::chart::services
