#include "internal/dev/providers/chart/reinstaller.h"

#include "internal/chart/services/chart_service.h"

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
  // A context named with --context is installed on as such; a k3d cluster
  // by its name, as the installation always chose it. A failure the
  // installation already showed comes back reported, and travels to the
  // entry point like any other error.
  if (where.From == cluster::target::Origin::NamedContext) {
    return services::InstallChartsWithDefaultsContext(ctx, {}, false, dryRun_, verbose, collaborators, where.Context);
  }
  return services::InstallChartsWithDefaultsContext(ctx, {where.K3dCluster}, false, dryRun_, verbose, collaborators);
}

}  // namespace tarnwick::dev::providers::chart
