#pragma once
// The records that describe one chart installation: what a caller asks for,
// the installation handed to every step, the configuration the wizard fills
// in, and the registry, SaaS and ingress choices inside it.

#include <array>
#include <chrono>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/chart/models/appofapps.h"
#include "platform/yaml/node.h"

namespace tarnwick::chart::utils::types {

// What the chart install command, bootstrap and the Skaffold flow ask for.
struct InstallationRequest {
  std::vector<std::string> Args{};  // the first, if any, names the cluster
  bool Force = false;
  bool DryRun = false;
  bool Verbose = false;
  std::string GitHubRepo{};
  std::string GitHubBranch{};
  std::string CertDir{};         // empty: resolved by the path resolver
  std::string DeploymentMode{};  // "oss-tenant", "saas-tenant", "saas-shared" or empty (ask)
  bool NonInteractive = false;
  // GitHubRepo was named by the user (not a default): it is installed from
  // whatever the deployment mode's own repository would be.
  bool GitHubRepoExplicit = false;
  // GitHubBranch was named by the user (--github-branch): it wins over the
  // branch the Helm values file names.
  bool GitHubBranchExplicit = false;
  // How long the whole installation may take, every retried attempt and
  // application wait included.
  std::chrono::nanoseconds WaitTimeout = std::chrono::hours(1);
  // --context: install on this kube context instead of a k3d cluster chosen
  // by name or menu; kubectl's current context is then left alone.
  std::string KubeContext{};
  // --yes: install without the confirmation question.
  bool AssumeYes = false;
  // A dry run only: the k3d cluster the plan installs on, which an earlier
  // step of the same plan would create, so it is not looked up.
  std::string PlannedCluster{};
};

// One installation, passed by value to every installation step. The
// app-of-apps record is shared between the copies.
struct ChartInstallConfig {
  std::string ClusterName{};
  bool Force = false;
  bool DryRun = false;
  bool Verbose = false;
  bool Silent = false;  // no spinners or progress animation
  bool NonInteractive = false;
  std::shared_ptr<models::AppOfAppsConfig> AppOfApps{};  // absent: install Argo CD only
  // The local TLS certificate pair goes to the app-of-apps chart; off for a
  // cluster that is not on this machine.
  bool LocalCertificates = true;

  // True when there is an app-of-apps record with a repository address.
  bool HasAppOfApps() const { return AppOfApps && !AppOfApps->GitHubRepo.empty(); }
};

// Status of one installed Helm release.
struct ChartInfo {
  std::string Name{};
  std::string Namespace{};
  std::string Status{};
  std::string Version{};
  std::string AppVersion{};
};

inline constexpr std::string_view DeploymentModeOSS = "oss";
inline constexpr std::string_view DeploymentModeSaaS = "saas";
inline constexpr std::string_view DeploymentModeSaaSShared = "saas-shared";

// The deployment modes a user names (--deployment-mode), in the order they
// are offered, each with the internal mode it stands for. Help texts,
// completion and the checks of the installing commands all read this list.
struct DeploymentModeChoice {
  std::string_view Name;
  std::string_view Mode;
  std::string_view MenuLabel;  // the wizard's menu entry
  bool SaaS;                   // a SaaS mode (its own repository, registry credentials)
};
inline constexpr std::array<DeploymentModeChoice, 3> DeploymentModeChoices{{
    {"oss-tenant", DeploymentModeOSS, "OSS Tenant deployment (Default self-hosted version)", false},
    {"saas-tenant", DeploymentModeSaaS, "SaaS Tenant deployment", true},
    {"saas-shared", DeploymentModeSaaSShared, "SaaS Shared deployment", true},
}};

// The internal deployment modes of DeploymentModeChoices. Other texts can be
// held too, so that callers can report them as unknown.
class DeploymentMode {
 public:
  DeploymentMode() = default;
  DeploymentMode(std::string_view value) : value_(value) {}
  const std::string& String() const { return value_; }
  bool IsSaaS() const {
    for (const auto& choice : DeploymentModeChoices) {
      if (choice.Mode == value_) return choice.SaaS;
    }
    return false;
  }
  bool operator==(const DeploymentMode&) const = default;

 private:
  std::string value_;
};

// The names of DeploymentModeChoices, in order.
std::vector<std::string> DeploymentModeNames();
// Those names joined by ", ": "oss-tenant, saas-tenant, saas-shared".
std::string DeploymentModeNameList();
// The choice called name (exactly), or none.
const DeploymentModeChoice* FindDeploymentModeChoice(std::string_view name);

// How the platform is reached: "localhost", "ngrok", or "gcp" in the SaaS modes.
class IngressType {
 public:
  IngressType() = default;
  IngressType(std::string_view value) : value_(value) {}
  const std::string& String() const { return value_; }
  bool operator==(const IngressType&) const = default;

 private:
  std::string value_;
};

inline constexpr std::string_view IngressTypeLocalhost = "localhost";
inline constexpr std::string_view IngressTypeNgrok = "ngrok";
inline constexpr std::string_view IngressTypeGCP = "gcp";

struct DockerRegistryConfig {
  std::string Username{};
  std::string Password{};
  std::string Email{};
  bool operator==(const DockerRegistryConfig&) const = default;
};

// JSON keys: repositoryPassword, configRepositoryPassword, saasBranch,
// ossBranch. Reading takes all four; writing leaves the two passwords out, so
// a serialised configuration never carries them.
struct SaaSConfig {
  std::string RepositoryPassword{};
  std::string ConfigRepositoryPassword{};
  std::string SaaSBranch{};
  std::string OSSBranch{};
  bool operator==(const SaaSConfig&) const = default;
};

// JSON keys: authtoken, apiKey, domain, useAllowedIPs, allowedIPs (left out
// when empty), registrationCompleted (left out when false),
// registrationStartTime (RFC 3339, left out when zero).
struct NgrokConfig {
  std::string AuthToken{};
  std::string APIKey{};
  std::string Domain{};
  bool UseAllowedIPs = false;
  std::vector<std::string> AllowedIPs{};
  bool RegistrationCompleted = false;
  std::chrono::system_clock::time_point RegistrationStartTime{};  // the epoch counts as zero
  bool operator==(const NgrokConfig&) const = default;
};

// JSON keys: type, ngrok (left out when absent).
struct IngressConfig {
  IngressType Type{};
  std::optional<types::NgrokConfig> NgrokConfig{};
  bool operator==(const IngressConfig&) const = default;
};

// What the configuration wizard (or the non-interactive path) produced.
struct ChartConfiguration {
  std::string BaseHelmValuesPath{};     // the user's values file
  std::string TempHelmValuesPath{};     // the file the installation hands to Helm
  platform::yaml::Node ExistingValues{};  // the values tree, edited in place
  std::vector<std::string> ModifiedSections{};
  std::optional<types::DeploymentMode> DeploymentMode{};  // absent in dry-run mode
  std::optional<std::string> Branch{};
  std::optional<DockerRegistryConfig> DockerRegistry{};
  std::optional<types::IngressConfig> IngressConfig{};
  std::optional<types::SaaSConfig> SaaSConfig{};
};

void to_json(nlohmann::json& j, const SaaSConfig& value);
void from_json(const nlohmann::json& j, SaaSConfig& value);
void to_json(nlohmann::json& j, const NgrokConfig& value);
void from_json(const nlohmann::json& j, NgrokConfig& value);
void to_json(nlohmann::json& j, const IngressConfig& value);
void from_json(const nlohmann::json& j, IngressConfig& value);

}  // namespace tarnwick::chart::utils::types
