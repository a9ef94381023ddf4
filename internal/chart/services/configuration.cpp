// The installation's first step: the configuration it installs with (the
// dry run's, the non-interactive one from the existing values, or the
// wizard's), the repository address it clones, and the settings dropped for
// a target that is not on this machine.

#include "internal/chart/providers/git/credentials.h"
#include "internal/chart/services/chart_service.h"
#include "internal/chart/services/validation.h"
#include "internal/chart/ui/configuration/helpers.h"
#include "internal/chart/ui/configuration/wizard.h"
#include "internal/chart/ui/templates/helm_modifier.h"
#include "internal/chart/utils/config/models.h"
#include "internal/chart/utils/config/settings.h"
#include "internal/chart/utils/errors/chart_errors.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/term/style.h"
#include "platform/yaml/path.h"

namespace tarnwick::chart::services {

namespace chart_errors = utils::errors;
namespace errors = platform::errors;
namespace target = cluster::target;
namespace term = platform::term;
using errors::Error;
using errors::Errorf;
using errors::Sprintf;
using utils::types::DeploymentMode;

std::string InstallationWorkflow::valuesPath(std::string_view name) const {
  return platform::sys::JoinPath(service_.collaborators().workingDirectory, name);
}

// The configuration for a run that may ask nothing: the base values with the requested mode
// applied, written to a temporary file, then validated. The order matters, since the file must
// hold the values after the mode is applied.
std::expected<ChartConfiguration, Error> InstallationWorkflow::loadExistingConfiguration(
    const InstallationRequest& request) {
  const auto& c = service_.collaborators();
  ui::templates::HelmValuesModifier modifier(c.workingDirectory);
  auto values = modifier.LoadOrCreateBaseValues();
  if (!values) return std::unexpected(Errorf("failed to load helm-values.yaml: %w", values.error()));
  auto mode = MapDeploymentMode(request.DeploymentMode);
  if (!mode) return std::unexpected(mode.error());

  // Only the mode is set here, so ApplyConfiguration gets no other choice to work from. The
  // configuration that is returned is built separately below.
  ChartConfiguration modeOnly;
  modeOnly.DeploymentMode = *mode;
  if (Error err = modifier.ApplyConfiguration(*values, modeOnly)) {
    return std::unexpected(Errorf("failed to auto-configure deployment mode: %w", err));
  }
  auto path = modifier.CreateTemporaryValuesFile(*values);
  // Its error already reads "failed to create temporary values file: ...".
  if (!path) return std::unexpected(path.error());

  ChartConfiguration config;
  config.BaseHelmValuesPath = valuesPath(ui::templates::BaseValuesFileName);
  config.TempHelmValuesPath = *path;
  // The values are moved out here, so anything that reads them, like the temporary file above, has
  // to come before this line.
  config.ExistingValues = std::move(*values);
  config.DeploymentMode = *mode;
  // Validation runs on the finished configuration, after the temporary file exists; a failure
  // returns without removing that file here.
  if (Error err = ConfigurationValidator().ValidateConfiguration(config)) {
    return std::unexpected(Errorf("configuration validation failed: %w", err));
  }
  // The shared SaaS repository is private: its password, which the values
  // must hold for this mode, is what the clone authenticates with.
  if (*mode == DeploymentMode(utils::types::DeploymentModeSaaSShared)) {
    utils::types::SaaSConfig saas;
    // A missing password becomes an empty string, not an error at this point.
    saas.RepositoryPassword =
        platform::yaml::LookupString(config.ExistingValues, {"deployment", "saas", "repository", "password"})
            .value_or("");
    config.SaaSConfig = saas;
  }
  return config;
}

// Three sources are tried in a fixed order: dry run, non-interactive, wizard. A dry run comes
// first, so together with non-interactive it still takes the dry-run path and needs no deployment
// mode.
std::expected<ChartConfiguration, Error> InstallationWorkflow::obtainConfiguration(const Context& ctx,
                                                                                   const InstallationRequest& request) {
  const auto& c = service_.collaborators();
  if (request.DryRun) {
    auto values = ui::templates::HelmValuesModifier(c.workingDirectory).LoadOrCreateBaseValues();
    if (!values) return std::unexpected(Errorf("failed to load base values for dry-run: %w", values.error()));
    ChartConfiguration config;
    config.BaseHelmValuesPath = valuesPath(ui::templates::BaseValuesFileName);
    // Just the path the plan will show. This branch never calls CreateTemporaryValuesFile, so the
    // file may be absent or left from an earlier run.
    config.TempHelmValuesPath = valuesPath(ui::templates::TempValuesFileName);
    config.ExistingValues = std::move(*values);
    term::Info(*c.io, "Using existing configuration (dry-run mode)");
    if (!request.DeploymentMode.empty()) {
      // The plan follows the mode as a real run would: its repository, and
      // the values it switches on (applied in memory; nothing is written).
      auto mode = MapDeploymentMode(request.DeploymentMode);
      if (!mode) return std::unexpected(mode.error());
      ChartConfiguration modeOnly;
      modeOnly.DeploymentMode = *mode;
      if (Error err = ui::templates::HelmValuesModifier(c.workingDirectory)
                          .ApplyConfiguration(config.ExistingValues, modeOnly)) {
        return std::unexpected(Errorf("failed to auto-configure deployment mode: %w", err));
      }
      config.DeploymentMode = *mode;
      // Reads the values after the mode was applied, so the plan reports the outcome and not the
      // file's old state. A missing key counts as false.
      const auto enabled = [&](const char* section) {
        return platform::yaml::GetBool(config.ExistingValues, {"deployment", section, "enabled"}, false) ? "true"
                                                                                                        : "false";
      };
      // The address can carry credentials when the user typed them into it, so SplitCredentials
      // takes them off and only the URL part is printed.
      c.io->Print(Sprintf("Would use deployment mode %s: repository %s, values %s with deployment.oss.enabled=%s, "
                          "deployment.saas.enabled=%s\n",
                          mode->String(),
                          providers::git::SplitCredentials(RepositoryForInstallation(request, config)).URL,
                          ui::templates::TempValuesFileName, enabled("oss"), enabled("saas")));
    }
    return config;
  }
  if (request.NonInteractive) {
    // There is nobody to ask for the mode, so its absence stops the run before any values are
    // read.
    if (request.DeploymentMode.empty()) {
      return std::unexpected(errors::New("--deployment-mode is required when using --non-interactive"));
    }
    term::Warning(*c.io, Sprintf("Running in non-interactive mode with %s deployment\n", request.DeploymentMode));
    auto config = loadExistingConfiguration(request);
    if (!config) return std::unexpected(Errorf("non-interactive configuration failed: %w", config.error()));
    return config;
  }

  ui::configuration::ConfigurationWizard wizard(
      c.io, c.prompter,
      ui::configuration::WizardOptions{.workingDirectory = c.workingDirectory,
                                       .nonInteractiveHint = std::string(ui::configuration::DefaultNonInteractiveHint)});
  if (!request.DeploymentMode.empty()) {
    term::Warning(*c.io, Sprintf("Deployment mode pre-selected: %s\n", request.DeploymentMode));
    // The mode is mapped before the wizard starts, so a bad mode fails before the first question.
    // Its error gets the same prefix as a wizard failure.
    auto mode = MapDeploymentMode(request.DeploymentMode);
    if (!mode) return std::unexpected(Errorf("configuration wizard failed: %w", mode.error()));
    auto config = wizard.ConfigureHelmValuesWithMode(ctx, *mode);
    if (!config) return std::unexpected(Errorf("configuration wizard failed: %w", config.error()));
    return config;
  }
  auto config = wizard.ConfigureHelmValues(ctx);
  if (!config) {
    // Wrapped twice, so the text reads "configuration wizard failed: helm values configuration
    // failed: ..." followed by the cause.
    return std::unexpected(
        Errorf("configuration wizard failed: %w", Errorf("helm values configuration failed: %w", config.error())));
  }
  return config;
}

// Picks the address to clone. A repository the user named explicitly wins; otherwise the mode's
// own repository replaces the request's default, and without a mode the request's address stays as
// it is.
std::string RepositoryForInstallation(const InstallationRequest& request, const ChartConfiguration& config) {
  std::string repo = request.GitHubRepo;
  if (config.DeploymentMode && !request.GitHubRepoExplicit) {
    repo = utils::config::GetRepositoryURL(config.DeploymentMode->String());
  }
  const bool shared =
      config.DeploymentMode && *config.DeploymentMode == DeploymentMode(utils::types::DeploymentModeSaaSShared);
  // Credentials are added only for the shared SaaS mode with its SaaSConfig filled in. The dry run
  // above leaves SaaSConfig unset, so its address gets no password here.
  if (!shared || !config.SaaSConfig) return repo;
  // The password belongs to the shared repository's host: an address the
  // user named on another host never receives it.
  return providers::git::WithPasswordForHost(
      repo, providers::git::AddressHost(utils::config::DefaultSaaSSharedRepositoryURL),
      config.SaaSConfig->RepositoryPassword);
}

// Turns off the localhost ingress in the values and rewrites the temporary file if that changed
// anything. The target is not tested here: where only supplies the warning's text, so the caller
// decides when this applies.
Error InstallationWorkflow::skipLocalOnlySettings(const InstallationRequest& request, ChartConfiguration& config,
                                                 const target::Target& where) {
  const auto& c = service_.collaborators();
  bool changed = false;
  for (const char* mode : {"oss", "saas"}) {
    // A missing key reads as false and is skipped, so EnsureMapping never adds an ingress section
    // to values that had none. With oss enabled and saas absent, only the oss entry is rewritten.
    if (!platform::yaml::GetBool(config.ExistingValues, {"deployment", mode, "ingress", "localhost", "enabled"}, false)) {
      continue;
    }
    platform::yaml::EnsureMapping(config.ExistingValues, {"deployment", mode, "ingress", "localhost"})
        .Set("enabled", platform::yaml::Node::Bool(false));
    changed = true;
  }
  if (!changed) return {};
  term::Warning(*c.io, Sprintf("Skipping the localhost ingress: %s is not a cluster on this machine, so localhost "
                               "would not reach it\n",
                               where.Describe()));
  // A dry run writes nothing; the plan shows helm reading the file as it is.
  if (request.DryRun) return {};
  // The temporary file was written before the ingress was switched off, so it is written again and
  // the configuration pointed at the new path. Without this, helm would still be given the old
  // setting.
  auto path = ui::templates::HelmValuesModifier(c.workingDirectory).CreateTemporaryValuesFile(config.ExistingValues);
  if (!path) return Errorf("failed to create temporary values file: %w", path.error());
  config.TempHelmValuesPath = *path;
  return {};
}

}  // namespace tarnwick::chart::services
