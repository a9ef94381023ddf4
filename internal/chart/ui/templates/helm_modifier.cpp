/*
 * Loads the chart's values tree, merges the wizard's answers into it and writes the result as the
 * temporary values file. The tree belongs to the caller and is passed into each call; the object
 * itself contributes only the directory in which the files are found. Callers load first, then
 * apply the configuration, then create the temporary file, since creating it writes the tree
 * exactly as given. The getters read the current settings from the same tree, with a default for
 * what is missing, so that questions can show them.
 */
#include "internal/chart/ui/templates/helm_modifier.h"

#include <sys/stat.h>

#include <cerrno>

#include "internal/chart/utils/config/settings.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/yaml/codec.h"
#include "platform/yaml/path.h"

namespace tarnwick::chart::ui::templates {

namespace errs = platform::errors;
namespace sys = platform::sys;
namespace yaml = platform::yaml;
namespace types = chart::utils::types;

std::string HelmValuesModifier::PathOf(std::string_view name) const { return sys::JoinPath(directory_, name); }

std::expected<Node, Error> HelmValuesModifier::LoadExistingValues(const std::string& path) const {
  struct stat st{};
  // Only a missing file gets the "not found" text. Other stat failures, such as a denied
  // permission on the directory, are left for ReadFile to report with its own cause.
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    return std::unexpected(errs::Errorf("helm values file not found at %s", path));
  }
  std::string text;
  if (auto err = sys::ReadFile(path, text)) {
    return std::unexpected(errs::Errorf("failed to read helm values file: %w", err));
  }
  auto values = yaml::ParseMapping(text);
  if (!values) return std::unexpected(errs::Errorf("failed to parse helm values YAML: %w", values.error()));
  return values;
}

std::expected<Node, Error> HelmValuesModifier::LoadOrCreateBaseValues() const {
  std::string path = PathOf(BaseValuesFileName);
  struct stat st{};
  // Having no base file is a normal start, not an error: the run begins with an empty mapping, and
  // the sections are created as settings are applied. A file that exists but cannot be parsed is
  // still an error, so the user's settings are not silently dropped.
  if (::stat(path.c_str(), &st) != 0) return Node::Mapping();
  return LoadExistingValues(path);
}

Error HelmValuesModifier::WriteValues(const Node& values, const std::string& path) const {
  // The text is complete before the target is touched, so a tree that cannot be emitted leaves an
  // earlier file as it was.
  auto text = yaml::Emit(values);
  if (!text) return errs::Errorf("failed to marshal updated helm values: %w", text.error());
  // The file may hold registry passwords and access tokens: owner only.
  if (auto err = sys::WriteFileAtomic(path, *text, 0600)) {
    return errs::Errorf("failed to write updated helm values file: %w", err);
  }
  return {};
}

std::expected<std::string, Error> HelmValuesModifier::CreateTemporaryValuesFile(const Node& values) const {
  std::string path = PathOf(TempValuesFileName);
  if (auto err = WriteValues(values, path)) {
    return std::unexpected(errs::Errorf("failed to create temporary values file: %w", err));
  }
  return path;
}

// Changes values in place, and only for the parts that config holds: an absent Branch,
// DockerRegistry or SaaSConfig leaves its keys as loaded.
Error HelmValuesModifier::ApplyConfiguration(Node& values, const types::ChartConfiguration& config) const {
  const auto& mode = config.DeploymentMode;
  if (mode) {
    if (auto err = applyDeploymentMode(values, *mode)) {
      return errs::Errorf("failed to apply deployment mode: %w", err);
    }
  }
  // In the SaaS modes the OSS branch comes from SaaSConfig instead, so config.Branch is ignored
  // there and cannot compete for the same key.
  if (config.Branch && mode && *mode == types::DeploymentModeOSS) updateOSSBranch(values, *config.Branch);
  if (config.DockerRegistry) {
    Node& registry = yaml::EnsureMapping(values, {"registry"});
    // The same credentials field serves both kinds of deployment, and the mode picks the section:
    // "saas" or "saas-shared" writes to registry.ghcr, "oss" to registry.docker. A configuration
    // without a mode also goes to registry.docker.
    Node& target = yaml::EnsureMapping(registry, {mode && mode->IsSaaS() ? "ghcr" : "docker"});
    target.Set("username", Node::String(config.DockerRegistry->Username));
    target.Set("password", Node::String(config.DockerRegistry->Password));
    target.Set("email", Node::String(config.DockerRegistry->Email));
  }
  if (config.SaaSConfig) {
    if (auto err = applySaaSConfig(values, *config.SaaSConfig)) {
      return errs::Errorf("failed to apply SaaS configuration: %w", err);
    }
  }
  return {};
}

