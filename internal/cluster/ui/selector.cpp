/*
 * Settles on one cluster name for an operation, from the command's argument or from a menu.
 * SelectCluster tests for an empty list first, then the argument, and asks only when neither has
 * decided the result. Bad arguments and prompt failures come back as errors, while an empty list
 * or an empty choice prints a message and returns an empty name.
 */
#include "internal/cluster/ui/selector.h"

#include "internal/cluster/ui/names.h"
#include "internal/shared/ui/prompts.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"

namespace tarnwick::cluster::ui {

namespace term = platform::term;
using platform::errors::Error;
using platform::errors::Errorf;
using platform::errors::Sprintf;

Selector::Selector(std::string operation, std::shared_ptr<term::IOStreams> io,
                   std::shared_ptr<platform::prompt::Prompter> prompter)
    : operation_(std::move(operation)),
      io_(std::move(io)),
      prompter_(std::move(prompter)) {}

std::expected<std::string, Error> Selector::SelectCluster(const std::vector<models::ClusterInfo>& clusters,
                                                          const std::vector<std::string>& args) {
  if (clusters.empty()) {
    term::Error(*io_, "No clusters found. Create a cluster first with: tarnwick cluster create");
    return std::string();
  }
  if (!args.empty()) {
    // Only the first argument is read. A blank one is an error and does not fall through to the
    // menu.
    std::string name = TrimSpace(args.front());
    if (name.empty()) return std::unexpected(Errorf("cluster name cannot be empty"));
    if (!HasCluster(clusters, name)) return std::unexpected(Errorf("cluster '%s' not found", name));
    return name;
  }
  // The chosen index is applied to clusters below, so DisplayNames has to keep their order.
  auto chosen =
      shared::ui::SelectFromList(*prompter_, Sprintf("Select cluster for %s", operation_), DisplayNames(clusters));
  if (!chosen) return std::unexpected(Errorf("cluster selection failed: %w", chosen.error()));
  const int index = chosen->index;
  if (chosen->item.empty() || index < 0 || static_cast<size_t>(index) >= clusters.size()) {
    term::Info(*io_, Sprintf("No cluster selected. %s cancelled.\n", TitleCase(operation_)));
    return std::string();
  }
  // The menu shows names escaped; the choice is the cluster's real name.
  return clusters[static_cast<size_t>(index)].Name;
}

}  // namespace tarnwick::cluster::ui
