/*
 * Clears a k3d cluster from the inside: it uninstalls Helm releases, deletes the platform
 * namespaces, then runs Docker prunes in the running server and agent nodes. CleanupCluster checks
 * the type and name before any command runs, and cleanupK3dCluster drives the stages in that order
 * through one CommandExecutor. The stages share a CleanupReport: an ordinary failure is recorded
 * through failed() and the cleanup goes on, while the Error a stage returns is reserved for an
 * interrupted context and ends the run. The Helm and namespace stages act on kubectl's current
 * context, so they run only after the switch to it has succeeded.
 */
#include "internal/cluster/cleanup/cleanup.h"

#include <cctype>

#include <nlohmann/json.hpp>

#include "internal/cluster/models/validation.h"
#include "platform/errors/format.h"
#include "platform/text/strings.h"
#include "platform/term/style.h"

namespace tarnwick::cluster::cleanup {

namespace {

using platform::errors::Errorf;
using platform::errors::Sprintf;

// Deleted in this order on every cleanup whose context switch worked; force adds kube-system at
// the end.
const char* const kPlatformNamespaces[] = {"argocd", "tarnwick"};

// Helm's own limit on release names.
constexpr std::size_t kMaxReleaseNameLength = 53;

struct Prune {
  // Needs at least two words: cleanupDockerResources reads the second one, such as "network", to
  // choose the test for the output.
  std::vector<std::string> command;  // after "docker exec <node>"
  const char* what;                  // "images", as "could not confirm the prune of <what>" says
  const char* warning;               // format with node and error
  const char* done;                  // summary line, format with nodes done and nodes in all
};

// "a, b, c" for up to five names, then "a, b, c, d, e and 7 more".
std::string NameList(const std::vector<std::string>& names) {
  constexpr std::size_t kShown = 5;
  if (names.size() <= kShown) return platform::text::Join(names, ", ");
  std::vector<std::string> shown(names.begin(), names.begin() + kShown);
  // With 12 names, five are shown and 12 - 5 gives "and 7 more".
  return Sprintf("%s and %d more", platform::text::Join(shown, ", "), names.size() - kShown);
}

// The cleanup stopped because the run was interrupted.
Error Interrupted(const Context& ctx, const std::string& name) {
  // Wrapping with %w keeps the context's own error in the chain, so a caller can still tell an
  // interruption from another error.
  return Errorf("cleanup of cluster %s interrupted: %w", name, ctx.Err());
}

// Spelled out as ASCII ranges because std::isalnum depends on the locale and could let other
// letters through.
bool LowerAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The call outlived its time limit: the tool (or what it talks to) is stuck.
bool TimedOut(const Error& err) { return platform::errors::As<shared::executor::ToolTimeout>(err) != nullptr; }

// A name Docker accepts for a container.
bool ContainerName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  // The first character must be a letter or digit, so a line such as "--help" is refused and
  // cannot reach docker exec as an option.
  if (!alnum(name.front())) return false;
  for (char c : name) {
    if (!alnum(c) && c != '_' && c != '.' && c != '-') return false;
  }
  return true;
}

// The first line of output, escaped and cut, to quote what a tool said
// instead of an answer.
std::string Quoted(std::string_view output) {
  // Only the first 4096 bytes are split into lines, however much the tool printed. The words
  // returned for empty output fit the callers' sentences: "docker printed nothing instead of ...".
  const auto lines = platform::text::NonEmptyLines(output.substr(0, 4096));
  if (lines.empty()) return "nothing";
  const auto shown = shared::executor::StderrTail(lines.front(), 1, 80);
  return shown.empty() ? std::string("blank lines") : "\"" + shown.front() + "\"";
}

// True when a prune's standard output reads as Docker's report of one: it
// ends with what was reclaimed ("Total reclaimed space: 0B", the build
// cache's "Total: 0B"), or, for networks, which print nothing when none
// went, lists the deleted ones.
bool PruneReported(std::string_view output) {
  // The total stands at the end, so only the last 65536 bytes are searched: 70000 bytes of output
  // are read from offset 4464. The size test keeps the unsigned subtraction from wrapping on
  // shorter output.
  const auto lines = platform::text::NonEmptyLines(output.substr(output.size() > 65536 ? output.size() - 65536 : 0));
  if (lines.empty()) return false;
  const std::string last(platform::text::TrimSpace(lines.back()));
  return last.starts_with("Total reclaimed space:") || last.starts_with("Total:");
}
bool NetworkPruneReported(std::string_view output) {
  const std::string_view trimmed = platform::text::TrimSpace(output);
  return trimmed.empty() || trimmed.starts_with("Deleted Networks:");
}

}  // namespace

