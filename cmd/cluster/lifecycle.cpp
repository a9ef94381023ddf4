// cluster start NAME and cluster stop NAME: k3d's own start and stop, so a
// cluster survives a reboot of Docker or frees the machine without losing
// its state.
#include "cmd/cluster/cluster.h"
#include "cmd/cluster/setup.h"
#include "internal/cluster/ui/names.h"
#include "internal/cluster/ui/operations.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "platform/errors/format.h"
#include "platform/text/strings.h"

namespace tarnwick::cmd::cluster {

namespace cli = platform::cli;
namespace models = tarnwick::cluster::models;
namespace ui = tarnwick::cluster::ui;
namespace utils = tarnwick::cluster::utils;
using platform::errors::Errorf;

namespace {

constexpr const char* kStartLong =
    "Start a stopped Kubernetes cluster.\n"
    "\n"
    "Starts the cluster's node containers with 'k3d cluster start' and waits\n"
    "for them (bounded by TARNWICK_STEP_TIMEOUT). A cluster that is already\n"
    "running is left alone. Without a name a menu offers the clusters.\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster start my-cluster\n"
    "  tarnwick cluster start my-cluster --dry-run";

constexpr const char* kStopLong =
    "Stop a running Kubernetes cluster without deleting it.\n"
    "\n"
    "Stops the cluster's node containers with 'k3d cluster stop'; the cluster\n"
    "keeps its workloads and data and comes back with 'tarnwick cluster start'.\n"
    "A cluster that is already stopped is left alone. Without a name a menu\n"
    "offers the clusters.\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster stop my-cluster\n"
    "  tarnwick cluster stop my-cluster --dry-run";

// "a, b" or "none", as the not-found message lists them.
std::string listedNames(const std::vector<models::ClusterInfo>& clusters) {
  const auto names = ui::DisplayNames(clusters);
  return names.empty() ? std::string("none") : platform::text::Join(names, ", ");
}

}  // namespace

// Serves both commands; opts.Start alone decides the direction and the verb in the messages. It
// lists the clusters, settles on one name and passes that cluster's listed record to the service.
Error lifecycleRun(LifecycleOptions& opts) {
  const char* verb = opts.Start ? "start" : "stop";
  auto service = utils::GetCommandService(*opts.F, opts.Global);
  auto clusters = service->ListClusters(opts.Ctx);
  if (!clusters) return clusters.error();

  // A wrong name is caught before the selection, so that the error can list the clusters there
  // are. A name of blanks trims to empty, is not reported here and is left to the selection below.
  if (!opts.Args.empty()) {
    const std::string named = ui::TrimSpace(opts.Args.front());
    if (!named.empty() && !ui::HasCluster(*clusters, named)) {
      return Errorf("cluster '%s' not found (clusters: %s)", ui::Shown(named), listedNames(*clusters));
    }
  }
  auto prompter = shared::factory::WithNonInteractiveHint(
      opts.F->Prompter, platform::errors::Sprintf("name the cluster: tarnwick cluster %s NAME", verb));
  auto name = ui::OperationsUI(opts.F->IOStreams, prompter).SelectClusterForOperation(*clusters, opts.Args, verb);
  if (!name) return name.error();
  // Empty without an error means that nothing was selected: the command ends with success and
  // changes no cluster.
  if (name->empty()) return {};
  // The selection returns only a name, while ChangeClusterState takes the whole record, so the
  // name is looked up in the list again.
  for (const auto& cluster : *clusters) {
    if (cluster.Name != *name) continue;
    using Lifecycle = tarnwick::cluster::service::ClusterService::Lifecycle;
    // Called in a dry run too. The service was made with opts.Global, which carries the switch, so
    // do not assume that this line is reached only for real changes.
    if (Error err = service->ChangeClusterState(opts.Ctx, cluster, opts.Start ? Lifecycle::Start : Lifecycle::Stop)) {
      return err;
    }
    // Follows the call, so the note appears only if the service returned no error.
    if (opts.Global.DryRun) platform::term::Info(*opts.F->IOStreams, "Dry run: nothing was changed.");
    return {};
  }
  return {};
}

// Builds either command from one body, with start choosing the texts and the direction. Neither
// has flags of its own, so an empty pointer stands in for the flag record.
std::unique_ptr<cli::Command> NewLifecycleCmd(Factory& f, std::shared_ptr<CommonFlags> global, bool start,
                                              RunF<LifecycleOptions> runF) {
  auto raw = newRaw<RawFlags<models::LifecycleFlags>>(std::move(global), std::shared_ptr<models::LifecycleFlags>());
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = start ? "start [NAME]" : "stop [NAME]";
  cmd->Short = start ? "Start a stopped cluster" : "Stop a running cluster without deleting it";
  cmd->Long = start ? kStartLong : kStopLong;
  cmd->Args = cli::MaximumNArgs(1);
  cmd->ValidArgsFunction = completeClusterNames(f);
  wireCommand<RawFlags<models::LifecycleFlags>, LifecycleOptions>(
      *cmd, f, raw,
      {.Validate = [start](const RawFlags<models::LifecycleFlags>& r) -> std::expected<LifecycleOptions, Error> {
         auto opts = optionsFrom<LifecycleOptions>(r);
         // The direction comes from the command itself and not from a flag, so it has to be set
         // here; otherwise "stop" would keep the default, true, and start the cluster. The lambda
         // captures start by value because it is called after NewLifecycleCmd has returned.
         opts.Start = start;
         return opts;
       },
       .Run = lifecycleRun},
      std::move(runF));
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
