/*
 * Prints the known clusters, as a table for people or as plain records for scripts. Parsed flags
 * land in a shared raw record, validateList turns that record into ListOptions or an error, and
 * listRun fetches the clusters through the command service. The output format settled during
 * validation picks the path: the human format goes to the service's own display, while the others
 * are rendered here and written as data.
 */
#include "cmd/cluster/cluster.h"
#include "cmd/cluster/setup.h"
#include "internal/cluster/models/flags.h"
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
    "List all Kubernetes clusters managed by Tarnwick CLI.\n"
    "\n"
    "Shows the name, type, status and node count of the clusters from all\n"
    "registered providers in a formatted table. With --output json or yaml it\n"
    "prints one record per cluster (name, type, status, servers, agents,\n"
    "created, apiPort, ports) for scripts; --quiet or --output name prints the\n"
    "names alone, one per line.\n"
    "\n"
    "Examples:\n"
    "  tarnwick cluster list\n"
    "  tarnwick cluster list --verbose\n"
    "  tarnwick cluster list --quiet\n"
    "  tarnwick cluster list -o json | jq -r '.[].name'";

// Only the emptiness of Output is tested, so even `--quiet -o name` is refused although both ask
// for the same thing. `--quiet` alone becomes OutputFormat::Name, so later steps look at Output
// and need not know the switch.
std::expected<ListOptions, Error> validateList(const ListRaw& raw) {
  if (raw.Own->Quiet && !raw.Output.empty()) {
    return std::unexpected(platform::errors::New("--quiet and --output cannot be used together"));
  }
  auto format = ui::ParseOutputFormat(raw.Output);
  if (!format) return std::unexpected(format.error());
  auto opts = optionsFrom<ListOptions>(raw);
  opts.Output = raw.Own->Quiet ? OutputFormat::Name : *format;
  return opts;
}

}  // namespace

Error listRun(ListOptions& opts) {
  auto service = utils::GetCommandService(*opts.F, opts.Global);
  auto clusters = service->ListClusters(opts.Ctx);
  // The listing's own error already says "failed to list clusters".
  if (!clusters) return clusters.error();
  if (opts.Output != OutputFormat::Human) {
    opts.F->IOStreams->PrintData(ui::RenderClusterList(*clusters, opts.Output));
    return {};
  }
  // A --quiet run has already returned above, because validation turned it into
  // OutputFormat::Name.
  return service->DisplayClusterList(*clusters, false, opts.Global.Verbose);
}

std::unique_ptr<cli::Command> NewListCmd(Factory& f, std::shared_ptr<CommonFlags> global,
                                         std::shared_ptr<models::ListFlags> flags, RunF<ListOptions> runF) {
  auto raw = newRaw<ListRaw>(std::move(global), std::move(flags));
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "list";
  cmd->Short = "List all Kubernetes clusters";
  cmd->Long = kLong;
  cmd->Args = cli::ArbitraryArgs;
  wireCommand<ListRaw, ListOptions>(*cmd, f, raw, {.Validate = validateList, .Run = listRun}, std::move(runF));
  // The flags are bound to the record the wiring already holds, so validateList sees what was
  // parsed. That is why raw is copied into wireCommand and not moved: it is still dereferenced
  // here.
  models::AddListFlags(*cmd, *raw->Own);
  AddOutputFlag(*cmd, &raw->Output);
  return cmd;
}

}  // namespace tarnwick::cmd::cluster
