#pragma once
// The chart configuration wizard: asks how the platform is deployed (OSS
// tenant, SaaS tenant, SaaS shared) and whether to take the defaults or go
// through the questions, collects the answers over the values tree loaded
// from "helm-values.yaml", and at the very end writes the temporary values
// file "helm-values-tmp.yaml" (owner-only, through a temporary file renamed
// into place).
//
// Nothing is written before the last question has been answered: a failed or
// interrupted run leaves no temporary values file behind, and the user's
// "helm-values.yaml" is only ever read. Secrets (repository tokens, registry
// passwords, ngrok credentials) are asked with masked input, kept in the
// returned configuration and written only into the temporary values file;
// they never appear in output or error texts.

#include <expected>
#include <memory>
#include <string>

#include "internal/chart/ui/configuration/branch.h"
#include "internal/chart/ui/configuration/docker.h"
#include "internal/chart/ui/configuration/helpers.h"
#include "internal/chart/ui/configuration/ingress.h"
#include "internal/chart/ui/templates/helm_modifier.h"
#include "internal/chart/utils/types/types.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::ui::configuration {

struct WizardOptions {
  // Where "helm-values.yaml" is read and "helm-values-tmp.yaml" written;
  // empty: the process's working directory.
  std::string workingDirectory{};
  // What a question asked without a terminal tells the user to do instead.
  std::string nonInteractiveHint{DefaultNonInteractiveHint};
};

class ConfigurationWizard {
 public:
  // io and prompter must be given; the wizard uses nothing else to talk to
  // the user. Makes one values modifier and the branch, Docker and ingress
  // configurators over it.
  ConfigurationWizard(std::shared_ptr<platform::term::IOStreams> io,
                      std::shared_ptr<platform::prompt::Prompter> prompter, WizardOptions options = {});

  // Asks the deployment mode, then the configuration mode, and runs the
  // defaults or the questions. The result names the written file in
  // TempHelmValuesPath. Prompt errors (an interrupt reads "^C") come back
  // wrapped in the failing step's context; a run whose context ends stops at
  // the next question with the context's error.
  std::expected<chart::utils::types::ChartConfiguration, Error> ConfigureHelmValues(const Context& ctx) const;
  // The same with the deployment mode already chosen ("oss", "saas" or
  // "saas-shared"; any other fails at once with "unknown deployment mode: <mode>").
  std::expected<chart::utils::types::ChartConfiguration, Error> ConfigureHelmValuesWithMode(
      const Context& ctx, const chart::utils::types::DeploymentMode& mode) const;

  std::shared_ptr<const templates::HelmValuesModifier> modifier;
  BranchConfigurator branchConfig;
  DockerConfigurator dockerConfig;
  IngressConfigurator ingressConfig;

 private:
  ConfigurationWizard(std::shared_ptr<const Asker> asker, std::shared_ptr<const templates::HelmValuesModifier> modifier,
                      std::string workingDirectory);

  // The two menus.
  std::expected<chart::utils::types::DeploymentMode, Error> showDeploymentModeSelection(const Context& ctx) const;
  std::expected<std::string, Error> showConfigurationModeSelection(const Context& ctx) const;
  std::expected<chart::utils::types::ChartConfiguration, Error> configureWith(
      const Context& ctx, const chart::utils::types::DeploymentMode& mode) const;

  // The two ways through.
  std::expected<chart::utils::types::ChartConfiguration, Error> configureWithDefaults(
      const Context& ctx, const chart::utils::types::DeploymentMode& mode) const;
  std::expected<chart::utils::types::ChartConfiguration, Error> configureInteractive(
      const Context& ctx, const chart::utils::types::DeploymentMode& mode) const;
  std::expected<chart::utils::types::ChartConfiguration, Error> loadBaseValues() const;
  Error createTemporaryValuesFile(const Context& ctx, chart::utils::types::ChartConfiguration& config) const;

  // The SaaS access step.
  Error configureSaaSDefaults(const Context& ctx, chart::utils::types::ChartConfiguration& config) const;
  Error configureSaaSInteractive(const Context& ctx, chart::utils::types::ChartConfiguration& config) const;
  struct SaaSAccess {
    std::string repositoryPassword;
    std::string configRepositoryPassword;
    chart::utils::types::DockerRegistryConfig ghcr;
  };
  std::expected<SaaSAccess, Error> askSaaSAccess(const Context& ctx,
                                                 const chart::utils::types::ChartConfiguration& config) const;
  std::expected<std::string, Error> configureSaaSBranch(const Context& ctx,
                                                        const chart::utils::types::ChartConfiguration& config) const;
  std::expected<std::string, Error> configureOSSBranchForSaaS(
      const Context& ctx, const chart::utils::types::ChartConfiguration& config) const;
  std::expected<chart::utils::types::DockerRegistryConfig, Error> configureGHCRCredentials(
      const Context& ctx, const chart::utils::types::ChartConfiguration& config) const;

  std::shared_ptr<const Asker> asker_;
  std::string workingDirectory_;
};

ConfigurationWizard NewConfigurationWizard(std::shared_ptr<platform::term::IOStreams> io,
                                           std::shared_ptr<platform::prompt::Prompter> prompter,
                                           WizardOptions options = {});

// deployment.saas.repository.branch when it is a string, else "main".
std::string getSaaSBranchFromValues(const platform::yaml::Node& values);

}  // namespace tarnwick::chart::ui::configuration
