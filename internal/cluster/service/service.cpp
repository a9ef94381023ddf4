/*
 * Wraps a k3d manager's cluster operations in terminal output and decides what their results mean.
 * Creation first looks the name up, then reports, starts or creates; deletion lists the clusters
 * again to confirm the result; the status screen joins the manager's record with figures asked of
 * kubectl through the executor. The free functions turn records and tool output into text and keep
 * no state. The methods share the manager, executor, streams and clock given to the constructor,
 * and suppressUI_ chooses between a spinner and plain lines. An empty Error means success.
 */
#include "internal/cluster/service/service.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "internal/cluster/cleanup/cleanup.h"
#include "internal/cluster/ui/names.h"
#include "internal/cluster/ui/records.h"
#include "internal/cluster/ui/service.h"
#include "internal/shared/executor/environment.h"
#include "internal/shared/ui/messages.h"
#include "internal/shared/executor/last_words.h"
#include "platform/text/escape.h"
#include "platform/text/strings.h"
#include "platform/context/context.h"
#include "platform/errors/format.h"
#include "platform/term/box.h"
#include "platform/term/spinner.h"
#include "platform/term/style.h"

namespace tarnwick::cluster::service {

namespace term = platform::term;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {

// The kubeconfig the status screen names: the file the run's --kubeconfig
// named (every tool of the run uses it), else the default.
std::string kubeconfigShown(const shared::executor::CommandExecutor* executor) {
  // Without KUBECONFIG in the executor's environment the default path is shown as plain text; it
  // is neither expanded nor checked for existence.
  const auto env = shared::executor::EnvironmentOf(executor);
  if (auto it = env.find("KUBECONFIG"); it != env.end()) return ui::Shown(it->second);
  return "~/.kube/config";
}

term::BoxOptions CenteredBox(std::string title) {
  term::BoxOptions options = term::DefaultBox();
  options.title = std::move(title);
  options.title_position = term::BoxOptions::TitlePosition::TopCenter;
  return options;
}

}  // namespace

std::string clusterBoxLines(const std::string& name, const models::ClusterType& type, const std::string& status,
                            int nodeCount, bool color) {
  const std::string shown = ui::Shown(name);
  // The name appears twice, painted in NAME and plain in NETWORK, so "dev" ends the box with
  // "k3d-dev". status is inserted as given: callers colour it or pass it through ui::Shown
  // beforehand.
  return Sprintf("NAME:     %s\nTYPE:     %s\nSTATUS:   %s\nNODES:    %d\nNETWORK:  k3d-%s",
                 term::Paint(shown, term::Style{.bold = true}, color), ui::Shown(platform::text::ToUpper(type.String())),
                 status, nodeCount, shown);
}

std::string formatAge(models::TimePoint created, models::TimePoint now) {
  // The zero time has to be caught before the subtraction, or it would be shown as an ordinary
  // age.
  if (models::IsZeroTime(created)) return "Unknown";
  // The span is kept in fractional hours so that the forms below share one value: 90 minutes is
  // 1.5. Clamping at 0 keeps clock skew from giving a negative count.
  const double hours = std::max(0.0, std::chrono::duration<double, std::ratio<3600>>(now - created).count());
  // Each form is chosen by the number it will show, so 59.7 minutes reads
  // "60 minutes ago" and 23.97 hours "24.0 hours ago" rather than jumping
  // to a form whose number was cut.
  const auto minutes = static_cast<int64_t>(std::llround(hours * 60));
  if (hours < 1) {
    // Rounding puts the border at 30 seconds: 20 seconds is 0.33 minutes and rounds to 0, while 45
    // seconds is 0.75 and reads "1 minute ago".
    if (minutes == 0) return "less than a minute ago";
    return minutes == 1 ? "1 minute ago" : Sprintf("%d minutes ago", minutes);
  }
  if (hours < 24) {
    const std::string shown = Sprintf("%.1f", hours);
    // The singular is picked from the printed text, not the raw value: 62 minutes is 1.033 hours,
    // prints as 1.0 and reads "1 hour ago", while 66 minutes reads "1.1 hours ago".
    if (shown == "1.0") return "1 hour ago";
    return shown + " hours ago";
  }
  // The cast cuts toward zero, so 47 hours (1.96 days) shows "1 day ago". hours is at least 24
  // here, which keeps the count at 1 or more.
  const auto days = static_cast<int64_t>(hours / 24);
  return days == 1 ? "1 day ago" : Sprintf("%d days ago", days);
}

std::string formatStatus(const models::ClusterInfo& cluster) {
  // Both sums are made in 64 bits so that large counts do not overflow while being added.
  const int64_t running = static_cast<int64_t>(cluster.ServersRunning) + cluster.AgentsRunning;
  const int64_t total = static_cast<int64_t>(cluster.ServersCount) + cluster.AgentsCount;
  const std::string state = ui::ClusterState(cluster);
  // A state that is neither running nor stopped becomes Partial. The figures add servers and
  // agents: 1 of 1 servers and 1 of 3 agents gives 2/4.
  const std::string word = state == "running" ? "Running" : state == "stopped" ? "Stopped" : "Partial";
  return Sprintf("%s (%d/%d nodes)", word, running, total);
}

std::string apiAddress(const models::ClusterInfo& cluster) {
  // Callers test for the empty result and leave out their API line.
  if (cluster.APIPort <= 0) return "";
  std::string host = "0.0.0.0";
  for (const auto& port : cluster.Ports) {
    if (port.HostPort == cluster.APIPort && !port.HostIP.empty()) {
      host = port.HostIP;
      break;
    }
  }
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  return Sprintf("https://%s:%d", ui::Shown(host), cluster.APIPort);
}

std::string formatPorts(const models::ClusterInfo& cluster) {
  std::vector<std::string> shown;
  for (const auto& port : cluster.Ports) {
    // Both halves must match. A second host port that also leads to 6443 stays in the list,
    // because the API line shows just the API port.
    if (port.HostPort == cluster.APIPort && port.ContainerPort == 6443) continue;  // the API line says it
    shown.push_back(Sprintf("%d->%d/%s", port.HostPort, port.ContainerPort, ui::Shown(port.Protocol)));
  }
  if (shown.empty()) return "";
  return "  Ports:      " + platform::text::Join(shown, ", ") + "\n";
}

std::pair<int, int> parseNodeReadiness(std::string_view listing) {
  int nodes = 0;
  int ready = 0;
  for (const std::string& text : platform::text::NonEmptyLines(listing)) {
    std::string_view line = text;
    ++nodes;
    const auto tab = line.find('\t');
    // A line without a tab, or with a status such as "False" or "Unknown", counts as a node but
    // not as ready: "a\tTrue" and "b\tFalse" give {2, 1}.
    if (tab != std::string_view::npos && platform::text::TrimSpace(line.substr(tab + 1)) == "True") ++ready;
  }
  return {nodes, ready};
}

std::map<std::string, int> parsePodPhases(std::string_view listing) {
  std::map<std::string, int> phases;
  // A phase seen for the first time starts at 0, so the lines Running, Pending, Running give
  // Pending 1 and Running 2. An empty listing gives an empty map, which formatFigures shows as 0
  // pods; an unset optional there means the query failed.
  for (const std::string& phase : platform::text::NonEmptyLines(listing)) ++phases[phase];
  return phases;
}

std::string formatFigures(const ClusterFigures& figures, const std::string& contextName) {
  std::string out;
  // The optional is tested, not its value, so a count of 0 is still printed.
  if (figures.Nodes) {
    out += Sprintf("  Nodes:   %d", *figures.Nodes);
    if (figures.NodesReady) out += Sprintf(" (%d ready)", *figures.NodesReady);
    out += "\n";
  }
  if (figures.PodPhases) {
    int total = 0;
    for (const auto& [phase, count] : *figures.PodPhases) total += count;
    out += Sprintf("  Pods:    %d", total);
    // The usual phases in the order a reader scans them, then any other.
    static const std::pair<const char*, const char*> kKnown[] = {
        {"Running", "running"}, {"Pending", "pending"}, {"Succeeded", "completed"}, {"Failed", "failed"},
        {"Unknown", "unknown"}};
    std::vector<std::string> parts;
    // This copy is used up by the loop: a known phase is erased once it is written, so what
    // remains is exactly the phases missing from kKnown and no pod is listed twice. Running 3,
    // Failed 1 and a phase "Odd" 2 give "6 (3 running, 1 failed, 2 Odd)".
    auto rest = *figures.PodPhases;
    for (const auto& [phase, word] : kKnown) {
      auto it = rest.find(phase);
      if (it == rest.end()) continue;
      parts.push_back(Sprintf("%d %s", it->second, word));
      rest.erase(it);
    }
    for (const auto& [phase, count] : rest) parts.push_back(Sprintf("%d %s", count, ui::Shown(phase)));
    // With no pods there are no parts, and the line is a bare 0 without empty parentheses.
    if (!parts.empty()) {
      out += " (";
      for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
      out += ")";
    }
    out += "\n";
  }
  if (out.empty()) out = Sprintf("  No figures: kubectl --context %s did not answer\n", ui::Shown(contextName));
  return out;
}

namespace {

// err's message and, when it came from a tool, the tool's last words,
// escaped for a line.
std::string withToolWords(const Error& err) {
  std::string text = err.Message();
  const std::string words = shared::executor::ToolLastWords(err);
  // The tool's words are added just when the message lacks them, so the same text is not shown
  // twice. Escaping comes last and so covers both parts.
  if (!words.empty() && text.find(words) == std::string::npos) text += ": " + words;
  return platform::text::EscapeControls(text);
}

}  // namespace

ClusterService::ClusterService(std::shared_ptr<providers::k3d::K3dManager> manager,
                               std::shared_ptr<shared::executor::CommandExecutor> executor, bool suppressUI,
                               std::shared_ptr<term::IOStreams> io, std::shared_ptr<platform::clock::Clock> clock)
    : manager_(std::move(manager)),
      executor_(std::move(executor)),
      suppressUI_(suppressUI),
      io_(std::move(io)),
      clock_(std::move(clock)) {}

Error ClusterService::CreateCluster(const Context& ctx, const models::ClusterConfig& config) {
  return createCluster(ctx, config, Stopped::Report);
}

Error ClusterService::CreateOrStartCluster(const Context& ctx, const models::ClusterConfig& config) {
  return createCluster(ctx, config, Stopped::Start);
}

// Shared path behind both public creation methods; stopped matters just for an existing cluster
// whose servers are not all running. An existing cluster returns success without its shape being
// compared to config, so a different NodeCount in config is not applied to it.
Error ClusterService::createCluster(const Context& ctx, const models::ClusterConfig& config, Stopped stopped) {
  auto existing = manager_->GetClusterStatus(ctx, config.Name);
  // ErrClusterNotListed is the normal answer for a free name and goes straight on to the creation.
  // Other lookup errors are sorted in this block: a cancelled context returns first, a timeout
  // stops the run, and the rest warn and continue.
  if (!existing && !platform::errors::As<providers::k3d::ErrClusterNotListed>(existing.error())) {
    if (Error err = ctx.Err()) return err;
    // A listing that did not answer in time says k3d (or Docker under it)
    // is stuck: a creation would only wait its much longer limit.
    if (platform::errors::As<shared::executor::ToolTimeout>(existing.error())) {
      return Errorf("cannot tell whether cluster '%s' exists: %w", config.Name, existing.error());
    }
    // Otherwise k3d itself refuses a name that is taken, so the creation
    // goes on; the user learns why nothing could be checked.
    term::Warning(*io_, Sprintf("Could not check whether cluster '%s' exists (%s); creating it anyway\n",
                                config.Name, withToolWords(existing.error())));
  }
  if (existing) {
    // Servers decide here, not agents: 0 of 1 servers running leads to a start, while 1 of 1
    // servers with 1 of 3 agents goes to the warning box.
    if (stopped == Stopped::Start && existing->ServersRunning < existing->ServersCount) {
      term::Info(*io_, Sprintf("Cluster '%s' exists but is stopped (%s); starting it...\n", config.Name,
                               existing->Status));
      // The type comes from the cluster that was found, not from config, which may ask for
      // something else.
      if (auto err = manager_->StartCluster(ctx, config.Name, existing->Type)) return err;
      term::Success(*io_, Sprintf("Cluster '%s' started\n", config.Name));
      return {};
    }
    showClusterExists(config.Name, *existing);
    return {};
  }

  const std::string type = config.Type.String();
  // The pointer stays null under suppressUI_, and the null checks below use that to choose between
  // ending the spinner and printing a plain line.
  std::unique_ptr<term::Spinner> spinner;
  if (suppressUI_) {
    term::Info(*io_, Sprintf("Creating %s cluster '%s'...\n", type, config.Name));
  } else {
    spinner = term::Spinner::Start(*io_, Sprintf("Creating %s cluster '%s'...", type, config.Name));
  }

  if (auto err = manager_->CreateCluster(ctx, config)) {
    // The spinner is ended before the error goes up unchanged. Without a spinner nothing is
    // printed here, and the returned error alone carries the failure.
    if (spinner) spinner->Fail(Sprintf("Failed to create cluster '%s'", config.Name));
    return err;
  }

  const std::string created = Sprintf("Cluster '%s' created successfully", config.Name);
  if (spinner) {
    spinner->Success(created);
  } else {
    term::Success(*io_, created + "\n");
  }

  // The record is read afresh because existing holds an error at this point. The creation has
  // already succeeded, so a failed read does not turn the result into an error: it warns, or stays
  // silent when the context was cancelled.
  if (auto status = manager_->GetClusterStatus(ctx, config.Name)) {
    displayClusterCreationSummary(*status);
  } else if (!ctx.Err()) {
    term::Warning(*io_, Sprintf("Could not read the new cluster's details (%s)\n", withToolWords(status.error())));
  }
  showNextSteps(config.Name);
  return {};
}

void ClusterService::showClusterExists(const std::string& requestedName, const models::ClusterInfo& existing) {
  const bool color = io_->ColorEnabled();
  term::Warning(*io_, Sprintf("Cluster '%s' already exists!\n",
                              term::Paint(requestedName, term::Style{.fg = term::Color::Cyan}, color)));
  io_->Print("\n");
  // The box says "Running" whatever k3d reports: it tells the user the name
  // is taken, not how healthy the cluster is (the status screen does that).
  term::PrintBox(*io_,
                 clusterBoxLines(existing.Name, existing.Type,
                                 term::Paint("Running", term::Style{.fg = term::Color::Green}, color),
                                 existing.NodeCount, color),
                 CenteredBox(" ⚠️  Cluster Already Running  ⚠️ "));
  // The warning and the box above are printed in non-interactive runs too; just the hints are held
  // back.
  if (suppressUI_) return;
  io_->Print("\n");
  term::Info(*io_, "What would you like to do?\n");
  io_->Print(Sprintf(
      "  • Check status: tarnwick cluster status %s\n"
      "  • Delete first: tarnwick cluster delete %s\n"
      "  • Use different name: tarnwick cluster create my-new-cluster\n",
      requestedName, requestedName));
}

void ClusterService::displayClusterCreationSummary(const models::ClusterInfo& status) {
  const bool color = io_->ColorEnabled();
  io_->Print("\n");
  std::string body =
      clusterBoxLines(status.Name, status.Type, term::Paint("Ready", term::Style{.fg = term::Color::Green}, color),
                      status.NodeCount, color);
  if (const std::string api = apiAddress(status); !api.empty()) body += "\nAPI:      " + api;
  term::PrintBox(*io_, body, CenteredBox(" ✅ Cluster Created "));
}

void ClusterService::showNextSteps(const std::string& name) {
  if (suppressUI_) return;
  io_->Print("\n");
  term::Info(*io_, "🚀 Next Steps:\n");
  // Every suggestion acts on this cluster, whatever kubectl's current
  // context is by the time the user types it.
  io_->Print(Sprintf(
      "  1. Bootstrap platform:   tarnwick bootstrap %s\n"
      "  2. Check cluster nodes:  kubectl --context k3d-%s get nodes\n"
      "  3. View cluster status:  tarnwick cluster status %s\n"
      "  4. View running pods:    kubectl --context k3d-%s get pods -A\n"
      "\n",
      name, name, name, name));
}

Error ClusterService::DeleteCluster(const Context& ctx, const std::string& name, const models::ClusterType& clusterType, bool force) {
  std::unique_ptr<term::Spinner> spinner;
  if (suppressUI_) {
    term::Info(*io_, Sprintf("Deleting %s cluster '%s'...\n", clusterType.String(), name));
  } else {
    spinner = term::Spinner::Start(*io_, Sprintf("Deleting %s cluster '%s'...", clusterType.String(), name));
  }
  if (auto err = manager_->DeleteCluster(ctx, name, clusterType, force)) {
    if (spinner) spinner->Fail(Sprintf("Failed to delete cluster '%s'", name));
    return err;
  }
  // k3d's exit status alone is no proof: the listing must no longer hold
  // the cluster (a dry run deleted nothing, so there is nothing to check).
  if (!executor_->DryRun()) {
    Error unconfirmed;
    // Success needs a listing that came back and lacks the name. A failed listing and one that
    // still holds the cluster both leave unconfirmed set, with different texts.
    auto after = manager_->ListAllClusters(ctx);
    if (!after) {
      unconfirmed = Errorf("k3d cluster delete %s reported success, but the listing that would confirm it failed: %w",
                           name, after.error());
    } else if (std::any_of(after->begin(), after->end(), [&](const auto& c) { return c.Name == name; })) {
      unconfirmed = Errorf("k3d cluster delete %s reported success, but the cluster is still listed", name);
    }
    if (unconfirmed) {
      if (spinner) spinner->Fail(Sprintf("Failed to delete cluster '%s'", name));
      // Cancellation takes precedence: a listing cut short by it should not read as a doubtful
      // deletion.
      if (Error err = ctx.Err()) return err;
      return unconfirmed;
    }
  }
  // The command prints its own success screen right after.
  if (spinner) spinner->Stop();
  return {};
}

// The decision rests on the record passed in, which is not read again here, so a stale record can
// skip a needed action or run a needless one. The order matters: the no-op check comes first, then
// the dry run, and progress output is reached just for a real change.
Error ClusterService::ChangeClusterState(const Context& ctx, const models::ClusterInfo& cluster, Lifecycle action) {
  const bool start = action == Lifecycle::Start;
  const std::string shown = ui::Shown(cluster.Name);
  const std::string state = ui::ClusterState(cluster);
  if (state == (start ? "running" : "stopped")) {
    term::Info(*io_, Sprintf("Cluster '%s' is already %s (%s)\n", shown, start ? "running" : "stopped",
                             formatStatus(cluster)));
    return {};
  }
  // One closure serves the dry run and the real run, so both use the same arguments. The manager
  // gets the raw cluster.Name; shown is for messages.
  auto act = [&] {
    return start ? manager_->StartCluster(ctx, cluster.Name, cluster.Type)
                 : manager_->StopCluster(ctx, cluster.Name, cluster.Type);
  };
  // A dry run shows the command line it would run and nothing that reads
  // like an outcome.
  if (executor_->DryRun()) return act();

  const std::string doing = Sprintf("%s cluster '%s'...", start ? "Starting" : "Stopping", shown);
  std::unique_ptr<term::Spinner> spinner;
  if (suppressUI_) {
    term::Info(*io_, doing + "\n");
  } else {
    spinner = term::Spinner::Start(*io_, doing);
  }
  if (auto err = act()) {
    if (spinner) spinner->Fail(Sprintf("Failed to %s cluster '%s'", start ? "start" : "stop", shown));
    return err;
  }
  const std::string done = Sprintf("Cluster '%s' %s", shown, start ? "started" : "stopped");
  if (spinner) {
    spinner->Success(done);
  } else {
    term::Success(*io_, done + "\n");
  }
  return {};
}

// This and the two lookups below hand the manager's result on unchanged and print nothing, leaving
// both the data and the error to the caller.
std::expected<std::vector<models::ClusterInfo>, Error> ClusterService::ListClusters(const Context& ctx) {
  return manager_->ListAllClusters(ctx);
}

std::expected<models::ClusterInfo, Error> ClusterService::GetClusterStatus(const Context& ctx, const std::string& name) {
  return manager_->GetClusterStatus(ctx, name);
}

std::expected<models::ClusterType, Error> ClusterService::DetectClusterType(const Context& ctx,
                                                                            const std::string& name) {
  return manager_->DetectClusterType(ctx, name);
}

std::expected<cleanup::CleanupReport, Error> ClusterService::CleanupCluster(const Context& ctx, const std::string& name,
                                                                            const models::ClusterType& clusterType,
                                                                            bool verbose, bool force) {
  // The cleaner gets the executor and streams directly, without manager_, and is built for this
  // one call, so this class keeps nothing between cleanups.
  return cleanup::ClusterCleaner(executor_, io_).CleanupCluster(ctx, name, clusterType, verbose, force);
}

Error ClusterService::ShowClusterStatus(const Context& ctx, const std::string& name, bool detailed,
                                        bool /*skipApps*/, bool verbose) {
  auto status = manager_->GetClusterStatus(ctx, name);
  if (!status) {
    // A lookup that failed is not proof of absence, so it keeps its cause and its own text; just a
    // name k3d does not list gets the "not found" error.
    if (!platform::errors::As<providers::k3d::ErrClusterNotListed>(status.error())) {
      return Errorf("failed to get cluster status: %w", status.error());
    }
    // The box only helps someone looking at a terminal; a script reading
    // the output gets the error alone.
    if (io_->IsStdoutTTY()) showClusterNotFound(ctx, name);
    return Errorf("cluster '%s' not found", name);
  }
  displayDetailedClusterStatus(ctx, *status, detailed, verbose);
  return {};
}

void ClusterService::showClusterNotFound(const Context& ctx, const std::string& name) {
  io_->Print("\n");
  std::string body;
  auto clusters = manager_->ListClusters(ctx);
  if (!clusters || clusters->empty()) {
    body = Sprintf("Cluster '%s' not found\n\nNo clusters available\n\nCreate one: tarnwick cluster create", name);
  } else {
    body = Sprintf("Cluster '%s' not found\n\nAvailable clusters:", name);
    for (const auto& cluster : *clusters) body += Sprintf("\n  %s", ui::Shown(cluster.Name));
  }
  term::PrintBox(*io_, body, CenteredBox(" ❓ Cluster Not Found "));
}

// Asks kubectl once for nodes and once for pods and returns whatever came back: a failed query
// leaves its fields unset and raises no error. k3d names its contexts "k3d-" plus the cluster
// name, so the figures belong to this cluster even when kubectl's current context is another.
ClusterFigures ClusterService::queryFigures(const Context& ctx, const std::string& name) {
  const std::string context = "k3d-" + name;
  ClusterFigures figures;
  // The jsonpath prints name, tab and Ready status for a node, the line shape parseNodeReadiness
  // reads, so the two must change together. A node without a Ready condition gives an empty status
  // and counts as not ready.
  auto [nodes, nodesErr] = executor_->Execute(
      ctx, "kubectl",
      {"--context", context, "get", "nodes", "-o",
       R"(jsonpath={range .items[*]}{.metadata.name}{"\t"}{.status.conditions[?(@.type=="Ready")].status}{"\n"}{end})"});
  if (!nodesErr) {
    auto [count, ready] = parseNodeReadiness(nodes.Stdout);
    figures.Nodes = count;
    figures.NodesReady = ready;
  }
  // After a cancellation the pod query is skipped, and node figures already read are kept.
  if (ctx.Err()) return figures;
  // The output is one phase per line, as parsePodPhases expects, and --all-namespaces makes the
  // total cover the whole cluster.
  auto [pods, podsErr] = executor_->Execute(
      ctx, "kubectl",
      {"--context", context, "get", "pods", "--all-namespaces", "-o",
       R"(jsonpath={range .items[*]}{.status.phase}{"\n"}{end})"});
  if (!podsErr) figures.PodPhases = parsePodPhases(pods.Stdout);
  return figures;
}

void ClusterService::displayDetailedClusterStatus(const Context& ctx, const models::ClusterInfo& status,
                                                  bool detailed, bool /*verbose*/) {
  // Worked out once for the box and the network section, so both show the same address or both
  // leave it out.
  const std::string api = apiAddress(status);
  io_->Print("\n");
  std::string body = clusterBoxLines(status.Name, status.Type, ui::Shown(formatStatus(status)), status.NodeCount,
                                     io_->ColorEnabled());
  if (!api.empty()) body += "\nAPI:      " + api;
  // The age is measured against the injected clock_, not the system time, so a fixed clock gives a
  // fixed text.
  body += "\nAGE:      " + formatAge(status.CreatedAt, clock_->Now());
  term::PrintBox(*io_, body, CenteredBox(" 📊 Cluster Status "));

  io_->Print("\n");
  term::Info(*io_, "🌐 Network Information:\n");
  // The block is joined into a single Print. Optional parts bring their own line end and are empty
  // strings when there is nothing to show, so no blank lines appear between the others.
  io_->Print(Sprintf("  Network:    k3d-%s\n", ui::Shown(status.Name)) +
             (api.empty() ? std::string() : "  API Server: " + api + "\n") + formatPorts(status) +
             (status.Registry.empty() ? std::string() : "  Registry:   " + ui::Shown(status.Registry) + "\n") +
             "  Kubeconfig: " + kubeconfigShown(executor_.get()) + "\n");

  if (detailed) {
    io_->Print("\n");
    term::Info(*io_, "💾 Resource Usage:\n");
    // A stopped cluster has no API to ask; a running one is asked, and
    // what it does not answer is left out rather than guessed.
    if (ui::ClusterState(status) == "stopped") {
      io_->Print(Sprintf("  No figures: the cluster is stopped (start it with: tarnwick cluster start %s)\n",
                         ui::Shown(status.Name)));
    } else {
      // The context name given here is the one queryFigures uses, so the fallback line names the
      // context that was really asked.
      io_->Print(formatFigures(queryFigures(ctx, status.Name), "k3d-" + status.Name));
    }
  }

  io_->Print("\n");
  term::Info(*io_, "⚙️ Management Commands:\n");
  io_->Print(Sprintf("  Platform status:     tarnwick status %s\n", ui::Shown(status.Name)) +
             Sprintf("  Delete cluster:      tarnwick cluster delete %s\n", ui::Shown(status.Name)) +
             "  Access with kubectl: kubectl get nodes\n"
             "  View pods:           kubectl get pods -A\n"
             "  Get cluster info:    kubectl cluster-info\n");
}

Error ClusterService::DisplayClusterList(const std::vector<models::ClusterInfo>& clusters, bool quiet, bool verbose) {
  // An empty list is a success. With quiet it prints nothing at all, so a script reading names
  // gets empty output instead of a message.
  if (clusters.empty()) {
    if (!quiet) {
      shared::ui::ShowNoResourcesMessage(*io_, "clusters", "list", "tarnwick cluster create", "tarnwick cluster list");
    }
    return {};
  }
  if (quiet) {
    // The quiet form returns before the table is built, so verbose has no effect together with it.
    std::string names;
    for (const auto& cluster : clusters) names += ui::Shown(cluster.Name) + "\n";
    io_->Print(names);
    return {};
  }

  std::vector<ui::ClusterDisplayInfo> rows;
  rows.reserve(clusters.size());
  for (const auto& cluster : clusters) {
    // The table takes a node count and no per-node detail, so Nodes stays empty.
    rows.push_back(ui::ClusterDisplayInfo{.Name = cluster.Name,
                                          .Type = cluster.Type.String(),
                                          .Status = cluster.Status,
                                          .NodeCount = cluster.NodeCount,
                                          .CreatedAt = cluster.CreatedAt,
                                          .Nodes = {}});
  }
  ui::DisplayService{}.ShowClusterList(rows, *io_);
  // verbose adds this hint below the table and leaves the rows as they are.
  if (verbose) {
    io_->Print("\n");
    term::Info(*io_, "Use 'tarnwick cluster status <name>' for detailed cluster information");
  }
  return {};
}


}  // namespace tarnwick::cluster::service
