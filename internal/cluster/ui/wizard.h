#pragma once
// Where "cluster create" gets its configuration when it may ask: a choice
// between quick defaults and a step-by-step wizard (name, type, node count,
// Kubernetes version, then a summary to confirm). Declining the summary
// starts the wizard over with the answers given so far as the defaults.
// Nothing is created here.

#include <expected>
#include <memory>
#include <string>

#include "internal/cluster/models/types.h"
#include "internal/cluster/ui/wizard_steps.h"
#include "platform/errors/errors.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::cluster::ui {

// The step-by-step wizard and its working configuration, which carries the
// answers from one pass to the next.
class ConfigWizard {
 public:
  // Starts as "tarnwick-dev", "k3d", 3 nodes, version "latest". io and
  // prompter are required.
  explicit ConfigWizard(std::shared_ptr<platform::term::IOStreams> io,
                        std::shared_ptr<platform::prompt::Prompter> prompter);

  void SetDefaults(const std::string& name, const models::ClusterType& clusterType, int nodeCount,
                   const std::string& version);
  // Asks until the user confirms a configuration; any prompt error ends it.
  std::expected<models::ClusterConfig, platform::errors::Error> Run();

  const models::ClusterConfig& Config() const { return config_; }

 private:
  std::shared_ptr<platform::term::IOStreams> io_;
  WizardSteps steps_;
  models::ClusterConfig config_;
};


class ConfigurationHandler {
 public:
  // io and prompter are required.
  explicit ConfigurationHandler(std::shared_ptr<platform::term::IOStreams> io,
                                std::shared_ptr<platform::prompt::Prompter> prompter);

  // Asks for the creation mode, then returns the quick defaults or the
  // wizard's result. clusterName (may be empty) is the command line's name,
  // used as the name or offered as the wizard's default.
  std::expected<models::ClusterConfig, platform::errors::Error> GetClusterConfig(const std::string& clusterName);

 private:
  enum class Mode { Quick, Wizard };
  std::expected<Mode, platform::errors::Error> showCreationModeSelection();
  models::ClusterConfig getQuickConfig(const std::string& clusterName) const;
  std::expected<models::ClusterConfig, platform::errors::Error> getWizardConfig(const std::string& clusterName);

  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::prompt::Prompter> prompter_;
};

}  // namespace tarnwick::cluster::ui
