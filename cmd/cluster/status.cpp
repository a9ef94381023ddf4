/*
 * Shows the state of one cluster, on the status screen or as a data record. The cluster listing is
 * fetched first and serves the whole run: it checks a name given on the command line, feeds the
 * selection when no usable name was given, and supplies the record for data output. The human path
 * passes only the settled name on to the service. Validation fixes the output format beforehand,
 * so an unknown format fails before clusters are listed.
 */
#include "cmd/cluster/cluster.h"
#include "cmd/cluster/setup.h"
#include "internal/cluster/models/flags.h"
#include "internal/cluster/ui/names.h"
#include "internal/cluster/ui/operations.h"
#include "internal/cluster/ui/records.h"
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
    "Show detailed status information for a Kubernetes cluster.\n"
    "\n"
    "Shows the cluster's health, node status, installed applications, resource\n"
    "usage and connectivity. With --output json or yaml it prints the cluster's\n"
    "record (the same record as 'tarnwick cluster list -o json') for scripts.\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster status my-cluster\n"
    "  tarnwick cluster status                      # select a cluster interactively\n"
    "  tarnwick cluster status my-cluster --detailed\n"
    "  tarnwick cluster status my-cluster -o json";

}  // namespace

Error statusRun(StatusOptions& opts) {
  auto service = utils::GetCommandService(*opts.F, opts.Global);
  const models::StatusFlags& status = opts.Flags;
  const bool verbose = opts.Global.Verbose;

  auto clusters = service->ListClusters(opts.Ctx);
  // The listing's own error already says "failed to list clusters".
  if (!clusters) return clusters.error();

  // A named cluster that does not exist goes to the status screen, which
  // fails with the same "cluster '<name>' not found" and, on a terminal,
  // first shows which clusters do exist.
  if (!opts.Args.empty()) {
    // The argument is trimmed before the lookup, so " demo " is looked up as "demo". A blank
    // argument skips this block and is left to the selection below, which receives the arguments
    // as they were typed.
    const std::string named = ui::TrimSpace(opts.Args.front());
    if (!named.empty() && !ui::HasCluster(*clusters, named)) {
      // For data output the missing name is reported as a plain error, because the status screen
      // would mix text for people into what a script reads.
      if (opts.Output != OutputFormat::Human) return Errorf("cluster '%s' not found", named);
      return service->ShowClusterStatus(opts.Ctx, named, status.Detailed, status.NoApps, verbose);
    }
  }

  auto prompter = shared::factory::WithNonInteractiveHint(opts.F->Prompter,
                                                          "name the cluster to check: tarnwick cluster status NAME");
  // A name that is in the listing also passes through here, so named and chosen clusters share the
  // code that follows.
  auto name = ui::OperationsUI(opts.F->IOStreams, prompter).SelectClusterForOperation(*clusters, opts.Args, "check status");
  if (!name) return name.error();
  // An empty name without an error ends the command successfully, with nothing shown.
  if (name->empty()) return {};
  if (opts.Output != OutputFormat::Human) {
    // The record is taken from the listing already in hand, without a second query. Detailed and
    // NoApps play no part in it; they reach only the status screen.
    for (const auto& cluster : *clusters) {
      if (cluster.Name == *name) opts.F->IOStreams->PrintData(ui::RenderCluster(cluster, opts.Output));
    }
    return {};
  }
  return service->ShowClusterStatus(opts.Ctx, *name, status.Detailed, status.NoApps, verbose);
}

std::unique_ptr<cli::Command> NewStatusCmd(Factory& f, std::shared_ptr<CommonFlags> global,
                                           std::shared_ptr<models::StatusFlags> flags, RunF<StatusOptions> runF) {
  auto raw = newRaw<StatusRaw>(std::move(global), std::move(flags));
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "status [NAME]";
  cmd->Short = "Show detailed cluster status and information";
  cmd->Long = kLong;
  cmd->Args = cli::MaximumNArgs(1);
  cmd->ValidArgsFunction = completeClusterNames(f);
  wireCommand<StatusRaw, StatusOptions>(
      *cmd, f, raw,
      {.Validate = [](const StatusRaw& r) -> std::expected<StatusOptions, Error> {
         // The format is parsed before the options are built, so a bad value returns its error and
         // no half-filled options leave this step.
         auto format = ui::ParseOutputFormat(r.Output);
         if (!format) return std::unexpected(format.error());
         auto opts = optionsFrom<StatusOptions>(r);
         opts.Output = *format;
         return opts;
       },
       .Run = statusRun},
      std::move(runF));
  // These bindings write into the same record that the wiring was given, which is how parsed
  // values reach the validate step.
  models::AddStatusFlags(*cmd, *raw->Own);
  AddOutputFlag(*cmd, &raw->Output);
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
