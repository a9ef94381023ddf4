#pragma once
// The single questions of the cluster creation wizard. Each returns the
// prompt kit's error unchanged (an interrupt included), which ends the
// wizard. Text prompts keep asking until their input passes validation.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "internal/cluster/models/types.h"
#include "platform/errors/errors.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::cluster::ui {

class WizardSteps {
 public:
  // io and prompter are required.
  explicit WizardSteps(std::shared_ptr<platform::term::IOStreams> io,
                       std::shared_ptr<platform::prompt::Prompter> prompter);

  // "Cluster Name", defaultName offered; must be non-empty and a valid
  // cluster name. The answer comes back trimmed.
  std::expected<std::string, platform::errors::Error> PromptClusterName(const std::string& defaultName);
  // "k3d" or "gke" (gke has no provider yet; creating it fails later).
  std::expected<models::ClusterType, platform::errors::Error> PromptClusterType();
  // "Number of Worker Nodes", defaultCount offered; a whole number 1 to 10.
  std::expected<int, platform::errors::Error> PromptNodeCount(int defaultCount);
  // One of the pinned k3s versions, or one typed in the forms --version
  // takes (vX.Y.Z becomes vX.Y.Z-k3s1).
  std::expected<std::string, platform::errors::Error> PromptK8sVersion();
  // Shows the configuration as a table and asks whether to create it.
  std::expected<bool, platform::errors::Error> ConfirmConfiguration(const models::ClusterConfig& config);

  // An empty line, "Configuration Summary" and the rows as a table with the
  // first row as header. Returns the table's error (nothing drawn then).
  platform::errors::Error renderConfigurationTable(const std::vector<std::vector<std::string>>& rows);

 private:
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::prompt::Prompter> prompter_;
};

}  // namespace tarnwick::cluster::ui
