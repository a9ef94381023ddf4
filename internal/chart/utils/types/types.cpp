/*
 * Converts the SaaS, ngrok and ingress settings to and from JSON through the to_json and from_json
 * pairs that nlohmann finds by argument type, and looks up deployment modes in the
 * DeploymentModeChoices table. Reading goes through ReadOptional, so an absent or null key keeps
 * what the target already held, while a value that does not convert throws. IngressConfig differs:
 * reading one replaces both of its fields.
 */
#include "internal/chart/utils/types/types.h"

#include <stdexcept>
#include <nlohmann/json.hpp>

#include "platform/clock/rfc3339.h"

namespace tarnwick::chart::utils::types {

namespace {

using SystemClock = std::chrono::system_clock;

// Times in the JSON form, read strictly: a malformed one makes the record
// unreadable, like any other field of the wrong kind.
SystemClock::time_point ParseTime(const std::string& text) {
  auto parsed = platform::clock::ParseRFC3339(text);
  // This is not a nlohmann::json exception, so a caller that wants to catch every unreadable
  // record has to catch std::exception.
  if (!parsed) throw std::invalid_argument("invalid RFC 3339 time: " + text);
  return *parsed;
}

std::string FormatTime(SystemClock::time_point t) { return platform::clock::FormatRFC3339(t); }

template <class T>
void ReadOptional(const nlohmann::json& j, const char* key, T& out) {
  if (auto it = j.find(key); it != j.end() && !it->is_null()) it->get_to(out);
}

}  // namespace

std::vector<std::string> DeploymentModeNames() {
  std::vector<std::string> names;
  for (const auto& choice : DeploymentModeChoices) names.emplace_back(choice.Name);
  return names;
}

std::string DeploymentModeNameList() {
  std::string list;
  for (const auto& choice : DeploymentModeChoices) {
    if (!list.empty()) list += ", ";
    list += choice.Name;
  }
  return list;
}

// Matches Name, not Mode, so "oss-tenant" is found and "oss" gives null. The pointer leads into
// the constexpr table and stays valid for the whole run.
const DeploymentModeChoice* FindDeploymentModeChoice(std::string_view name) {
  for (const auto& choice : DeploymentModeChoices) {
    if (choice.Name == name) return &choice;
  }
  return nullptr;
}

void to_json(nlohmann::json& j, const SaaSConfig& value) {
  // The two repository passwords are left out: a serialised configuration
  // ends up in logs and files, and the passwords belong only in the
  // owner-only values file.
  j = nlohmann::json{{"saasBranch", value.SaaSBranch}, {"ossBranch", value.OSSBranch}};
}

void from_json(const nlohmann::json& j, SaaSConfig& value) {
  ReadOptional(j, "repositoryPassword", value.RepositoryPassword);
  ReadOptional(j, "configRepositoryPassword", value.ConfigRepositoryPassword);
  ReadOptional(j, "saasBranch", value.SaaSBranch);
  ReadOptional(j, "ossBranch", value.OSSBranch);
}

void to_json(nlohmann::json& j, const NgrokConfig& value) {
  j = nlohmann::json{{"authtoken", value.AuthToken},
                     {"apiKey", value.APIKey},
                     {"domain", value.Domain},
                     {"useAllowedIPs", value.UseAllowedIPs}};
  if (!value.AllowedIPs.empty()) j["allowedIPs"] = value.AllowedIPs;
  if (value.RegistrationCompleted) j["registrationCompleted"] = true;
  // A default time_point is the epoch and means "not started"; written out, it would read back as
  // a real date in 1970.
  if (value.RegistrationStartTime != SystemClock::time_point{}) {
    j["registrationStartTime"] = FormatTime(value.RegistrationStartTime);
  }
}

void from_json(const nlohmann::json& j, NgrokConfig& value) {
  ReadOptional(j, "authtoken", value.AuthToken);
  ReadOptional(j, "apiKey", value.APIKey);
  ReadOptional(j, "domain", value.Domain);
  ReadOptional(j, "useAllowedIPs", value.UseAllowedIPs);
  ReadOptional(j, "allowedIPs", value.AllowedIPs);
  ReadOptional(j, "registrationCompleted", value.RegistrationCompleted);
  // Read as text first, so that an absent, null or empty time leaves RegistrationStartTime as it
  // was and never reaches ParseTime.
  std::string start;
  ReadOptional(j, "registrationStartTime", start);
  if (!start.empty()) value.RegistrationStartTime = ParseTime(start);
}

void to_json(nlohmann::json& j, const IngressConfig& value) {
  j = nlohmann::json{{"type", value.Type.String()}};
  if (value.NgrokConfig) j["ngrok"] = *value.NgrokConfig;
}

void from_json(const nlohmann::json& j, IngressConfig& value) {
  std::string type;
  ReadOptional(j, "type", type);
  // A missing type gives an empty IngressType here, not the earlier one.
  value.Type = IngressType(type);
  if (auto it = j.find("ngrok"); it != j.end() && !it->is_null()) {
    value.NgrokConfig = it->get<NgrokConfig>();
  } else {
    value.NgrokConfig.reset();
  }
}

}  // namespace tarnwick::chart::utils::types
