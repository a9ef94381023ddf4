#include "internal/chart/utils/types/types.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <nlohmann/json.hpp>

namespace tarnwick::chart::utils::types {

namespace {

using SystemClock = std::chrono::system_clock;

// RFC 3339 in UTC with as many fraction digits as needed:
// "2024-05-01T10:20:30Z", "2024-05-01T10:20:30.25Z".
std::string FormatTime(SystemClock::time_point t) {
  auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch());
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  long long nanos = (since_epoch - seconds).count();
  std::time_t tt = static_cast<std::time_t>(seconds.count());
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = buf;
  if (nanos > 0) {
    char frac[32];
    std::snprintf(frac, sizeof frac, ".%09lld", nanos);
    std::string f = frac;
    while (f.back() == '0') f.pop_back();
    out += f;
  }
  return out + "Z";
}

// Parses RFC 3339 ("Z" or a "+hh:mm"/"-hh:mm" offset, optional fraction).
SystemClock::time_point ParseTime(const std::string& text) {
  std::tm tm{};
  int consumed = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
      consumed != 19) {
    throw std::invalid_argument("invalid RFC 3339 time: " + text);
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  std::string_view rest = std::string_view(text).substr(19);
  long long nanos = 0;
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    int digits = 0;
    while (!rest.empty() && rest.front() >= '0' && rest.front() <= '9') {
      if (digits < 9) nanos = nanos * 10 + (rest.front() - '0'), ++digits;
      rest.remove_prefix(1);
    }
    for (; digits < 9; ++digits) nanos *= 10;
  }
  long offset_seconds = 0;
  if (rest == "Z" || rest == "z") {
    offset_seconds = 0;
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    int hh = 0, mm = 0;
    if (std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &hh, &mm) != 2) {
      throw std::invalid_argument("invalid RFC 3339 time: " + text);
    }
    offset_seconds = (hh * 3600L + mm * 60L) * (rest[0] == '-' ? -1 : 1);
  } else {
    throw std::invalid_argument("invalid RFC 3339 time: " + text);
  }
  std::time_t utc = timegm(&tm) - offset_seconds;
  return SystemClock::time_point(std::chrono::duration_cast<SystemClock::duration>(
      std::chrono::seconds(utc) + std::chrono::nanoseconds(nanos)));
}

template <class T>
void ReadOptional(const nlohmann::json& j, const char* key, T& out) {
  if (auto it = j.find(key); it != j.end() && !it->is_null()) it->get_to(out);
}

}  // namespace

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
  value.Type = IngressType(type);
  if (auto it = j.find("ngrok"); it != j.end() && !it->is_null()) {
    value.NgrokConfig = it->get<NgrokConfig>();
  } else {
    value.NgrokConfig.reset();
  }
}

}  // namespace tarnwick::chart::utils::types