// Both flags are written each time, so changing the mode also turns the other section off. Going
// from SaaS to OSS sets oss.enabled to true and saas.enabled to false. An unknown mode fails
// before either flag is set.
Error HelmValuesModifier::applyDeploymentMode(Node& values, const types::DeploymentMode& mode) const {
  Node& deployment = yaml::EnsureMapping(values, {"deployment"});
  if (mode == types::DeploymentModeOSS) {
    ensureDeploymentSection(deployment, "oss", true);
    ensureDeploymentSection(deployment, "saas", false);
    return {};
  }
  if (mode.IsSaaS()) {
    ensureDeploymentSection(deployment, "oss", false);
    ensureDeploymentSection(deployment, "saas", true);
    return {};
  }
  return errs::Errorf("unknown deployment mode: %s", mode.String());
}

void HelmValuesModifier::ensureDeploymentSection(Node& deployment, std::string_view name, bool enabled) const {
  // Sets just the "enabled" key, creating the section if needed, so disabling a section does not
  // clear its other settings.
  yaml::EnsureMapping(deployment, {name}).Set("enabled", Node::Bool(enabled));
}

void HelmValuesModifier::updateOSSBranch(Node& values, const std::string& branch) const {
  yaml::SetPath(values, {"deployment", "oss", "repository", "branch"}, Node::String(branch));
}

Error HelmValuesModifier::applySaaSConfig(Node& values, const types::SaaSConfig& saas) const {
  yaml::SetPath(values, {"deployment", "saas", "repository", "password"}, Node::String(saas.RepositoryPassword));
  yaml::SetPath(values, {"deployment", "saas", "repository", "branch"}, Node::String(saas.SaaSBranch));
  yaml::SetPath(values, {"deployment", "saas", "config", "password"}, Node::String(saas.ConfigRepositoryPassword));
  // The OSS branch is written even though applyDeploymentMode has disabled the oss section for
  // SaaS. It is the same key that GetCurrentOSSBranch reads, so the two paths must stay equal.
  yaml::SetPath(values, {"deployment", "oss", "repository", "branch"}, Node::String(saas.OSSBranch));
  return {};
}

std::string HelmValuesModifier::GetCurrentOSSBranch(const Node& values) const {
  return yaml::GetString(values, {"deployment", "oss", "repository", "branch"}, "main");
}

types::DockerRegistryConfig HelmValuesModifier::GetCurrentDockerSettings(const Node& values) const {
  // The defaults are filled in first, and each key found under registry.docker then replaces its
  // own field. A mapping with only a username keeps the default password and email; with no such
  // mapping, all three defaults are returned.
  types::DockerRegistryConfig current{
      .Username = "default",
      .Password = "****",
      .Email = std::string(chart::utils::config::DefaultRegistryEmail),
  };
  if (const Node* docker = yaml::LookupMapping(values, {"registry", "docker"})) {
    current.Username = yaml::GetString(*docker, {"username"}, current.Username);
    current.Password = yaml::GetString(*docker, {"password"}, current.Password);
    current.Email = yaml::GetString(*docker, {"email"}, current.Email);
  }
  return current;
}

std::string HelmValuesModifier::GetCurrentIngressSettings(const Node& values) const {
  // Only the ngrok flag under deployment.oss is read. If it is missing or false, the answer is
  // "localhost", whatever the localhost section says.
  return yaml::GetBool(values, {"deployment", "oss", "ingress", "ngrok", "enabled"}, false) ? "ngrok" : "localhost";
}

}  // namespace tarnwick::chart::ui::templates
