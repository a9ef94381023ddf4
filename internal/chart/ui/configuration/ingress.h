#pragma once
// The ingress step of the interactive configuration: how the platform is
// reached. Localhost only; an ngrok tunnel with its credentials and an
// optional IP allow-list (OSS mode); or a GCP ingress under a tenant domain
// prefix (SaaS modes). Unlike the other steps it writes its keys into the
// values tree as soon as the choice is made; nothing reaches a file until the
// wizard writes the temporary values file at its end.

#include <expected>
#include <memory>

#include "internal/chart/ui/configuration/helpers.h"
#include "internal/chart/ui/templates/helm_modifier.h"
#include "internal/chart/utils/types/types.h"
#include "platform/yaml/node.h"

namespace tarnwick::chart::ui::configuration {

class IngressConfigurator {
 public:
  IngressConfigurator(std::shared_ptr<const templates::HelmValuesModifier> modifier,
                      std::shared_ptr<const Asker> asker)
      : modifier(std::move(modifier)), asker_(std::move(asker)) {}

  // Shows the current ingress, offers localhost and ngrok (OSS) or localhost
  // and gcp (SaaS modes), applies the choice to the values, stores it in
  // config.IngressConfig and records "ingress". Errors: "ingress choice
  // failed: ...", "ngrok configuration failed: ...", "failed to apply
  // localhost|ngrok|GCP configuration: ...".
  Error Configure(const Context& ctx, chart::utils::types::ChartConfiguration& config) const;

  // Sends the user to the ngrok sign-up page, then asks for the tunnel's
  // domain and credentials (starting from those in values) and the allow-list.
  std::expected<chart::utils::types::NgrokConfig, Error> configureNgrok(const Context& ctx,
                                                                       const platform::yaml::Node& values) const;
  // deployment.oss.ingress.ngrok's url, credentials.apiKey and
  // credentials.authtoken; empty where missing or not strings.
  chart::utils::types::NgrokConfig getCurrentNgrokSettings(const platform::yaml::Node& values) const;
  // Domain, API key (masked) and auth token (masked), each pre-filled with
  // the current value. Errors: "domain input failed: ...", "API key input
  // failed: ...", "auth token input failed: ...".
  std::expected<chart::utils::types::NgrokConfig, Error> collectNgrokCredentials(
      const Context& ctx, const chart::utils::types::NgrokConfig& current) const;
  // "Allow all IPs", or a list of CIDR entries typed one per question until a
  // blank answer (an empty list falls back to allowing all). Errors: "IP
  // allowlist choice failed: ...", "IP input failed: ...".
  Error configureNgrokIPAllowlist(const Context& ctx, chart::utils::types::NgrokConfig& config) const;

  // Under deployment.oss.ingress: localhost becomes {enabled: true}; an
  // existing ngrok or gcp mapping keeps its keys with enabled false.
  Error applyLocalhostConfig(platform::yaml::Node& values) const;
  // Under deployment.oss.ingress: ngrok is replaced whole (enabled, url,
  // credentials, and allowedIPs only when restricting to a non-empty list),
  // localhost becomes {enabled: false}, an existing gcp gets enabled false.
  Error applyNgrokConfig(platform::yaml::Node& values, const chart::utils::types::NgrokConfig& ngrok) const;
  // Asks for the tenant domain prefix ("tarnwick-tenant" when blank); under
  // deployment.saas.ingress: gcp becomes {enabled: true, tenantID},
  // localhost {enabled: false}, an existing ngrok gets enabled false.
  // Error: "domain prefix input failed: ...".
  Error applyGCPConfig(const Context& ctx, platform::yaml::Node& values) const;

  std::shared_ptr<const templates::HelmValuesModifier> modifier;

 private:
  std::shared_ptr<const Asker> asker_;
};

IngressConfigurator NewIngressConfigurator(std::shared_ptr<const templates::HelmValuesModifier> modifier,
                                           std::shared_ptr<const Asker> asker);

// The tenant ID of a GCP ingress when the user gives no domain prefix.
inline constexpr std::string_view DefaultTenantID = "tarnwick-tenant";

}  // namespace tarnwick::chart::ui::configuration
