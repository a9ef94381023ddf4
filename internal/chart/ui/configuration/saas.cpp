// The SaaS access step: the two repository tokens, the GHCR credentials and,
// when configuring interactively, the SaaS and OSS branches.
//
// The repository tokens stay separate values in the configuration (they are
// written only under deployment.saas in the owner-only values file); they are
// never joined into a repository address.

#include "internal/chart/ui/configuration/wizard.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/yaml/path.h"

namespace tarnwick::chart::ui::configuration {

namespace errs = platform::errors;
namespace term = platform::term;
namespace types = chart::utils::types;

// Both ways through the SaaS step use this: the defaults store the result without asking, and the
// branch menu shows it as the current branch. Values without the key therefore give "main" in
// both.
std::string getSaaSBranchFromValues(const platform::yaml::Node& values) {
  return platform::yaml::GetString(values, {"deployment", "saas", "repository", "branch"}, "main");
}

namespace {

// The chosen branches with the tokens and credentials into config.
void StoreSaaSAccess(types::ChartConfiguration& config, std::string repositoryPassword,
                     std::string configRepositoryPassword, std::string saasBranch, std::string ossBranch,
                     types::DockerRegistryConfig ghcr) {
  // Callers reach this only after each of their questions has been answered, so a failed or
  // interrupted SaaS step leaves config without any half-filled SaaSConfig or DockerRegistry.
  config.SaaSConfig = types::SaaSConfig{
      .RepositoryPassword = std::move(repositoryPassword),
      .ConfigRepositoryPassword = std::move(configRepositoryPassword),
      .SaaSBranch = std::move(saasBranch),
      .OSSBranch = std::move(ossBranch),
  };
  // In the SaaS modes the registry credentials are written under registry.ghcr.
  config.DockerRegistry = std::move(ghcr);
  // One step fills two parts of the configuration, so both sections are recorded.
  config.ModifiedSections.push_back("saas");
  config.ModifiedSections.push_back("docker");
}

// A branch menu: keep current, or type another (checked like any branch name).
struct BranchQuestion {
  // The texts that differ between the SaaS and the OSS branch menu. The heading and the two
  // failure texts are format strings: the heading must keep its one "%s" and each failure text its
  // "%w", or the branch name or the cause is lost from the message.
  std::string heading;      // INFO line, "%s" = current branch
  std::string menuLabel;
  std::string inputLabel;
  std::string choiceFailure;  // "%w"
  std::string inputFailure;   // "%w"
};

// Shows the heading, offers two entries and asks for a name only when the second is picked. With
// current "main", the heading and the first entry both have "main" formatted into them, and
// picking that entry returns "main" with no further question.
std::expected<std::string, Error> AskBranch(const Asker& asker, const Context& ctx, const BranchQuestion& question,
                                            const std::string& current) {
  term::Info(asker.io(), errs::Sprintf(question.heading, current));
  const std::vector<std::string> entries = {errs::Sprintf(KeepBranchEntry, current), std::string(CustomBranchEntry)};
  auto choice = asker.Choose(ctx, question.menuLabel, entries);
  if (!choice) return std::unexpected(errs::Errorf(question.choiceFailure, choice.error()));
  // Choose returns the text of the entry, not its position, so the comparison is with the custom
  // entry's text. Any other answer keeps the current branch, which is returned as it stands,
  // without going through ValidateBranchName.
  if (*choice != entries[1]) return current;
  auto branch = asker.Ask(ctx, question.inputLabel, current, Echo::Shown, ValidateBranchName);
  if (!branch) return std::unexpected(errs::Errorf(question.inputFailure, branch.error()));
  return branch;
}

}  // namespace

// Asks in a fixed order: repository token, config repository token, GHCR credentials. The first
// failure ends the step and drops the answers collected so far; config is const here, so storing
// them is left to the caller through StoreSaaSAccess.
std::expected<ConfigurationWizard::SaaSAccess, Error> ConfigurationWizard::askSaaSAccess(
    const Context& ctx, const types::ChartConfiguration& config) const {
  term::Warning(asker_->io(), "SaaS deployment requires additional access");
  asker_->io().Print("\n");
  SaaSAccess access;
  // The empty third argument means that no existing token is offered from the values, and the
  // masked echo keeps the typed token off the screen.
  auto repository = asker_->Ask(ctx, "Read Contents token for SaaS repository", "", Echo::Masked);
  if (!repository) return std::unexpected(errs::Errorf("repository password input failed: %w", repository.error()));
  access.repositoryPassword = std::move(*repository);
  auto configRepository = asker_->Ask(ctx, "Read Contents token for SaaS Config repository", "", Echo::Masked);
  if (!configRepository) {
    return std::unexpected(errs::Errorf("config repository password input failed: %w", configRepository.error()));
  }
  access.configRepositoryPassword = std::move(*configRepository);
  auto ghcr = configureGHCRCredentials(ctx, config);
  if (!ghcr) return std::unexpected(errs::Errorf("GHCR credentials configuration failed: %w", ghcr.error()));
  access.ghcr = std::move(*ghcr);
  return access;
}

// Even the default configuration asks for the tokens and credentials, as these cannot come from a
// default. Just the two branches are settled without a question.
Error ConfigurationWizard::configureSaaSDefaults(const Context& ctx, types::ChartConfiguration& config) const {
  auto access = askSaaSAccess(ctx, config);
  if (!access) return access.error();
  // The branches are read from config.ExistingValues while the arguments are evaluated, before
  // StoreSaaSAccess starts to change config. Each std::move takes a different member of access, so
  // the unspecified evaluation order of the arguments does no harm.
  StoreSaaSAccess(config, std::move(access->repositoryPassword), std::move(access->configRepositoryPassword),
                  getSaaSBranchFromValues(config.ExistingValues),
                  modifier->GetCurrentOSSBranch(config.ExistingValues), std::move(access->ghcr));
  return {};
}

// Asks for access first and for the SaaS and OSS branches after it, and stores everything together
// at the end. A failure at the second branch question thus discards the tokens and the first
// branch too.
Error ConfigurationWizard::configureSaaSInteractive(const Context& ctx, types::ChartConfiguration& config) const {
  auto access = askSaaSAccess(ctx, config);
  if (!access) return access.error();
  auto saasBranch = configureSaaSBranch(ctx, config);
  if (!saasBranch) return errs::Errorf("SaaS branch configuration failed: %w", saasBranch.error());
  auto ossBranch = configureOSSBranchForSaaS(ctx, config);
  if (!ossBranch) return errs::Errorf("OSS branch configuration failed: %w", ossBranch.error());
  StoreSaaSAccess(config, std::move(access->repositoryPassword), std::move(access->configRepositoryPassword),
                  std::move(*saasBranch), std::move(*ossBranch), std::move(access->ghcr));
  return {};
}

std::expected<std::string, Error> ConfigurationWizard::configureSaaSBranch(
    const Context& ctx, const types::ChartConfiguration& config) const {
  // Built once, on the first call, and shared by later ones. It may hold only fixed texts; what
  // varies between runs, such as the current branch, is passed to AskBranch separately.
  static const BranchQuestion question{
      .heading = "SaaS Repository Branch Configuration (current: %s)",
      .menuLabel = "SaaS tenant repository branch",
      .inputLabel = "Enter SaaS tenant repository branch name",
      .choiceFailure = "SaaS branch choice failed: %w",
      .inputFailure = "SaaS branch input failed: %w",
  };
  return AskBranch(*asker_, ctx, question, getSaaSBranchFromValues(config.ExistingValues));
}

std::expected<std::string, Error> ConfigurationWizard::configureOSSBranchForSaaS(
    const Context& ctx, const types::ChartConfiguration& config) const {
  static const BranchQuestion question{
      .heading = "OSS Repository Branch Configuration (current: %s)",
      .menuLabel = "OSS tenant repository branch",
      .inputLabel = "Enter OSS tenant repository branch name",
      .choiceFailure = "OSS branch choice failed: %w",
      .inputFailure = "OSS branch input failed: %w",
  };
  // The answer ends up in SaaSConfig.OSSBranch, not in config.Branch. ApplyConfiguration ignores
  // config.Branch in the SaaS modes, so this is the value that reaches
  // deployment.oss.repository.branch there.
  return AskBranch(*asker_, ctx, question, modifier->GetCurrentOSSBranch(config.ExistingValues));
}

}  // namespace tarnwick::chart::ui::configuration