ClusterCleaner::ClusterCleaner(std::shared_ptr<shared::executor::CommandExecutor> executor,
                               std::shared_ptr<platform::term::IOStreams> io)
    : executor_(std::move(executor)), io_(std::move(io)) {}

std::shared_ptr<ClusterCleaner> NewClusterCleaner(std::shared_ptr<shared::executor::CommandExecutor> executor,
                                                  std::shared_ptr<platform::term::IOStreams> io) {
  return std::make_shared<ClusterCleaner>(std::move(executor), std::move(io));
}

void ClusterCleaner::info(bool verbose, const std::string& text) {
  if (verbose) platform::term::Info(*io_, text);
}
void ClusterCleaner::success(bool verbose, const std::string& text) {
  if (verbose) platform::term::Success(*io_, text);
}
// Prints the warning whether or not the run is verbose, then records it. The first failure also
// becomes FirstFailure, wrapped around its cause when there is one; later failures only add a line
// to Failed.
void ClusterCleaner::failed(CleanupReport& report, const std::string& text, const Error& cause) {
  platform::term::Warning(*io_, text);
  // The tool's own last words say why, below its warning.
  if (const auto* failure = platform::errors::As<shared::executor::ToolFailure>(cause)) {
    std::string lines;
    for (const std::string& line : shared::executor::StderrTail(failure->Stderr)) lines += "  Tool output: " + line + "\n";
    io_->Print(lines);
  }
  // The texts passed in carry a line break for the terminal, which must not end up in the report
  // or in the error.
  std::string line(platform::text::TrimSpace(text));
  if (!report.FirstFailure) {
    // The error line starts lower-case, like every error the program wraps.
    std::string lowered = line;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which a plain char can hold.
    if (!lowered.empty()) lowered[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowered[0])));
    report.FirstFailure = cause ? platform::errors::Wrap(lowered, cause) : platform::errors::New(lowered);
  }
  report.Failed.emplace_back(std::move(line));
}

// Returns an error for an unsupported type, an invalid name or an interrupted run. Failures of
// single steps come back inside a normal report, so a caller has to look at the report to learn
// whether the cleanup was complete.
std::expected<CleanupReport, Error> ClusterCleaner::CleanupCluster(const Context& ctx, const std::string& name,
                                                                   const models::ClusterType& clusterType,
                                                                   bool verbose, bool force) {
  if (clusterType != models::ClusterTypeK3d) {
    return std::unexpected(Errorf("cleanup not supported for cluster type: %s", clusterType.String()));
  }
  // The name ends up in a kubectl context, a docker filter and node container
  // names; only a valid cluster name, exactly as given, goes there.
  if (auto err = models::ValidateClusterName(name)) return std::unexpected(err);
  // A shorter trimmed copy means white space at an end: " dev" has four characters and trims to
  // three. The name is refused, not silently trimmed, so that the commands use exactly what the
  // caller passed.
  if (platform::text::TrimSpace(name).size() != name.size()) {
    return std::unexpected(Errorf("cluster name '%s' is invalid: must not start or end with white space", name));
  }
  return cleanupK3dCluster(ctx, name, verbose, force);
}

