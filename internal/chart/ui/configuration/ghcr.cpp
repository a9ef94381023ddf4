// The GHCR registry credentials of the SaaS modes. A stored username (other
// than the placeholder "default") can be kept; the stored password is never
// shown or reused, so keeping the credentials still asks for the token.

#include "internal/chart/utils/config/settings.h"
#include "internal/chart/ui/configuration/wizard.h"
#include "internal/shared/ui/prompts.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/yaml/path.h"

namespace tarnwick::chart::ui::configuration {

namespace errs = platform::errors;
namespace term = platform::term;
namespace types = chart::utils::types;
namespace yaml = platform::yaml;

std::expected<types::DockerRegistryConfig, Error> ConfigurationWizard::configureGHCRCredentials(
    const Context& ctx, const types::ChartConfiguration& config) const {
  std::string username = "default";
  std::string email(chart::utils::config::DefaultRegistryEmail);
  bool existing = false;
  if (const yaml::Node* ghcr = yaml::LookupMapping(config.ExistingValues, {"registry", "ghcr"})) {
    if (auto stored = yaml::LookupString(*ghcr, {"username"}); stored && !stored->empty() && *stored != "default") {
      username = *stored;
      existing = true;
    }
    if (auto stored = yaml::LookupString(*ghcr, {"email"}); stored && !stored->empty()) email = *stored;
  }

  term::Info(asker_->io(), "GHCR Registry Credentials Configuration");
  std::vector<std::string> entries;
  if (existing) {
    entries = {errs::Sprintf("Keep existing GHCR credentials (%s)", username), "Update GHCR credentials"};
  } else {
    entries = {"Configure GHCR credentials"};
  }
  auto choice = asker_->Choose(ctx, "GHCR credentials", entries);
  if (!choice) return std::unexpected(errs::Errorf("GHCR credentials choice failed: %w", choice.error()));

  if (existing && choice->find("Keep existing") != std::string::npos) {
    // The label promises a required answer: an empty token is refused here
    // rather than by the registry at installation time.
    auto password = asker_->Ask(ctx, "GHCR Registry Password/Token (required)", "", Echo::Masked,
                                shared::ui::ValidateNonEmpty("GHCR password/token"));
    if (!password) return std::unexpected(errs::Errorf("GHCR password input failed: %w", password.error()));
    return types::DockerRegistryConfig{.Username = username, .Password = *password, .Email = email};
  }

  auto newUsername = asker_->Ask(ctx, "GHCR Registry Username", username, Echo::Shown);
  if (!newUsername) return std::unexpected(errs::Errorf("GHCR username input failed: %w", newUsername.error()));
  auto password = asker_->Ask(ctx, "GHCR Registry Password/Token", "", Echo::Masked);
  if (!password) return std::unexpected(errs::Errorf("GHCR password input failed: %w", password.error()));
  auto newEmail = asker_->Ask(ctx, "GHCR Registry Email", email, Echo::Shown);
  if (!newEmail) return std::unexpected(errs::Errorf("GHCR email input failed: %w", newEmail.error()));
  return types::DockerRegistryConfig{.Username = *newUsername, .Password = *password, .Email = *newEmail};
}

}  // namespace tarnwick::chart::ui::configuration
