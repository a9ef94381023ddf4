#include "internal/dev/providers/chart/reinstaller.h"

#include "internal/chart/services/chart_service.h"
#include "internal/shared/errors/handler.h"
#include "platform/errors/format.h"
#include "platform/sys/exit.h"

namespace tarnwick::dev::providers::chart {

namespace services = tarnwick::chart::services;

InstallationReinstaller::InstallationReinstaller(const shared::factory::Factory& f, PrompterFor prompterFor,
                                                 std::string workingDirectory, bool dryRun)
    : f_(f), prompterFor_(std::move(prompterFor)), workingDirectory_(std::move(workingDirectory)), dryRun_(dryRun) {
  if (!prompterFor_) {
    prompterFor_ = [io = f.IOStreams](const Context& ctx) -> std::shared_ptr<platform::prompt::Prompter> {
      return std::make_shared<platform::prompt::TerminalPrompter>(io, ctx);
    };
  }
}

std::shared_ptr<ChartReinstaller> NewChartReinstaller(const shared::factory::Factory& f, bool dryRun) {
  return std::make_shared<InstallationReinstaller>(f, nullptr, "", dryRun);
}

Error InstallationReinstaller::ReinstallCharts(const Context& ctx, const cluster::target::Target& where,
                                               bool verbose) {
  auto collaborators = services::CollaboratorsFor(f_, prompterFor_(ctx));
  collaborators.workingDirectory = workingDirectory_;
  try {
    // A context named with --context is installed on as such; a k3d cluster
    // by its name, as the installation always chose it.
    if (where.From == cluster::target::Origin::NamedContext) {
      return services::InstallChartsWithDefaultsContext(ctx, {}, false, dryRun_, verbose, collaborators, where.Context);
    }
    return services::InstallChartsWithDefaultsContext(ctx, {where.K3dCluster}, false, dryRun_, verbose, collaborators);
  } catch (const platform::sys::ExitRequest& exit) {
    // This runs on a worker thread, where an exit request could not reach
    // main; the reason is already on screen, so hand back a quiet failure.
    return shared::errors::NewAlreadyHandledError(
        platform::errors::Errorf("chart installation ended with status %d", exit.code()));
  }
}

}  // namespace tarnwick::dev::providers::chart
