#include "cmd/cluster/cluster.h"
#include "cmd/cluster/setup.h"
#include "internal/cluster/models/flags.h"
#include "internal/cluster/ui/operations.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "platform/errors/format.h"

namespace tarnwick::cmd::cluster {

namespace cli = platform::cli;
namespace models = tarnwick::cluster::models;
namespace ui = tarnwick::cluster::ui;
namespace utils = tarnwick::cluster::utils;
using platform::errors::Errorf;

namespace {

constexpr const char* kLong =
    "Remove unused images and resources from cluster nodes.\n"
    "\n"
    "Cleans up Docker images and resources inside the cluster to free disk\n"
    "space. Useful for development clusters that have seen many builds.\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster cleanup\n"
    "  tarnwick cluster cleanup my-cluster\n"
    "  tarnwick cluster cleanup my-cluster --force\n"
    "  tarnwick cluster cleanup my-cluster --yes    # no question, for scripts";

}  // namespace

Error cleanupRun(CleanupOptions& opts) {
  auto service = utils::GetCommandService(*opts.F, opts.Global);
  const bool verbose = opts.Global.Verbose;
  const bool force = opts.Flags.Force;

  // The listing's own error already says "failed to list clusters".
  auto clusters = service->ListClusters(opts.Ctx);
  if (!clusters) return clusters.error();

  // The cleanup question is asked even with --force (which makes the cleanup
  // more thorough); --yes is the way to skip it.
  auto prompter = shared::factory::WithNonInteractiveHint(
      opts.F->Prompter, "name the cluster and use --yes to clean up without the question");
  ui::OperationsUI operations(opts.F->IOStreams, prompter);
  auto name = operations.SelectClusterForCleanup(
      *clusters, opts.Args, force, opts.Flags.Yes ? ui::Confirmation::Skip : ui::Confirmation::Ask);
  if (!name) return name.error();
  if (name->empty()) return {};

  operations.ShowOperationStart("cleanup", *name);
  auto clusterType = service->DetectClusterType(opts.Ctx, *name);
  if (!clusterType) {
    operations.ShowOperationError("cleanup", *name, clusterType.error());
    return Errorf("failed to detect cluster type: %w", clusterType.error());
  }
  auto report = service->CleanupCluster(opts.Ctx, *name, *clusterType, verbose, force);
  if (!report) {
    // Ctrl-C: the wrapper says "Operation cancelled by user." and nothing else.
    if (platform::errors::Is(report.error(), platform::context::Canceled())) return report.error();
    operations.ShowOperationError("cleanup", *name, report.error());
    return report.error();
  }
  if (opts.Global.DryRun) {
    showOutcome(opts, operations, "cleanup", *name);
  } else {
    operations.ShowCleanupOutcome(*name, *report);
  }
  // Each failed step was warned about as it happened; the summary above
  // lists only what was done. A cleanup with a failed step is no success.
  if (!report->Complete()) {
    // The first failure and its tool's words say why on the error line.
    return Errorf("cleanup of cluster '%s' incomplete: %d step(s) failed; the first: %w", *name,
                  report->Failed.size(), report->FirstFailure);
  }
  return {};
}

std::unique_ptr<cli::Command> NewCleanupCmd(Factory& f, std::shared_ptr<CommonFlags> global,
                                            std::shared_ptr<models::CleanupFlags> flags, RunF<CleanupOptions> runF) {
  auto raw = newRaw<RawFlags<models::CleanupFlags>>(std::move(global), std::move(flags));
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "cleanup [NAME]";
  cmd->Aliases = {"c"};
  cmd->Short = "Clean up unused cluster resources";
  cmd->Long = kLong;
  cmd->Args = cli::MaximumNArgs(1);
  cmd->ValidArgsFunction = completeClusterNames(f);
  wireCommand<RawFlags<models::CleanupFlags>, CleanupOptions>(
      *cmd, f, raw, {.Validate = optionsFrom<CleanupOptions, RawFlags<models::CleanupFlags>>, .Run = cleanupRun},
      std::move(runF));
  models::AddCleanupFlags(*cmd, *raw->Own);
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