std::expected<CleanupReport, Error> ClusterCleaner::cleanupK3dCluster(const Context& ctx, const std::string& name,
                                                                      bool verbose, bool force) {
  // In a dry run the helm list and kubectl get calls name the cluster's context themselves and so
  // do not depend on the switch below. In a real run this stays empty and they follow the current
  // context.
  queryContext_ = executor_->DryRun() ? "k3d-" + name : "";
  info(verbose, Sprintf("Starting cleanup of cluster: %s\n", name));
  CleanupReport report;

  // Helm and kubectl act on the current context: without the named cluster's
  // context they would clean up some other cluster, so they are left out.
  const std::string contextName = "k3d-" + name;
  // The uninstall and delete commands further on carry no context option and act on whatever is
  // current, so this switch has to come before them.
  auto [switched, switch_err] = executor_->Execute(ctx, "kubectl", {"config", "use-context", contextName});
  // The context is tested before the command's own error, here and after the later calls. A
  // command cut short by an interruption can fail too, and would otherwise be recorded as a tool
  // failure while the cleanup carried on.
  if (ctx.Err()) return std::unexpected(Interrupted(ctx, name));
  if (switch_err) {
    failed(report, Sprintf("Failed to switch kubectl context to %s, so Helm releases and namespaces were left "
                           "alone: %v\n",
                           contextName, switch_err),
           switch_err);
  } else {
    if (Error err = cleanupHelmReleases(ctx, verbose, force, report)) return std::unexpected(Interrupted(ctx, name));
    if (Error err = cleanupKubernetesResources(ctx, verbose, force, report)) {
      return std::unexpected(Interrupted(ctx, name));
    }
  }
  // Runs even when the context switch failed, because the nodes are found by Docker label and not
  // through kubectl.
  if (Error err = cleanupDockerResources(ctx, name, verbose, force, report)) {
    return std::unexpected(Interrupted(ctx, name));
  }

  if (report.Complete()) success(verbose, Sprintf("Cleanup completed for cluster: %s\n", name));
  return report;
}

// Returns the namespace from helm's JSON listing, or an empty string when the text does not parse,
// is not a filled array or has no namespace text. The caller passes over a release whose namespace
// comes back empty.
std::string ClusterCleaner::releaseNamespace(const std::string& json_text, const std::string& release) {
  // With exceptions off, malformed text gives a discarded value, which fails the is_array test
  // below.
  nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_array() || doc.empty()) return {};
  // The filter is a pattern, so "app" also lists "app-of-apps"; prefer the
  // record of this very release over whatever happens to come first.
  const nlohmann::json* record = &doc.front();
  for (const auto& candidate : doc) {
    // The object test comes first because value() throws on other kinds. A record without a name
    // yields null, which equals no release name.
    if (candidate.is_object() && candidate.value("name", nlohmann::json()) == release) {
      record = &candidate;
      break;
    }
  }
  if (!record->is_object()) return {};
  auto it = record->find("namespace");
  if (it == record->end() || !it->is_string()) return {};
  return it->get<std::string>();
}

