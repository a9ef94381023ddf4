/*
 * Wires the status command and carries its run from flag values to printed state and result.
 * validateStatus turns the raw flags into options before statusRun starts; statusRun reads the
 * state once through a StatusReader, then prints it as JSON, YAML or text, or hands it to watch.
 * watch refreshes that same state with the same reader until the context is cancelled. Without
 * --watch the output comes first and verdict last, so a platform that is not ready is still shown
 * before the error is returned.
 */
#include "cmd/status/status.h"

#include <map>

#include "cmd/cluster/cluster.h"
#include "cmd/context_flag.h"
#include "cmd/exit_status.h"
#include "internal/chart/services/chart_service.h"
#include "internal/chart/services/status.h"
#include "internal/cluster/ui/records.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"

namespace tarnwick::cmd::status {

namespace cli = platform::cli;
namespace services = tarnwick::chart::services;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {

// The 2 seconds in this text and in the --watch flag's help repeat the default of
// StatusOptions::Interval, so a new interval has to be changed in all three places.
constexpr const char* kLong =
    "Show the platform at a glance: the cluster, Argo CD and every application.\n"
    "\n"
    "Reads, never changes: for the local cluster CLUSTER (context k3d-CLUSTER), the\n"
    "kube context given with --context, or kubectl's current context. Shows the\n"
    "cluster (name, context, API server, running or stopped, nodes), Argo CD\n"
    "(installed or not, chart version, namespace, the command that forwards its\n"
    "UI and the one that reads its initial admin password; never the password),\n"
    "and a table of the applications (name, health, sync, last sync, and what\n"
    "Argo CD says about one that is not ready), ending with the line\n"
    "\"N of M applications healthy and synced\". All applications come from one\n"
    "kubectl call.\n"
    "\n"
    "--watch reads again every 2 seconds: on a terminal the screen is redrawn in\n"
    "place, elsewhere one line is printed per application that changes. Ctrl-C\n"
    "ends it with status 0.\n"
    "\n"
    "Exit status:\n"
    "  0  every application is healthy and synced\n"
    "  1  the state could not be read (no such cluster, the cluster is stopped or\n"
    "     does not answer, kubectl or helm failed); the reason is on the Error line\n"
    "  2  the state was read and something is not ready, no application is listed\n"
    "     yet, or Argo CD is not installed\n"
    "\n"
    "With --output json or yaml the state is one document (keys are never removed\n"
    "or renamed; new keys may be added):\n"
    "  cluster       {name, context, server, state, nodes: {running, total}}\n"
    "                name, server, state and nodes are null when not known\n"
    "                (state: \"running\" or \"stopped\" for a local cluster)\n"
    "  argocd        {installed, chartVersion, namespace, uiCommand, passwordCommand}\n"
    "  applications  [{name, health, sync, ready, reconciled, beingDeleted,\n"
    "                message, lastSynced}]; health and sync are null before Argo\n"
    "                CD reconciled the application, lastSynced without a sync\n"
    "  summary       {ready, total, allReady}\n"
    "\n"
    "Examples:\n"
    "  tarnwick status dev\n"
    "  tarnwick status --context staging -o json | jq '.applications[] | select(.ready | not)'\n"
    "  tarnwick status dev --watch";

std::expected<StatusOptions, Error> validateStatus(const StatusFlags& flags) {
  auto format = tarnwick::cluster::ui::ParseOutputFormat(flags.Output);
  if (!format) return std::unexpected(format.error());
  // The shared parser can return Name, but this command has no rendering for it; without this
  // check it would fall to the text branch in statusRun.
  if (*format == OutputFormat::Name) return std::unexpected(Errorf("unsupported output format %q: use json or yaml", flags.Output));
  // Watching writes redraws or change lines, not one document, and statusRun enters watch before
  // it looks at the format.
  if (flags.Watch && *format != OutputFormat::Human) {
    return std::unexpected(platform::errors::New("--watch cannot be used with --output"));
  }
  StatusOptions opts;
  opts.Output = *format;
  opts.Context = flags.Context;
  opts.Watch = flags.Watch;
  return opts;
}

// Turns a successful reading into the command's result: no error when all is ready, else a
// NotReadyError, whose type sets it apart from the read errors statusRun passes on. With Argo CD
// installed and zero applications, a plain sentence replaces the summary.
Error verdict(const services::PlatformStatus& status) {
  if (status.AllReady()) return {};
  std::string summary = services::StatusSummary(status);
  if (status.ArgoCD.Installed && status.Applications.empty()) summary = "no Argo CD application is listed yet";
  return platform::errors::Make<NotReadyError>("not ready: " + summary);
}

// --watch: reads again until Ctrl-C, which ends it with status 0.
Error watch(StatusOptions& opts, services::StatusReader& reader, services::PlatformStatus status) {
  Factory& f = *opts.F;
  auto& io = *f.IOStreams;
  const bool terminal = io.IsStdoutTTY();
  const int width = terminal ? io.TerminalWidth() : 0;
  std::string screen = services::RenderStatusText(status, width);
  io.Print(screen);
  // The first reading is the baseline, so off a terminal the later passes print differences only.
  std::map<std::string, std::string> lines;
  for (const auto& app : status.Applications) lines[app.Name] = services::ApplicationLine(app);
  std::string summary = services::StatusSummary(status);
  for (;;) {
    // A cancelled wait is the normal end of watching: it returns no error, even when the last
    // reading was not ready.
    if (f.Clock->Sleep(opts.Ctx, opts.Interval)) return {};
    if (Error err = reader.Refresh(opts.Ctx, status)) {
      // Ctrl-C during the read can make it fail too, so the context is checked before warning.
      // With a live context the loop goes on, and the screen, lines and summary last shown stay
      // the basis for the next pass.
      if (opts.Ctx.Err()) return {};
      platform::term::Warning(io, Sprintf("could not read the applications: %v", err));
      continue;
    }
    if (terminal) {
      // Up over the last screen, clear from there, draw the new one.
      const auto height = std::count(screen.begin(), screen.end(), '\n');
      screen = services::RenderStatusText(status, width);
      io.Print(Sprintf("\x1b[%dA\x1b[J", height) + screen);
      continue;
    }
    std::map<std::string, std::string> now;
    for (const auto& app : status.Applications) {
      now[app.Name] = services::ApplicationLine(app);
      // A name not seen before gets an empty entry in lines, which differs from its new text, so a
      // new application is printed too.
      if (lines[app.Name] != now[app.Name]) io.Print(now[app.Name] + "\n");
    }
    for (const auto& [name, line] : lines) {
      if (!line.empty() && !now.contains(name)) io.Print(name + ": gone\n");
    }
    lines = std::move(now);
    if (std::string next = services::StatusSummary(status); next != summary) {
      summary = next;
      io.Print(summary + "\n");
    }
  }
}

}  // namespace

Error statusRun(StatusOptions& opts) {
  Factory& f = *opts.F;
  auto collaborators = services::CollaboratorsFor(f);
  // Reading changes nothing: never a dry run, no narration.
  services::StatusReader reader(f.Executor(false, false), collaborators.clusterLister(false));
  services::StatusTarget wanted{.ClusterName = opts.Args.empty() ? "" : opts.Args.front(), .KubeContext = opts.Context};
  auto status = reader.Read(opts.Ctx, wanted);
  if (!status) return status.error();
  if (opts.Watch) return watch(opts, reader, std::move(*status));
  switch (opts.Output) {
    case OutputFormat::JSON: f.IOStreams->PrintData(services::RenderStatusJSON(*status)); break;
    case OutputFormat::YAML: f.IOStreams->PrintData(services::RenderStatusYAML(*status)); break;
    default:
      f.IOStreams->Print(
          services::RenderStatusText(*status, f.IOStreams->IsStdoutTTY() ? f.IOStreams->TerminalWidth() : 0));
  }
  return verdict(*status);
}

// The flags point into raw, and the steps Wire stores in the command share its ownership, so those
// addresses stay valid as long as the command. f is held by reference and must outlive it.
std::unique_ptr<cli::Command> NewStatusCmd(Factory& f, RunF<StatusOptions> runF) {
  auto raw = std::make_shared<StatusFlags>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "status [CLUSTER]";
  cmd->Short = "Show the cluster, Argo CD and every application at a glance";
  cmd->Long = kLong;
  cmd->Args = ClusterNameOrContext(1);
  cmd->ValidArgsFunction = cluster::completeClusterNames(f);
  Wire<StatusFlags, StatusOptions>(*cmd, f, raw, {.Validate = validateStatus, .Run = statusRun}, std::move(runF));
  AddContextFlag(*cmd, &raw->Context, f, "Kube context to read instead of a local cluster's");
  cmd->Flags().StringVarP(&raw->Output, "output", "o", "", "Output format: json or yaml (for scripts)")->ValueCandidates =
      {"json", "yaml"};
  cmd->Flags().BoolVarP(&raw->Watch, "watch", "w", false, "Read again every 2 seconds until Ctrl-C");
  return cmd;
}

}  // namespace tarnwick::cmd::status
