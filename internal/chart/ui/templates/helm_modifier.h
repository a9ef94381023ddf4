#pragma once
// Loads the user's Helm values file into a values tree, applies the
// installation's choices to the tree, and writes the whole tree to the
// temporary values file that Helm is given. The user's own file is never
// written here.
//
// Every operation edits the caller's tree in place; keys the program does not
// know pass through unchanged.

#include <expected>
#include <string>
#include <string_view>

#include "internal/chart/utils/types/types.h"
#include "platform/errors/errors.h"
#include "platform/yaml/node.h"

namespace tarnwick::chart::ui::templates {

using platform::errors::Error;
using platform::yaml::Node;

inline constexpr std::string_view BaseValuesFileName = "helm-values.yaml";
inline constexpr std::string_view TempValuesFileName = "helm-values-tmp.yaml";

class HelmValuesModifier {
 public:
  // Files relative to the process's working directory.
  HelmValuesModifier() = default;
  // Files inside directory instead (tests).
  explicit HelmValuesModifier(std::string directory) : directory_(std::move(directory)) {}

  // The tree of the values file at path. Errors: "helm values file not found
  // at <path>", "failed to read helm values file: ...", "failed to parse helm
  // values YAML: ..." (also for a top level that is not a mapping). An empty
  // file is an empty tree.
  std::expected<Node, Error> LoadExistingValues(const std::string& path) const;
  // The tree of "helm-values.yaml", or an empty tree when that file cannot be
  // looked up (missing, no access). Read and parse errors pass through.
  std::expected<Node, Error> LoadOrCreateBaseValues() const;
  // Writes values to "helm-values-tmp.yaml" and returns that path. Errors are
  // WriteValues' wrapped as "failed to create temporary values file: ...".
  std::expected<std::string, Error> CreateTemporaryValuesFile(const Node& values) const;
  // Writes values to path (sorted keys, four-space indent, mode 0600) through
  // a temporary file renamed into place, so a failed write leaves an existing
  // file untouched. Errors: "failed to marshal updated helm values: ...",
  // "failed to write updated helm values file: ...".
  Error WriteValues(const Node& values, const std::string& path) const;

  // Applies, in order: the deployment mode; the branch (mode "oss" only); the
  // registry credentials (under registry.ghcr in the SaaS modes, else
  // registry.docker); the SaaS settings. Absent members are skipped; an
  // unknown mode stops everything ("failed to apply deployment mode: ...").
  Error ApplyConfiguration(Node& values, const chart::utils::types::ChartConfiguration& config) const;

  // deployment.oss.enabled / deployment.saas.enabled for a mode;
  // "unknown deployment mode: <mode>" for any other (the deployment mapping
  // is created all the same).
  Error applyDeploymentMode(Node& values, const chart::utils::types::DeploymentMode& mode) const;
  // <deployment>.<name>.enabled = enabled, keeping the section's other keys.
  void ensureDeploymentSection(Node& deployment, std::string_view name, bool enabled) const;
  // deployment.oss.repository.branch = branch.
  void updateOSSBranch(Node& values, const std::string& branch) const;
  // The repository and config passwords and both branches. Never fails.
  Error applySaaSConfig(Node& values, const chart::utils::types::SaaSConfig& saas) const;

  // deployment.oss.repository.branch when it is a string, else "main".
  std::string GetCurrentOSSBranch(const Node& values) const;
  // registry.docker's string username/password/email over the defaults
  // "default", "****" and the placeholder e-mail.
  chart::utils::types::DockerRegistryConfig GetCurrentDockerSettings(const Node& values) const;
  // "ngrok" when deployment.oss.ingress.ngrok.enabled is the boolean true,
  // else "localhost".
  std::string GetCurrentIngressSettings(const Node& values) const;

 private:
  std::string PathOf(std::string_view name) const;

  std::string directory_;
};

inline HelmValuesModifier NewHelmValuesModifier() { return HelmValuesModifier(); }

}  // namespace tarnwick::chart::ui::templates