// Returns an error only when the context was interrupted. A failed listing or uninstall goes into
// the report and the result is still empty, which lets the namespace stage run.
Error ClusterCleaner::cleanupHelmReleases(const Context& ctx, bool verbose, bool force, CleanupReport& report) {
  std::vector<std::string> listArgs{"list", "--all-namespaces", "--short"};
  if (!queryContext_.empty()) listArgs.insert(listArgs.end(), {"--kube-context", queryContext_});
  auto [listed, list_err] = executor_->Execute(ctx, "helm", listArgs);
  if (ctx.Err()) return ctx.Err();
  if (list_err) {
    failed(report, Sprintf("Failed to cleanup Helm releases: %v\n", Errorf("failed to list Helm releases: %w", list_err)),
           list_err);
    return {};
  }
  if (platform::text::TrimSpace(listed.Stdout).empty()) {
    info(verbose, "No Helm releases found to cleanup");
    return {};
  }

  // Only real release names reach helm (one that starts with "-" would be
  // read as an option), and only so many of them: every release costs two
  // more helm runs.
  std::vector<std::string> releases;
  std::size_t notReleases = 0;
  for (std::string& line : platform::text::NonEmptyLines(listed.Stdout)) {
    if (IsValidReleaseName(line)) {
      releases.push_back(std::move(line));
    } else {
      ++notReleases;
    }
  }
  if (notReleases > 0) {
    failed(report, Sprintf("Skipped %d line(s) of the Helm release listing that are not valid release names\n",
                           notReleases));
  }
  // The failure is recorded before the list is cut, so the message still gives the full number
  // found.
  if (releases.size() > kMaxHelmReleases) {
    failed(report, Sprintf("Found %d Helm releases; only the first %d were handled\n", releases.size(),
                           kMaxHelmReleases));
    releases.resize(kMaxHelmReleases);
  }

  std::vector<std::string> uninstalled;
  for (const std::string& release : releases) {
    info(verbose, Sprintf("Uninstalling Helm release: %s\n", release));

    // The short listing holds names only, and uninstall needs the namespace, so each release is
    // looked up again in JSON form.
    std::vector<std::string> detailArgs{"list", "--filter", release, "--all-namespaces", "--output", "json"};
    if (!queryContext_.empty()) detailArgs.insert(detailArgs.end(), {"--kube-context", queryContext_});
    auto [details, details_err] = executor_->Execute(ctx, "helm", detailArgs);
    if (ctx.Err()) return ctx.Err();
    if (details_err) {
      failed(report, Sprintf("Failed to get info for release %s: %v\n", release, details_err), details_err);
      // An ordinary failure costs only this release. After a timeout the loop ends, since each
      // further helm call could wait for the full limit again.
      if (TimedOut(details_err)) {
        failed(report, "Skipped the remaining Helm releases: helm did not answer in time\n");
        break;
      }
      continue;
    }
    // An answer such as "[]" names no namespace to uninstall from, so the release is passed over
    // without parsing.
    if (details.Stdout.find("\"namespace\"") == std::string::npos) continue;
    std::string ns = releaseNamespace(details.Stdout, release);
    if (ns.empty()) continue;

    // With --wait helm returns once the release's resources are gone, which keeps the uninstall
    // ahead of the namespace deletion that follows. With --no-hooks the chart's own delete hooks
    // are not run.
    std::vector<std::string> args{"uninstall", release, "--namespace", ns, "--no-hooks", "--wait"};
    if (force) args.push_back("--ignore-not-found");
    auto [result, err] = executor_->Execute(ctx, "helm", args);
    if (ctx.Err()) return ctx.Err();
    if (err) {
      failed(report, Sprintf("Failed to uninstall release %s: %v\n", release, err), err);
      if (TimedOut(err)) {
        failed(report, Sprintf("Skipped the remaining Helm releases: helm did not finish uninstalling %s in time\n",
                               release));
        break;
      }
    } else {
      success(verbose, Sprintf("Uninstalled Helm release: %s\n", release));
      uninstalled.push_back(release);
    }
  }
  if (!uninstalled.empty()) report.Done.push_back("Uninstalled Helm releases: " + NameList(uninstalled));
  return {};
}

// Looks each namespace up before deleting it, so that an absent one is neither announced nor
// listed as deleted. As in the Helm stage, the returned error means an interruption and nothing
// else.
Error ClusterCleaner::cleanupKubernetesResources(const Context& ctx, bool verbose, bool force,
                                                 CleanupReport& report) {
  std::vector<std::string> namespaces(std::begin(kPlatformNamespaces), std::end(kPlatformNamespaces));
  if (force) namespaces.push_back("kube-system");

  std::vector<std::string> deleted;
  for (const std::string& ns : namespaces) {
    std::vector<std::string> getArgs{"get", "namespace", ns};
    // Placed in front of the subcommand, giving for cluster dev "kubectl --context k3d-dev get
    // namespace argocd".
    if (!queryContext_.empty()) getArgs.insert(getArgs.begin(), {"--context", queryContext_});
    auto [found, get_err] = executor_->Execute(ctx, "kubectl", getArgs);
    if (ctx.Err()) return ctx.Err();
    if (get_err) {
      // Absent: nothing to delete. Anything else (the cluster unreachable,
      // kubectl missing or hung) leaves the namespace unknown.
      if (found.Stderr.find("NotFound") == std::string::npos && found.Stderr.find("not found") == std::string::npos) {
        failed(report, Sprintf("Failed to check namespace %s: %v\n", ns, get_err), get_err);
      }
      if (TimedOut(get_err)) {
        failed(report, "Skipped the remaining namespaces: kubectl did not answer in time\n");
        break;
      }
      continue;
    }
    info(verbose, Sprintf("Cleaning up namespace: %s\n", ns));
    // The flag covers a namespace that disappears between the lookup and this call. kubectl delete
    // waits for the namespace to be gone, so one stuck in termination shows up as a timeout.
    auto [result, err] = executor_->Execute(ctx, "kubectl", {"delete", "namespace", ns, "--ignore-not-found=true"});
    if (ctx.Err()) return ctx.Err();
    if (err) {
      failed(report, Sprintf("Failed to delete namespace %s: %v\n", ns, err), err);
      if (TimedOut(err)) {
        failed(report, Sprintf("Skipped the remaining namespaces: kubectl did not finish deleting %s in time\n", ns));
        break;
      }
    } else {
      success(verbose, Sprintf("Deleted namespace: %s\n", ns));
      deleted.push_back(ns);
    }
  }
  if (!deleted.empty()) report.Done.push_back("Deleted namespaces: " + platform::text::Join(deleted, ", "));
  return {};
}

