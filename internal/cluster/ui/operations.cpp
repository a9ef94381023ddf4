/*
 * Terminal side of the cluster commands: picks the cluster to act on, asks for confirmation, and
 * reports start, outcome and errors. The delete and cleanup selectors both go through
 * SelectClusterForOperation, which takes the name from the arguments or falls back to a menu, and
 * then add their own question. All selectors share one convention: an error means the selection
 * failed, while an empty string is a success that means nothing was chosen or the user declined.
 * Callers must test for both before acting. Nothing here changes a cluster.
 */
#include "internal/cluster/ui/operations.h"

#include <algorithm>
#include <cctype>

#include "internal/cluster/ui/names.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/ui/messages.h"
#include "internal/shared/ui/prompts.h"
#include "platform/text/escape.h"
#include "platform/text/strings.h"
#include "platform/errors/format.h"
#include "platform/term/box.h"
#include "platform/term/style.h"

namespace tarnwick::cluster::ui {

namespace term = platform::term;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {

constexpr const char* kCreateCommand = "tarnwick cluster create";
constexpr const char* kListCommand = "tarnwick cluster list";
// The server nodes every cluster is created with, beside its worker nodes.
constexpr int kServerNodes = 1;

}  // namespace

// Both pointers are dereferenced later without a check, so neither may be null.
OperationsUI::OperationsUI(std::shared_ptr<term::IOStreams> io, std::shared_ptr<platform::prompt::Prompter> prompter)
    : io_(std::move(io)),
      prompter_(std::move(prompter)) {}

void OperationsUI::ShowNoResourcesMessage(const std::string& resourceType, const std::string& operation) {
  shared::ui::ShowNoResourcesMessage(*io_, resourceType, operation, kCreateCommand, kListCommand);
}

std::expected<std::string, Error> OperationsUI::SelectClusterByName(const std::vector<models::ClusterInfo>& clusters,
                                                                    const std::string& prompt) {
  // Returns before the prompt, so no empty menu is opened. SelectClusterForOperation tests for an
  // empty list itself and shows its own hint, so this warning is for direct calls.
  if (clusters.empty()) {
    term::Warning(*io_, "No clusters found");
    return std::string();
  }
  auto chosen = shared::ui::SelectFromList(*prompter_, prompt, DisplayNames(clusters));
  if (!chosen) return std::unexpected(chosen.error());
  // The menu shows names escaped; the choice is the cluster's real name.
  const int index = chosen->index;
  // An empty item or an index outside the list counts as no choice. The bounds check also protects
  // the lookup below, which relies on the menu having been built in the same order as clusters.
  if (chosen->item.empty() || index < 0 || static_cast<size_t>(index) >= clusters.size()) return std::string();
  return clusters[static_cast<size_t>(index)].Name;
}

std::expected<std::string, Error> OperationsUI::SelectClusterForOperation(
    const std::vector<models::ClusterInfo>& clusters, const std::vector<std::string>& args,
    const std::string& operation) {
  // A name on the command line bypasses the menu, and only the first argument is looked at. Since
  // the list is checked afterwards, a name given with an empty list fails with "not found" and
  // does not show the hint about missing clusters.
  if (!args.empty()) {
    std::string name = TrimSpace(args.front());
    // A blank argument has to be an error: returned as it is, the empty string would read as
    // "nothing chosen".
    if (name.empty()) return std::unexpected(Errorf("cluster name cannot be empty"));
    if (!HasCluster(clusters, name)) return std::unexpected(Errorf("cluster '%s' not found", name));
    return name;
  }
  if (clusters.empty()) {
    ShowNoResourcesMessage("clusters", operation);
    return std::string();
  }
  auto chosen = SelectClusterByName(clusters, Sprintf("Select cluster to %s", operation));
  if (!chosen) return std::unexpected(Errorf("cluster selection failed: %w", chosen.error()));
  // May still hold an empty string when the menu gave no choice; it is passed on as such, not
  // turned into an error.
  return chosen;
}

std::expected<std::string, Error> OperationsUI::SelectClusterForDelete(const std::vector<models::ClusterInfo>& clusters,
                                                                       const std::vector<std::string>& args,
                                                                       bool force) {
  // Choosing works as for any operation; only the question differs.
  auto name = SelectClusterForOperation(clusters, args, "delete");
  // The error test must come first, because name may be dereferenced only when it holds a value.
  // Both an error and an empty choice end here, before any question is asked.
  if (!name || name->empty()) return name;
  // force skips only the question; the name has already been checked against the list.
  if (force) return name;

  auto confirmed = confirmDeletion(*name);
  if (!confirmed) {
    // An interrupt comes back from WrapConfirmationError already reported.
    return std::unexpected(
        shared::errors::WrapConfirmationError(confirmed.error(), "failed to get deletion confirmation", *io_));
  }
  // Declining is not a failure: the user sees the message, and the caller gets the empty string.
  if (!*confirmed) {
    term::Info(*io_, "Deletion cancelled.");
    return std::string();
  }
  return name;
}

// Unlike in SelectClusterForDelete, force does not skip the question here. It makes the wording
// stronger and adds a warning; only Confirmation::Skip leaves the question out.
std::expected<std::string, Error> OperationsUI::SelectClusterForCleanup(
    const std::vector<models::ClusterInfo>& clusters, const std::vector<std::string>& args, bool force,
    Confirmation confirmation) {
  auto name = SelectClusterForOperation(clusters, args, "cleanup");
  if (!name || name->empty()) return name;
  if (confirmation == Confirmation::Skip) return name;

  auto confirmed = confirmCleanup(*name, force);
  if (!confirmed) return std::unexpected(confirmed.error());
  if (!*confirmed) {
    term::Info(*io_, "Cleanup cancelled.");
    return std::string();
  }
  return name;
}

std::expected<bool, Error> OperationsUI::confirmDeletion(const std::string& clusterName) {
  // The real name stays with the caller; only the escaped form goes into the prompt.
  return shared::ui::ConfirmDeletion(*prompter_, "cluster", Shown(clusterName));
}

std::string cleanupQuestion(const std::string& clusterName, bool force) {
  const std::string name = term::Paint(Shown(clusterName), term::Style{.fg = term::Color::Cyan}, true);
  if (!force) return Sprintf("Are you sure you want to cleanup cluster '%s'?", name);
  return Sprintf("Are you sure you want to perform AGGRESSIVE cleanup on cluster '%s'?", name);
}

std::expected<bool, Error> OperationsUI::confirmCleanup(const std::string& clusterName, bool force) {
  // What --force adds goes on a line of its own before the question, so the
  // question stays one line (also where it is quoted, off a terminal).
  if (force) term::Warning(*io_, "This will remove ALL images, volumes, networks, and system resources.");
  return shared::ui::ConfirmActionInteractive(*prompter_, cleanupQuestion(clusterName, force), false);
}

void OperationsUI::ShowOperationStart(const std::string& operation, const std::string& clusterName) {
  const bool color = io_->ColorEnabled();
  // Escape first, paint second. The other way round, the colour codes, which begin with a control
  // character, would be escaped too and show up as text.
  const std::string name = term::Paint(Shown(clusterName), term::Style{.fg = term::Color::Cyan}, color);
  // Lower-cased only for the comparison, so "Delete" and "delete" take the same branch. The
  // fallback message prints operation as it was given.
  const std::string op = platform::text::ToLower(operation);
  if (op == "delete") {
    term::Info(*io_, Sprintf("Deleting cluster '%s'...\n", name));
  } else if (op == "cleanup") {
    term::Info(*io_, Sprintf("Cleaning up cluster '%s'...\n", name));
  } else {
    term::Info(*io_, Sprintf("Processing '%s' for cluster '%s'...\n", operation, name));
  }
}

// Call this only once the operation has succeeded: the box and summary for a deletion are fixed
// text, and nothing here checks the cluster's state. Any operation other than "delete", cleanup
// included, gets just the one-line message; ShowCleanupOutcome gives the detailed report for a
// cleanup.
void OperationsUI::ShowOperationSuccess(const std::string& operation, const std::string& clusterName) {
  const bool color = io_->ColorEnabled();
  auto paint = [color](std::string_view text, term::Style style) { return term::Paint(text, style, color); };
  const std::string name = paint(Shown(clusterName), term::Style{.fg = term::Color::Cyan});
  const std::string op = platform::text::ToLower(operation);

  if (op == "delete") {
    term::Success(*io_, Sprintf("Cluster '%s' deleted successfully\n", name));
    io_->Print("\n");
    // The labels are padded by hand to 14 columns so that the values line up; a new row needs the
    // same width.
    const std::string body =
        Sprintf("NAME:         %s\nTYPE:         %s\nSTATUS:       %s\nNETWORK:      %s\nRESOURCES:    %s",
                paint(Shown(clusterName), term::Style{.bold = true}), "k3d", paint("Deleted", term::Style{.fg = term::Color::Red}),
                paint("Removed", term::Style{.fg = term::Color::Gray}),
                paint("Cleaned up", term::Style{.fg = term::Color::Gray}));
    term::BoxOptions box = term::DefaultBox();
    box.title = " Cluster Deleted ";
    box.title_position = term::BoxOptions::TitlePosition::TopCenter;
    term::PrintBox(*io_, body, box);
    io_->Print("\n");
    term::Info(*io_, "Deletion Summary:\n");
    io_->Print(
        "  Cluster and nodes removed\n"
        "  Docker containers cleaned up\n"
        "  Network configuration removed\n"
        "  Kubeconfig entries cleaned\n"
        "\n");
    return;
  }
  term::Success(*io_, Sprintf("Operation '%s' completed for cluster '%s'\n", operation, name));
  io_->Print("\n");
}

// Takes its text from the report, so a partial cleanup still lists the steps that were done
// beneath the warning. Failed steps are counted but not named.
void OperationsUI::ShowCleanupOutcome(const std::string& clusterName, const cleanup::CleanupReport& report) {
  const std::string name =
      term::Paint(Shown(clusterName), term::Style{.fg = term::Color::Cyan}, io_->ColorEnabled());
  if (report.Complete()) {
    term::Success(*io_, Sprintf("Cluster '%s' cleanup completed\n", name));
  } else {
    term::Warning(*io_, Sprintf("Cluster '%s' cleanup incomplete: %d step(s) failed\n", name, report.Failed.size()));
  }
  io_->Print("\n");
  term::Info(*io_, "Cleanup Summary:\n");
  // Only what was really done: names come from tools, so they are escaped.
  std::string lines;
  for (const std::string& done : report.Done) lines += "  " + platform::text::EscapeControls(done) + "\n";
  // Without this an empty Done list would leave the summary heading with nothing under it.
  if (report.Done.empty()) lines = "  Nothing was removed\n";
  io_->Print(lines + "\n");
}

void OperationsUI::ShowOperationError(const std::string& operation, const std::string& rawName, const Error& err) {
  // Escaped once up front, because the name goes into the message and into the suggested commands.
  // With "delete" and "dev" the last hint reads "tarnwick cluster delete dev --verbose".
  const std::string clusterName = Shown(rawName);
  shared::ui::ShowOperationError(*io_, operation, clusterName, err,
                                 {
                                     {"Check cluster exists:", "tarnwick cluster list"},
                                     {"Check cluster status:", "tarnwick cluster status " + clusterName},
                                     {"Try with verbose output:",
                                      "tarnwick cluster " + operation + " " + clusterName + " --verbose"},
                                 });
}

// Prints only; it neither asks nor creates anything.
void OperationsUI::ShowConfigurationSummary(const models::ClusterConfig& config, bool dryRun, bool skipWizard) {
  term::Info(*io_, "Configuration Summary\n");
  std::string text = Sprintf("   Name: %s\n", term::Paint(config.Name, term::Style{.fg = term::Color::Cyan},
                                                          io_->ColorEnabled()));
  text += Sprintf("   Type: %s\n", config.Type.String());
  // The node count as the cluster's status says it (every node), with the
  // worker nodes the user asked for beside it.
  text += Sprintf("  Nodes: %d (1 server, %d %s)\n", config.NodeCount + kServerNodes, config.NodeCount,
                  config.NodeCount == 1 ? "worker" : "workers");
  // Left out when empty, so the summary shows no blank version.
  if (!config.K8sVersion.empty()) text += Sprintf("Version: %s\n", config.K8sVersion);
  text += "\n";
  io_->Print(text);
  // A dry run takes precedence over skipWizard, so the line about proceeding is not printed when
  // nothing will be created. With neither set, the summary ends without a closing line.
  if (dryRun) {
    term::Warning(*io_, "DRY RUN MODE - No cluster will be created");
  } else if (skipWizard) {
    term::Info(*io_, "Proceeding with cluster creation...");
  }
}

}  // namespace tarnwick::cluster::ui
