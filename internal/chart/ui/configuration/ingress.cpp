/*
 * Asks how the installation is to be reached and writes the answer into the chart values.
 * Configure offers localhost plus either ngrok or gcp, depending on the deployment mode, and runs
 * the matching apply method on ExistingValues. For ngrok, the credentials and the IP allowlist are
 * collected first and written afterwards in one go. Each apply method enables its own section and
 * turns off the others within the same ingress mapping. IngressConfig and ModifiedSections are
 * filled only once that has succeeded.
 */
#include "internal/chart/ui/configuration/ingress.h"

#include "internal/chart/utils/config/settings.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/yaml/path.h"

namespace tarnwick::chart::ui::configuration {

namespace errs = platform::errors;
namespace term = platform::term;
namespace types = chart::utils::types;
namespace yaml = platform::yaml;
using chart::utils::config::NgrokRegistrationURLs;
using yaml::Node;

namespace {

// Returned by the apply methods when the values root is not a mapping, before they change or ask
// anything.
Error NoValues() { return errs::New("values map is nil"); }

// {enabled: <enabled>}
Node EnabledOnly(bool enabled) {
  Node node = Node::Mapping();
  node.Set("enabled", Node::Bool(enabled));
  return node;
}

// Sets enabled false on ingress.<name> when that is a mapping; leaves
// anything else alone.
void DisableIfPresent(Node& ingress, std::string_view name) {
  // Edits the section in place and keeps its other keys. Stored ngrok credentials therefore
  // survive a switch to localhost, and getCurrentNgrokSettings can offer them again later, as it
  // doesn't look at enabled.
  if (Node* section = ingress.Find(name); section && section->IsMapping()) {
    section->Set("enabled", Node::Bool(false));
  }
}

}  // namespace

Error IngressConfigurator::Configure(const Context& ctx, types::ChartConfiguration& config) const {
  term::Info(asker_->io(), errs::Sprintf("Ingress Configuration (current: %s)",
                                         modifier->GetCurrentIngressSettings(config.ExistingValues)));
  // An unset mode counts as not SaaS and gets the ngrok entry.
  const bool saas = config.DeploymentMode && config.DeploymentMode->IsSaaS();
  const std::vector<std::string> entries = {
      "Use localhost for Local only visibility",
      saas ? "Use gcp for Cloud deployment" : "Use ngrok for External visibility",
  };
  auto choice = asker_->Choose(ctx, "Ingress type", entries);
  if (!choice) return errs::Errorf("ingress choice failed: %w", choice.error());

  types::IngressConfig ingress;
  // The branches recognise an entry by a word in its text: "localhost", then "gcp", and whatever
  // is left is ngrok. A change to the menu wording must keep these words apart.
  if (choice->find("localhost") != std::string::npos) {
    ingress.Type = types::IngressTypeLocalhost;
    if (auto err = applyLocalhostConfig(config.ExistingValues)) {
      return errs::Errorf("failed to apply localhost configuration: %w", err);
    }
  } else if (choice->find("gcp") == std::string::npos) {
    ingress.Type = types::IngressTypeNgrok;
    // All ngrok questions are asked before applyNgrokConfig runs, so cancelling halfway leaves the
    // values unchanged.
    auto ngrok = configureNgrok(ctx, config.ExistingValues);
    if (!ngrok) return errs::Errorf("ngrok configuration failed: %w", ngrok.error());
    ingress.NgrokConfig = *ngrok;
    if (auto err = applyNgrokConfig(config.ExistingValues, *ngrok)) {
      return errs::Errorf("failed to apply ngrok configuration: %w", err);
    }
  } else {
    ingress.Type = types::IngressTypeGCP;
    if (auto err = applyGCPConfig(ctx, config.ExistingValues)) {
      return errs::Errorf("failed to apply GCP configuration: %w", err);
    }
  }
  config.IngressConfig = std::move(ingress);
  // Recorded after every successful choice, even one that matches the current setting.
  config.ModifiedSections.push_back("ingress");
  return {};
}

std::expected<types::NgrokConfig, Error> IngressConfigurator::configureNgrok(const Context& ctx,
                                                                            const Node& values) const {
  term::Warning(asker_->io(), errs::Sprintf("You need to register for an Ngrok account, please visit: %s\n",
                                            NgrokRegistrationURLs.SignUp));
  // Credentials come first because the allowlist step fills in the struct they return.
  auto ngrok = collectNgrokCredentials(ctx, getCurrentNgrokSettings(values));
  if (!ngrok) return ngrok;
  if (auto err = configureNgrokIPAllowlist(ctx, *ngrok)) return std::unexpected(err);
  return ngrok;
}

// Reads the stored domain and keys as defaults for the questions. A missing section or key gives
// empty strings, so a first run starts with blank fields. A stored allowlist is not read, which
// means it is asked for afresh each time.
types::NgrokConfig IngressConfigurator::getCurrentNgrokSettings(const Node& values) const {
  types::NgrokConfig current;
  const Node* ngrok = yaml::LookupMapping(values, {"deployment", "oss", "ingress", "ngrok"});
  if (!ngrok) return current;
  current.Domain = yaml::GetString(*ngrok, {"url"}, "");
  if (const Node* credentials = yaml::LookupMapping(*ngrok, {"credentials"})) {
    current.APIKey = yaml::GetString(*credentials, {"apiKey"}, "");
    current.AuthToken = yaml::GetString(*credentials, {"authtoken"}, "");
  }
  return current;
}

std::expected<types::NgrokConfig, Error> IngressConfigurator::collectNgrokCredentials(
    const Context& ctx, const types::NgrokConfig& current) const {
  auto domain =
      asker_->Ask(ctx, "Create a New Domain at " + std::string(NgrokRegistrationURLs.DomainDocs), current.Domain,
                  Echo::Shown);
  if (!domain) return std::unexpected(errs::Errorf("domain input failed: %w", domain.error()));
  auto apiKey = asker_->Ask(ctx, "Generate a New API key at " + std::string(NgrokRegistrationURLs.APIKeyDocs),
                            current.APIKey, Echo::Masked);
  if (!apiKey) return std::unexpected(errs::Errorf("API key input failed: %w", apiKey.error()));
  auto authToken = asker_->Ask(ctx, "Add Tunnel Authtoken at " + std::string(NgrokRegistrationURLs.AuthTokenDocs),
                               current.AuthToken, Echo::Masked);
  if (!authToken) return std::unexpected(errs::Errorf("auth token input failed: %w", authToken.error()));

  // UseAllowedIPs and AllowedIPs stay at their defaults here; configureNgrokIPAllowlist sets them
  // next.
  types::NgrokConfig result;
  result.Domain = *domain;
  result.APIKey = *apiKey;
  result.AuthToken = *authToken;
  return result;
}

// Sets UseAllowedIPs and AllowedIPs so that they agree: the flag ends up true only with at least
// one entry. If a question fails, the error makes configureNgrok drop the whole config.
Error IngressConfigurator::configureNgrokIPAllowlist(const Context& ctx, types::NgrokConfig& config) const {
  auto choice = asker_->Choose(ctx, "Configure IP allowlist", {"Allow all IPs", "Restrict IPs (recommended)"});
  if (!choice) return errs::Errorf("IP allowlist choice failed: %w", choice.error());
  if (choice->find("Allow all") != std::string::npos) {
    config.UseAllowedIPs = false;
    term::Info(asker_->io(), "✓ Configured to allow all IPs");
    return {};
  }

  config.UseAllowedIPs = true;
  term::Info(asker_->io(), "Enter allowed CIDR IP addresses (one per line):");
  std::vector<std::string> entries;
  // There is no upper limit; an empty answer ends the list. Since Ask trims, a line of blanks ends
  // it too. Two addresses and then Enter means three questions, #1 to #3, and two entries.
  for (int number = 1;; ++number) {
    auto entry = asker_->Ask(ctx, errs::Sprintf("IP in CIDR #%d", number), "", Echo::Shown);
    if (!entry) return errs::Errorf("IP input failed: %w", entry.error());
    if (entry->empty()) break;
    entries.push_back(std::move(*entry));
  }
  if (!entries.empty()) {
    term::Success(asker_->io(), errs::Sprintf("✓ Configured %d allowed IP(s)\n", entries.size()));
  } else {
    term::Warning(asker_->io(), "⚠ No IPs configured, defaulting to allow all");
    // Takes back the true set above, so choosing to restrict without naming an address has the
    // same effect as "Allow all IPs".
    config.UseAllowedIPs = false;
  }
  config.AllowedIPs = std::move(entries);
  return {};
}

Error IngressConfigurator::applyLocalhostConfig(Node& values) const {
  if (!values.IsMapping()) return NoValues();
  Node& ingress = yaml::EnsureMapping(values, {"deployment", "oss", "ingress"});
  // Written whether or not the key exists, unlike the other two sections, which are only switched
  // off when present.
  ingress.Set("localhost", EnabledOnly(true));
  DisableIfPresent(ingress, "ngrok");
  DisableIfPresent(ingress, "gcp");
  return {};
}

Error IngressConfigurator::applyNgrokConfig(Node& values, const types::NgrokConfig& ngrok) const {
  if (!values.IsMapping()) return NoValues();
  Node& ingress = yaml::EnsureMapping(values, {"deployment", "oss", "ingress"});

  Node credentials = Node::Mapping();
  credentials.Set("apiKey", Node::String(ngrok.APIKey));
  credentials.Set("authtoken", Node::String(ngrok.AuthToken));
  // Built from scratch rather than edited, so keys of the old ngrok section don't carry over. An
  // earlier allowedIPs list disappears this way when the user now allows all addresses.
  Node section = Node::Mapping();
  section.Set("enabled", Node::Bool(true));
  section.Set("url", Node::String(ngrok.Domain));
  section.Set("credentials", std::move(credentials));
  // Without restrictions the key is left out altogether instead of being written as an empty list.
  if (ngrok.UseAllowedIPs && !ngrok.AllowedIPs.empty()) {
    std::vector<Node> allowed;
    for (const auto& ip : ngrok.AllowedIPs) allowed.push_back(Node::String(ip));
    section.Set("allowedIPs", Node::Sequence(std::move(allowed)));
  }
  ingress.Set("ngrok", std::move(section));
  ingress.Set("localhost", EnabledOnly(false));
  DisableIfPresent(ingress, "gcp");
  return {};
}

Error IngressConfigurator::applyGCPConfig(const Context& ctx, Node& values) const {
  if (!values.IsMapping()) return NoValues();
  // Asked before EnsureMapping touches the tree, so a failed or cancelled question leaves the
  // values as they were.
  auto prefix = asker_->Ask(ctx, "Enter domain prefix for GCP deployment", std::string(DefaultTenantID), Echo::Shown);
  if (!prefix) return errs::Errorf("domain prefix input failed: %w", prefix.error());
  // The default is only pre-filled and can be cleared; an answer that is empty after trimming
  // falls back to it, so tenantID is not written blank.
  const std::string tenantID = prefix->empty() ? std::string(DefaultTenantID) : *prefix;

  // Works under deployment.saas, while the localhost and ngrok methods work under deployment.oss.
  // The two calls that switch off siblings below act on this mapping only.
  Node& ingress = yaml::EnsureMapping(values, {"deployment", "saas", "ingress"});
  Node gcp = Node::Mapping();
  gcp.Set("enabled", Node::Bool(true));
  gcp.Set("tenantID", Node::String(tenantID));
  ingress.Set("gcp", std::move(gcp));
  ingress.Set("localhost", EnabledOnly(false));
  DisableIfPresent(ingress, "ngrok");
  term::Success(asker_->io(), errs::Sprintf("✓ Configured GCP ingress with domain prefix: %s\n", tenantID));
  return {};
}

IngressConfigurator NewIngressConfigurator(std::shared_ptr<const templates::HelmValuesModifier> modifier,
                                           std::shared_ptr<const Asker> asker) {
  return IngressConfigurator(std::move(modifier), std::move(asker));
}

}  // namespace tarnwick::chart::ui::configuration