// Runs every prune in one node before going to the next. A prune that fails or gives an unexpected
// answer is recorded and the following one still runs, but a timeout ends the work in all nodes.
Error ClusterCleaner::cleanupDockerResources(const Context& ctx, const std::string& name, bool verbose, bool force,
                                             CleanupReport& report) {
  info(verbose, Sprintf("Cleaning up Docker resources for cluster: %s\n", name));

  auto nodes = getK3dClusterNodes(ctx, name);
  // getK3dClusterNodes wraps an interruption like any other docker error, so the context has to be
  // asked before the result is judged.
  if (ctx.Err()) return ctx.Err();
  if (!nodes) {
    failed(report, Sprintf("Failed to discover cluster nodes: %v\n", nodes.error()), nodes.error());
    return {};
  }
  if (nodes->empty()) {
    info(verbose, Sprintf("No k3d nodes found for cluster: %s\n", name));
    return {};
  }
  info(verbose, Sprintf("Found %d k3d nodes for cluster %s\n", nodes->size(), name));

  // These commands run inside the node, for example "docker exec k3d-dev-server-0 docker image
  // prune -f --all". The -f option skips docker's confirmation question, which nobody could answer
  // here.
  std::vector<Prune> prunes = {
      {{"docker", "image", "prune", "-f", "--all"}, "images", "Failed to prune images in node %s: %v\n",
       "Removed unused Docker images in %d of %d node(s)"},
      {{"docker", "container", "prune", "-f"}, "containers", "Failed to prune containers in node %s: %v\n",
       "Removed stopped containers in %d of %d node(s)"},
      {{"docker", "volume", "prune", "-f"}, "volumes", "Failed to prune volumes in node %s: %v\n",
       "Removed unused volumes in %d of %d node(s)"},
      {{"docker", "network", "prune", "-f"}, "networks", "Failed to prune networks in node %s: %v\n",
       "Removed unused networks in %d of %d node(s)"},
      {{"docker", "system", "prune", "-f"}, "system resources", "Failed to system prune in node %s: %v\n",
       "Pruned unused system resources in %d of %d node(s)"},
  };
  if (force) {
    prunes.push_back({{"docker", "builder", "prune", "-f", "--all"}, "the build cache", "Failed to prune build cache in node %s: %v\n",
                      "Removed the build cache in %d of %d node(s)"});
  }

  // Counts nodes per prune, with the same index as prunes. If the image prune works in two of
  // three nodes, the summary reads "Removed unused Docker images in 2 of 3 node(s)".
  std::vector<std::size_t> succeeded(prunes.size(), 0);
  bool allPruned = true;
  // In a dry run the output is not held against a prune report, and a prune counts as soon as
  // Execute gives no error.
  const bool checkOutput = !executor_->DryRun();
  for (const std::string& node : *nodes) {
    info(verbose, Sprintf("Cleaning up Docker images in node: %s\n", node));
    bool stuck = false;
    for (std::size_t i = 0; i < prunes.size() && !stuck; ++i) {
      std::vector<std::string> args{"exec", node};
      args.insert(args.end(), prunes[i].command.begin(), prunes[i].command.end());
      auto [result, err] = executor_->Execute(ctx, "docker", args);
      if (ctx.Err()) return ctx.Err();
      if (err) {
        failed(report, Sprintf(prunes[i].warning, node, err), err);
        allPruned = false;
        // A prune that outlived its limit means Docker is stuck: the next
        // prunes (here and in the other nodes) would wait just as long.
        stuck = TimedOut(err);
        // Moves to the loop condition, which ends this node's prunes when stuck is set; the test
        // after the loop then leaves the remaining nodes alone.
        continue;
      }
      // The network prune has its own test because its empty output is a normal answer, while for
      // the others it means the report is absent.
      const bool reported = prunes[i].command[1] == "network" ? NetworkPruneReported(result.Stdout)
                                                               : PruneReported(result.Stdout);
      if (checkOutput && !reported) {
        failed(report, Sprintf("Could not confirm the prune of %s in node %s: docker printed %s instead of what it "
                               "reclaimed\n",
                               prunes[i].what, node, Quoted(result.Stdout)));
        allPruned = false;
        continue;
      }
      ++succeeded[i];
    }
    if (stuck) {
      failed(report, "Skipped the remaining Docker prunes: docker did not finish in time\n");
      break;
    }
  }
  // A prune that succeeded in no node gets no summary line; its failures are already in the
  // report.
  for (std::size_t i = 0; i < prunes.size(); ++i) {
    if (succeeded[i] > 0) report.Done.push_back(Sprintf(prunes[i].done, succeeded[i], nodes->size()));
  }

  if (allPruned) success(verbose, Sprintf("Docker cleanup completed for cluster: %s\n", name));
  return {};
}

