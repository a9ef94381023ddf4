/*
 * Deletes one cluster, named on the command line or selected from the current list. deleteRun
 * lists the clusters, lets OperationsUI settle the name and the confirmation, detects the
 * cluster's type and passes both to the service, each step using the result of the one before.
 * NewDeleteCmd binds the flags and wires deleteRun as the default run function.
 */
#include "cmd/cluster/cluster.h"
#include "cmd/cluster/setup.h"
#include "internal/cluster/models/flags.h"
#include "internal/cluster/ui/operations.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "internal/shared/errors/handler.h"
#include "platform/errors/format.h"

namespace tarnwick::cmd::cluster {

namespace cli = platform::cli;
namespace models = tarnwick::cluster::models;
namespace ui = tarnwick::cluster::ui;
namespace utils = tarnwick::cluster::utils;
using platform::errors::Errorf;

namespace {

constexpr const char* kLong =
    "Delete a Kubernetes cluster and clean up all associated resources.\n"
    "\n"
    "This command will:\n"
    "  • Stop any running intercepts\n"
    "  • Delete the cluster\n"
    "  • Clean up Docker resources\n"
    "  • Remove the cluster configuration\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster delete my-cluster\n"
    "  tarnwick cluster delete my-cluster --yes\n"
    "  tarnwick cluster delete my-cluster --force     # without the question, forced\n"
    "  tarnwick cluster delete                      # select a cluster interactively";

}  // namespace

Error deleteRun(DeleteOptions& opts) {
  auto service = utils::GetCommandService(*opts.F, opts.Global);
  platform::term::IOStreams& io = *opts.F->IOStreams;
  const bool verbose = opts.Global.Verbose;
  // Used twice: it skips the question, as --yes does, and it is also passed to DeleteCluster,
  // which --yes does not influence.
  const bool force = opts.Flags.Force;

  auto clusters = service->ListClusters(opts.Ctx);
  // The listing's own error already says "failed to list clusters".
  if (!clusters) return clusters.error();

  auto prompter = shared::factory::WithNonInteractiveHint(
      opts.F->Prompter, "name the cluster and use --yes to delete it without the question");
  ui::OperationsUI operations(opts.F->IOStreams, prompter);
  // --yes skips the question; --force does too, as it always has.
  auto name = operations.SelectClusterForDelete(*clusters, opts.Args, force || opts.Flags.Yes);
  if (!name) return tarnwick::shared::errors::HandleGlobalError(name.error(), verbose, io);
  // An empty name without an error means that no cluster is to be deleted. The command ends with
  // success, before any start message appears.
  if (name->empty()) return {};

  operations.ShowOperationStart("delete", *name);
  // DeleteCluster needs the type as well as the name. If detection fails, nothing has been deleted
  // yet.
  auto clusterType = service->DetectClusterType(opts.Ctx, *name);
  if (!clusterType) {
    operations.ShowOperationError("delete", *name, clusterType.error());
    return Errorf("failed to detect cluster type: %w", clusterType.error());
  }
  if (Error err = service->DeleteCluster(opts.Ctx, *name, *clusterType, force)) {
    operations.ShowOperationError("delete", *name, err);
    return tarnwick::shared::errors::HandleGlobalError(err, verbose, io);
  }
  // Reached only when the deletion returned no error; the failure paths above show their own
  // message and return.
  showOutcome(opts, operations, "delete", *name);
  return {};
}

// Uses optionsFrom directly as the validate step, because the flags need no check or conversion
// here and none has to be known as "given".
std::unique_ptr<cli::Command> NewDeleteCmd(Factory& f, std::shared_ptr<CommonFlags> global,
                                           std::shared_ptr<models::DeleteFlags> flags, RunF<DeleteOptions> runF) {
  auto raw = newRaw<RawFlags<models::DeleteFlags>>(std::move(global), std::move(flags));
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "delete [NAME]";
  cmd->Short = "Delete a Kubernetes cluster";
  cmd->Long = kLong;
  cmd->Args = cli::MaximumNArgs(1);
  cmd->ValidArgsFunction = completeClusterNames(f);
  wireCommand<RawFlags<models::DeleteFlags>, DeleteOptions>(
      *cmd, f, raw, {.Validate = optionsFrom<DeleteOptions, RawFlags<models::DeleteFlags>>, .Run = deleteRun},
      std::move(runF));
  models::AddDeleteFlags(*cmd, *raw->Own);
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
