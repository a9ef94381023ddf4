/*
 * Runs the wizard from the first menu to the written values file. A deployment mode, asked for or
 * given, leads to the configuration mode menu, and from there to either the defaults or the full
 * set of questions. Both ways load the base values into one ChartConfiguration, which the steps
 * then fill in turn, and both end in createTemporaryValuesFile, which merges the answers into the
 * values tree and writes it. The first error ends the run and discards that configuration, so the
 * order of steps decides what the user has answered before a failure shows.
 */
#include "internal/chart/ui/configuration/wizard.h"

#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/term/style.h"

namespace tarnwick::chart::ui::configuration {

namespace errs = platform::errors;
namespace term = platform::term;
namespace types = chart::utils::types;

// The working directory goes to both the modifier and the wizard, so that they agree on where the
// files are. It is copied for both and not moved, because the evaluation order of the arguments is
// unspecified and a move could leave the other one empty.
ConfigurationWizard::ConfigurationWizard(std::shared_ptr<platform::term::IOStreams> io,
                                         std::shared_ptr<platform::prompt::Prompter> prompter, WizardOptions options)
    : ConfigurationWizard(
          std::make_shared<const Asker>(std::move(io), std::move(prompter), std::move(options.nonInteractiveHint)),
          std::make_shared<const templates::HelmValuesModifier>(options.workingDirectory), options.workingDirectory) {}

// Members are initialised in the order of their declaration, not of this list. asker_ must stay
// declared after the three configurators: it moves from asker, and they would otherwise receive a
// null pointer. Within the initialisers, modifier means the parameter, which is copied and so
// stays valid for each use.
ConfigurationWizard::ConfigurationWizard(std::shared_ptr<const Asker> asker,
                                         std::shared_ptr<const templates::HelmValuesModifier> modifier,
                                         std::string workingDirectory)
    : modifier(modifier),
      branchConfig(NewBranchConfigurator(modifier, asker)),
      dockerConfig(NewDockerConfigurator(modifier, asker)),
      ingressConfig(NewIngressConfigurator(modifier, asker)),
      asker_(std::move(asker)),
      workingDirectory_(std::move(workingDirectory)) {}

ConfigurationWizard NewConfigurationWizard(std::shared_ptr<platform::term::IOStreams> io,
                                           std::shared_ptr<platform::prompt::Prompter> prompter,
                                           WizardOptions options) {
  return ConfigurationWizard(std::move(io), std::move(prompter), std::move(options));
}

std::expected<types::ChartConfiguration, Error> ConfigurationWizard::ConfigureHelmValues(const Context& ctx) const {
  auto mode = showDeploymentModeSelection(ctx);
  if (!mode) return std::unexpected(mode.error());
  return configureWith(ctx, *mode);
}

std::expected<types::ChartConfiguration, Error> ConfigurationWizard::ConfigureHelmValuesWithMode(
    const Context& ctx, const types::DeploymentMode& mode) const {
  // An unknown mode could only fail when the file is written: say so before
  // the first question rather than after the last.
  if (mode != types::DeploymentModeOSS && !mode.IsSaaS()) {
    return std::unexpected(errs::Errorf("unknown deployment mode: %s", mode.String()));
  }
  return configureWith(ctx, mode);
}

std::expected<types::ChartConfiguration, Error> ConfigurationWizard::configureWith(
    const Context& ctx, const types::DeploymentMode& mode) const {
  auto how = showConfigurationModeSelection(ctx);
  if (!how) return std::unexpected(how.error());
  if (*how == "default") return configureWithDefaults(ctx, mode);
  return configureInteractive(ctx, mode);
}

// Starts a fresh configuration from the user's values, or from an empty mapping when there is no
// base file. The caller still has to set DeploymentMode.
std::expected<types::ChartConfiguration, Error> ConfigurationWizard::loadBaseValues() const {
  auto values = modifier->LoadOrCreateBaseValues();
  if (!values) return std::unexpected(values.error());
  types::ChartConfiguration config;
  // The path is built from the same directory and file name that the modifier reads from. It is
  // recorded even when the file does not exist.
  config.BaseHelmValuesPath = platform::sys::JoinPath(workingDirectory_, templates::BaseValuesFileName);
  config.ExistingValues = std::move(*values);
  return config;
}

// In OSS mode nothing more is asked after the menus: the loaded values get the deployment flags
// and are written out. The SaaS modes still ask for their tokens and registry credentials.
std::expected<types::ChartConfiguration, Error> ConfigurationWizard::configureWithDefaults(
    const Context& ctx, const types::DeploymentMode& mode) const {
  term::Info(asker_->io(), errs::Sprintf("Using default configuration for %s deployment\n", mode.String()));
  auto config = loadBaseValues();
  if (!config) return std::unexpected(errs::Errorf("failed to load base values: %w", config.error()));
  // The mode has to be set before the values file is created, because ApplyConfiguration uses it
  // to pick the deployment flags and the registry section.
  config->DeploymentMode = mode;
  config->ModifiedSections.push_back("deployment");

  if (mode.IsSaaS()) {
    if (auto err = configureSaaSDefaults(ctx, *config)) {
      return std::unexpected(errs::Errorf("SaaS configuration failed: %w", err));
    }
  }
  // Its errors already say which step failed ("failed to create temporary
  // values file: ...").
  if (auto err = createTemporaryValuesFile(ctx, *config)) return std::unexpected(err);
  return config;
}

std::expected<types::ChartConfiguration, Error> ConfigurationWizard::configureInteractive(
    const Context& ctx, const types::DeploymentMode& mode) const {
  term::Info(asker_->io(), errs::Sprintf("Configuring Helm values for %s deployment\n", mode.String()));
  auto config = loadBaseValues();
  if (!config) return std::unexpected(errs::Errorf("failed to load base values: %w", config.error()));
  config->DeploymentMode = mode;
  config->ModifiedSections.push_back("deployment");

  // SaaS access comes before the steps that both kinds of deployment share, and an OSS run skips
  // it.
  if (mode.IsSaaS()) {
    if (auto err = configureSaaSInteractive(ctx, *config)) {
      return std::unexpected(errs::Errorf("SaaS configuration failed: %w", err));
    }
  }
  if (auto err = branchConfig.Configure(ctx, *config)) {
    return std::unexpected(errs::Errorf("branch configuration failed: %w", err));
  }
  if (auto err = dockerConfig.Configure(ctx, *config)) {
    return std::unexpected(errs::Errorf("docker registry configuration failed: %w", err));
  }
  // This step puts its choice straight into config->ExistingValues. ApplyConfiguration later works
  // on that same tree, so the ingress keys reach the file without being applied again.
  if (auto err = ingressConfig.Configure(ctx, *config)) {
    return std::unexpected(errs::Errorf("ingress configuration failed: %w", err));
  }
  // Its errors already say which step failed ("failed to create temporary
  // values file: ...").
  if (auto err = createTemporaryValuesFile(ctx, *config)) return std::unexpected(err);
  return config;
}

// The order matters: merge the answers, check for cancellation, write the file, then record its
// path. Merging touches only memory, so stopping at the check leaves the disk as it was.
Error ConfigurationWizard::createTemporaryValuesFile(const Context& ctx, types::ChartConfiguration& config) const {
  // The tree to change is also a member of the config passed beside it. ApplyConfiguration must
  // therefore not read config.ExistingValues expecting the values from before the merge. After
  // success the returned configuration holds the merged tree, secrets included.
  if (auto err = modifier->ApplyConfiguration(config.ExistingValues, config)) {
    return errs::Errorf("failed to apply configuration changes: %w", err);
  }
  // The last moment to notice an interrupt that came after the last answer:
  // a cancelled run writes nothing.
  if (auto err = ctx.Err()) return err;
  auto path = modifier->CreateTemporaryValuesFile(config.ExistingValues);
  if (!path) return path.error();
  // Set only after the write has succeeded, so a path recorded here names a file that was written.
  config.TempHelmValuesPath = *path;
  return {};
}

}  // namespace tarnwick::chart::ui::configuration