// Gives the running server and agent nodes of the cluster. An empty list means docker answered and
// there are none, while an error means the question could not be settled; the caller records only
// the latter as a failure.
std::expected<std::vector<std::string>, Error> ClusterCleaner::getK3dClusterNodes(const Context& ctx,
                                                                                  const std::string& name) {
  if (name.empty()) return std::unexpected(platform::errors::New("cluster name cannot be empty"));
  // Only running containers are asked for, since docker exec cannot enter a stopped one. The
  // format prints bare names, one container to a line.
  auto [result, err] = executor_->Execute(ctx, "docker",
                                          {"ps", "--filter", "label=k3d.cluster=" + name, "--filter",
                                           "status=running", "--format", "{{.Names}}"});
  if (err) return std::unexpected(Errorf("failed to list k3d cluster nodes for cluster %s: %w", name, err));
  if (result.Stdout.empty()) return std::vector<std::string>{};
  // Every line of the listing is a container name; anything else means the
  // nodes cannot be told (and "no nodes" would be a guess).
  for (const std::string& line : platform::text::NonEmptyLines(result.Stdout.substr(0, 1 << 20))) {
    if (!ContainerName(platform::text::TrimSpace(line))) {
      return std::unexpected(Errorf("failed to list k3d cluster nodes for cluster %s: docker printed %s, which is "
                                    "not a container listing",
                                    name, Quoted(line)));
    }
  }
  // The cluster label can also be on helper containers such as the load balancer, so the names are
  // narrowed down to servers and agents.
  return filterK3dNodes(result.Stdout, name);
}

std::vector<std::string> filterK3dNodes(std::string_view output, std::string_view clusterName) {
  std::vector<std::string> nodes;
  for (std::string& line : platform::text::NonEmptyLines(output)) {
    if (isK3dWorkerNode(line, clusterName)) nodes.push_back(std::move(line));
  }
  return nodes;
}

// Accepts server nodes as well as agents. For cluster dev the prefix is "k3d-dev-":
// "k3d-dev-server-0" leaves "server-0" and passes, while "k3d-dev-serverlb" leaves "serverlb",
// which lacks the dash, and is refused.
bool isK3dWorkerNode(std::string_view nodeName, std::string_view clusterName) {
  const std::string prefix = "k3d-" + std::string(clusterName) + "-";
  if (!nodeName.starts_with(prefix)) return false;
  std::string_view rest = nodeName.substr(prefix.size());
  return rest.starts_with("server-") || rest.starts_with("agent-");
}

bool IsValidReleaseName(std::string_view name) {
  if (name.empty() || name.size() > kMaxReleaseNameLength) return false;
  // Dot-separated labels of [a-z0-9-], each starting and ending with [a-z0-9].
  std::size_t start = 0;
  // Takes one label per round. "app.v1" gives "app", then "v1", and passes when no further dot is
  // found. "app." leaves an empty last label and fails, as do "-app" and "app-" on their end
  // characters.
  for (;;) {
    std::size_t dot = name.find('.', start);
    std::string_view label = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty() || !LowerAlnum(label.front()) || !LowerAlnum(label.back())) return false;
    for (char c : label) {
      if (!LowerAlnum(c) && c != '-') return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace tarnwick::cluster::cleanup
