/*
 * Produces the configuration for a new cluster, either from fixed defaults or by questioning the
 * user. ConfigurationHandler asks for the mode and then fills in the defaults or runs a
 * ConfigWizard. The wizard keeps one working configuration, overwrites it answer by answer, and
 * returns it once the summary is confirmed. A prompt error at any point ends the whole exchange
 * and is passed up unchanged.
 */
#include "internal/cluster/ui/wizard.h"

#include "internal/cluster/ui/prompts.h"
#include "platform/term/style.h"

namespace tarnwick::cluster::ui {

namespace term = platform::term;
using platform::errors::Error;

namespace {

// Shared by the wizard's initial state, the quick configuration and the wizard started with a name
// from the command line, so a change here reaches all three.
constexpr const char* kDefaultName = "tarnwick-dev";
constexpr int kDefaultNodes = 3;
constexpr const char* kDefaultVersion = "v1.31.5-k3s1";

models::ClusterConfig MakeConfig(std::string name, models::ClusterType type, int nodes, std::string version) {
  models::ClusterConfig config;
  config.Name = std::move(name);
  config.Type = std::move(type);
  config.NodeCount = nodes;
  config.K8sVersion = std::move(version);
  return config;
}

}  // namespace

// steps_ is built from the io_ member, since the parameter has already been moved from by then.
// This relies on io_ being declared before steps_ in the class, because members are initialised in
// declaration order.
ConfigWizard::ConfigWizard(std::shared_ptr<term::IOStreams> io, std::shared_ptr<platform::prompt::Prompter> prompter)
    : io_(std::move(io)),
      steps_(io_, std::move(prompter)),
      config_(MakeConfig(kDefaultName, models::ClusterTypeK3d, kDefaultNodes, kDefaultVersion)) {}

void ConfigWizard::SetDefaults(const std::string& name, const models::ClusterType& clusterType, int nodeCount,
                               const std::string& version) {
  // Replaces the whole working configuration. Of these values, Run offers the name and node count
  // as defaults; type and version come from menus that take no default.
  config_ = MakeConfig(name, clusterType, nodeCount, version);
}

std::expected<models::ClusterConfig, Error> ConfigWizard::Run() {
  // Each pass repeats all the questions. If the user enters "demo" and 5 nodes and then declines,
  // the next pass offers "demo" and 5, while both menus start on their first item again.
  for (;;) {
    term::Info(*io_, "Cluster Configuration Wizard");
    term::Info(*io_, "Configure your new Kubernetes cluster step by step");
    io_->Print("\n");

    auto name = steps_.PromptClusterName(config_.Name);
    if (!name) return std::unexpected(name.error());
    config_.Name = *name;

    auto type = steps_.PromptClusterType();
    if (!type) return std::unexpected(type.error());
    config_.Type = *type;

    auto nodes = steps_.PromptNodeCount(config_.NodeCount);
    if (!nodes) return std::unexpected(nodes.error());
    config_.NodeCount = *nodes;

    auto version = steps_.PromptK8sVersion();
    if (!version) return std::unexpected(version.error());
    config_.K8sVersion = *version;

    auto confirmed = steps_.ConfirmConfiguration(config_);
    if (!confirmed) return std::unexpected(confirmed.error());
    if (*confirmed) return config_;
  }
}

ConfigurationHandler::ConfigurationHandler(std::shared_ptr<term::IOStreams> io,
                                           std::shared_ptr<platform::prompt::Prompter> prompter)
    : io_(std::move(io)),
      prompter_(std::move(prompter)) {}

std::expected<ConfigurationHandler::Mode, Error> ConfigurationHandler::showCreationModeSelection() {
  term::Info(*io_, "How would you like to create your cluster?\n");
  io_->Print("\n");
  auto chosen = AskWizardMenu(*prompter_, "Creation Mode", {"Default configuration", "Interactive configuration"});
  if (!chosen) return std::unexpected(chosen.error());
  // The index follows the order of the items above: 0 is the default configuration, 1 the
  // interactive one. Reordering them means changing this test.
  return *chosen == 0 ? Mode::Quick : Mode::Wizard;
}

models::ClusterConfig ConfigurationHandler::getQuickConfig(const std::string& clusterName) const {
  return MakeConfig(clusterName.empty() ? kDefaultName : clusterName, models::ClusterTypeK3d, kDefaultNodes,
                    kDefaultVersion);
}

std::expected<models::ClusterConfig, Error> ConfigurationHandler::getWizardConfig(const std::string& clusterName) {
  ConfigWizard wizard(io_, prompter_);
  // Without a name, the wizard keeps the defaults set by its constructor.
  if (!clusterName.empty()) wizard.SetDefaults(clusterName, models::ClusterTypeK3d, kDefaultNodes, kDefaultVersion);
  return wizard.Run();
}

std::expected<models::ClusterConfig, Error> ConfigurationHandler::GetClusterConfig(const std::string& clusterName) {
  auto mode = showCreationModeSelection();
  if (!mode) return std::unexpected(mode.error());
  if (*mode == Mode::Quick) return getQuickConfig(clusterName);
  return getWizardConfig(clusterName);
}

}  // namespace tarnwick::cluster::ui
