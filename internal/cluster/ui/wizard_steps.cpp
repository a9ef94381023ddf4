/*
 * Asks the wizard's individual questions and turns each answer into a typed value. Free text is
 * checked by a validator while it is being entered, then trimmed, parsed or normalised again
 * before it is returned; menu answers are mapped from their index. The steps keep no answers
 * themselves: defaults come in as parameters and results go back to the caller. The last step
 * shows the collected configuration and asks for a yes or no.
 */
#include "internal/cluster/ui/wizard_steps.h"

#include <charconv>

#include "internal/cluster/models/validation.h"
#include "internal/cluster/ui/names.h"
#include "internal/cluster/ui/prompts.h"
#include "internal/shared/ui/prompts.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/term/table.h"

namespace tarnwick::cluster::ui {

namespace term = platform::term;
using platform::errors::Error;
using platform::errors::Errorf;

WizardSteps::WizardSteps(std::shared_ptr<term::IOStreams> io, std::shared_ptr<platform::prompt::Prompter> prompter)
    : io_(std::move(io)),
      prompter_(std::move(prompter)) {}

std::expected<std::string, Error> WizardSteps::PromptClusterName(const std::string& defaultName) {
  auto nonEmpty = shared::ui::ValidateNonEmpty("cluster name");
  // An Error that tests true is a failure, so an empty one accepts the input. The name rules are
  // applied to the trimmed text because that is what this method returns.
  auto validate = [nonEmpty](const std::string& input) -> Error {
    if (auto err = nonEmpty(input)) return err;
    return models::ValidateClusterName(TrimSpace(input));
  };
  auto name = shared::ui::GetInput(*prompter_, "Cluster Name", defaultName, validate);
  if (!name) return std::unexpected(name.error());
  return TrimSpace(*name);
}

std::expected<models::ClusterType, Error> WizardSteps::PromptClusterType() {
  auto chosen = AskWizardMenu(*prompter_, "Cluster Type",
                              {"k3d (Recommended for local development)", "gke (Google Kubernetes Engine - Coming Soon)"});
  if (!chosen) return std::unexpected(chosen.error());
  // Tied to the item order above: index 1 is gke, and index 0 gives k3d.
  return *chosen == 1 ? models::ClusterTypeGKE : models::ClusterTypeK3d;
}

std::expected<int, Error> WizardSteps::PromptNodeCount(int defaultCount) {
  auto text = shared::ui::GetInput(*prompter_, "Number of Worker Nodes", std::to_string(defaultCount),
                                   shared::ui::ValidateIntRange("node count", 1, 10));
  if (!text) return std::unexpected(text.error());
  // The validator accepted the text, so it is a decimal number with at most
  // a leading '+'; a failure here would mean a prompter that skipped it.
  std::string_view digits = *text;
  // std::from_chars does not accept a leading plus, so "+5" is cut to "5" first. The view points
  // into text, which outlives it.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int count = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // The end test demands that the whole text was used: "3x" would parse as 3 but stop at the x,
  // and is refused.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    return std::unexpected(Errorf("please enter a valid number for node count"));
  }
  return count;
}

std::expected<std::string, Error> WizardSteps::PromptK8sVersion() {
  const std::vector<std::string> versions{"v1.31.5-k3s1", "v1.30.9-k3s1", "v1.29.13-k3s1",
                                          "Another version (vX.Y.Z or vX.Y.Z-k3sN)"};
  auto chosen = AskWizardMenu(*prompter_, "Kubernetes Version", versions);
  if (!chosen) return std::unexpected(chosen.error());
  // The last entry leads to free text, and the others are returned as they stand. With 4 entries,
  // indexes 0 to 2 pass this test and 3 falls through, so versions can be added or removed as long
  // as that entry stays last.
  if (static_cast<size_t>(*chosen) + 1 < versions.size()) return versions[static_cast<size_t>(*chosen)];
  // The same forms --version takes, checked as they are typed.
  auto text = shared::ui::GetInput(*prompter_, "Kubernetes version (vX.Y.Z or vX.Y.Z-k3sN)", "",
                                   [](const std::string& input) -> Error {
                                     auto tag = models::NormalizeK8sVersion(input);
                                     if (!tag) return tag.error();
                                     // Normalising can succeed with an empty tag, which is refused
                                     // here so that the user has to name a version.
                                     if (tag->empty()) return Errorf("enter a version such as v1.30.4");
                                     return {};
                                   });
  if (!text) return std::unexpected(text.error());
  // The tag computed in the validator is local to it, so the accepted text is normalised once more
  // to get the value to return.
  auto tag = models::NormalizeK8sVersion(*text);
  if (!tag) return std::unexpected(tag.error());
  return *tag;
}

Error WizardSteps::renderConfigurationTable(const std::vector<std::vector<std::string>>& rows) {
  io_->Print("\n");
  term::Info(*io_, "Configuration Summary\n");
  return term::PrintTable(*io_, rows, term::TableOptions{.header_row = true});
}

std::expected<bool, Error> WizardSteps::ConfirmConfiguration(const models::ClusterConfig& config) {
  const std::vector<std::vector<std::string>> rows{
      {"Setting", "Value"},
      {"Cluster Name", config.Name},
      {"Cluster Type", config.Type.String()},
      {"Node Count", std::to_string(config.NodeCount)},
      {"Kubernetes Version", config.K8sVersion},
  };
  // A true result means the table could not be printed. The settings then go out as plain lines
  // such as "Node Count: 3", starting from row 1 to leave out the header, so the user still sees
  // what is being confirmed.
  if (renderConfigurationTable(rows)) {
    std::string plain;
    for (size_t i = 1; i < rows.size(); ++i) plain += rows[i][0] + ": " + rows[i][1] + "\n";
    io_->PrintErr(plain);
  }

  auto chosen = AskWizardMenu(*prompter_, "Create cluster with this configuration?",
                              {"Yes, create the cluster", "No, go back and modify"});
  if (!chosen) return std::unexpected(chosen.error());
  // Choosing "No" is an ordinary false, not an error, and it is what makes ConfigWizard::Run start
  // another pass.
  return *chosen == 0;
}

}  // namespace tarnwick::cluster::ui
