/*
 * Turns kubectl's service output into ServiceInfo values, preferring one strict JSON read and
 * falling back to plain jsonpath queries. A failed command is returned as an error; only output
 * that cannot be decoded starts the fallback. The list fallback calls GetService for each name,
 * which may in turn use getServiceSimple, and that one never calls back, so the chain ends there.
 */
#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "internal/dev/providers/kubectl/output.h"
#include "internal/dev/providers/kubectl/provider.h"
#include "platform/errors/format.h"
#include "platform/text/strings.h"

namespace tarnwick::dev::providers::kubectl {

using nlohmann::json;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {

// Decoding follows the rules of a typed JSON decoder: a missing or null
// field leaves the zero value, a field of another type fails the document.

bool readString(const json& object, const char* key, std::string& out) {
  // On a missing or null field out keeps its old value, so callers pass freshly made variables to
  // get an empty one.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_string()) return false;
  out = it->get<std::string>();
  return true;
}

bool readInt32(const json& object, const char* key, int32_t& out) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  // In nlohmann's library is_number_integer also holds for unsigned values, so the unsigned case
  // must come first. Comparing as uint64_t keeps huge numbers from wrapping: 2147483648 is
  // refused, 2147483647 is kept.
  if (it->is_number_unsigned()) {
    auto v = it->get<uint64_t>();
    if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
    out = static_cast<int32_t>(v);
    return true;
  }
  if (it->is_number_integer()) {
    auto v = it->get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
    out = static_cast<int32_t>(v);
    return true;
  }
  return false;  // a fraction, an exponent, text, ...
}

// The object under key, or nullptr when it is missing or null; false when it
// is something else.
bool readObject(const json& object, const char* key, const json*& out) {
  out = nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  // The pointer borrows from the parsed document and is valid only while that document lives
  // unchanged.
  out = &*it;
  return true;
}

bool readArray(const json& object, const char* key, const json*& out) {
  out = nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  out = &*it;
  return true;
}

// One misfit field gives nullopt for the whole service, never a partly filled one, so the caller
// can switch to the fallback. A null service is accepted as an empty one.
std::optional<ServiceInfo> convertService(const json& service, const std::string& ns) {
  if (service.is_null()) {
    ServiceInfo empty;
    empty.Namespace = ns;
    return empty;
  }
  if (!service.is_object()) return std::nullopt;
  ServiceInfo info;
  info.Namespace = ns;  // the namespace asked for, whatever metadata says
  const json* metadata = nullptr;
  const json* spec = nullptr;
  if (!readObject(service, "metadata", metadata) || !readObject(service, "spec", spec)) return std::nullopt;
  if (metadata) {
    // Read only for its type: a namespace that is a number still fails the document, while a text
    // value is dropped.
    std::string ignoredNamespace;
    if (!readString(*metadata, "name", info.Name) || !readString(*metadata, "namespace", ignoredNamespace)) {
      return std::nullopt;
    }
  }
  if (!spec) return info;
  const json* ports = nullptr;
  if (!readString(*spec, "type", info.Type) || !readArray(*spec, "ports", ports)) return std::nullopt;
  if (!ports) return info;
  for (const json& entry : *ports) {
    // A null entry still counts as a port, named "0" just as an entry without name and number
    // would be below.
    if (entry.is_null()) {
      ServicePort zero;
      zero.Name = "0";
      info.Ports.push_back(std::move(zero));
      continue;
    }
    if (!entry.is_object()) return std::nullopt;
    ServicePort port;
    if (!readString(entry, "name", port.Name) || !readInt32(entry, "port", port.Port) ||
        !readString(entry, "protocol", port.Protocol)) {
      return std::nullopt;
    }
    // An unnamed port is called by its number, so port 8080 without a name becomes "8080".
    if (port.Name.empty()) port.Name = std::to_string(port.Port);
    auto target = entry.find("targetPort");
    // Unlike the other fields, an odd targetPort does not fail the service; a boolean just becomes
    // empty text.
    port.TargetPort = target == entry.end() ? "" : parseTargetPort(*target);
    info.Ports.push_back(std::move(port));
  }
  return info;
}

std::optional<json> parse(const std::string& text) {
  // With exceptions off, bad text comes back as a discarded value. The text "null" is valid JSON
  // and passes, for the callers to treat as empty.
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return std::nullopt;
  return doc;
}

}  // namespace

std::string parseTargetPort(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_float()) {
    // Truncation drops the fraction, so 8080.9 gives "8080". The range check comes before the cast
    // because converting a double outside int64_t is undefined; 1e19 gives empty text.
    double d = std::trunc(value.get<double>());
    if (d >= -9.2e18 && d <= 9.2e18) return std::to_string(static_cast<int64_t>(d));
    return "";
  }
  return "";
}

std::optional<ServiceInfo> parseServiceJSON(const std::string& text, const std::string& ns) {
  auto doc = parse(text);
  if (!doc) return std::nullopt;
  return convertService(*doc, ns);
}

// A null document or absent items is a valid empty list, whereas a single unusable item rejects
// the whole list.
std::optional<std::vector<ServiceInfo>> parseServiceListJSON(const std::string& text, const std::string& ns) {
  auto doc = parse(text);
  if (!doc) return std::nullopt;
  std::vector<ServiceInfo> services;
  if (doc->is_null()) return services;
  if (!doc->is_object()) return std::nullopt;
  const json* items = nullptr;
  if (!readArray(*doc, "items", items)) return std::nullopt;
  if (!items) return services;
  for (const json& item : *items) {
    auto info = convertService(item, ns);
    if (!info) return std::nullopt;
    services.push_back(std::move(*info));
  }
  return services;
}

std::expected<std::vector<ServiceInfo>, Error> Provider::GetServices(const Context& ctx, const std::string& ns) {
  auto [result, err] = kubectl(ctx, {"get", "services", "-n", ns, "-o", "json"});
  if (err) return std::unexpected(Errorf("failed to get services in namespace %s: %w", ns, err));
  // An empty list is still a value here, so a namespace without services does not trigger the
  // slower path.
  if (auto services = parseServiceListJSON(result.Stdout, ns)) return std::move(*services);
  return getServicesSimple(ctx, ns);
}

std::expected<ServiceInfo, Error> Provider::GetService(const Context& ctx, const std::string& ns,
                                                       const std::string& name) {
  auto [result, err] = kubectl(ctx, {"get", "service", name, "-n", ns, "-o", "json"});
  if (err) return std::unexpected(Errorf("service '%s' not found in namespace '%s': %w", name, ns, err));
  if (auto service = parseServiceJSON(result.Stdout, ns)) return std::move(*service);
  return getServiceSimple(ctx, ns, name);
}

Error Provider::ValidateService(const Context& ctx, const std::string& ns, const std::string& name) {
  // Only the command's success counts; its output is not read.
  auto [result, err] = kubectl(ctx, {"get", "service", name, "-n", ns});
  if (err) return Errorf("service '%s' not found in namespace '%s'", name, ns);
  return {};
}

// Four services can cost up to 13 commands: one for the names, then for each the JSON query, the
// type and the port. When no service can be read the result is an empty list, not an error.
std::expected<std::vector<ServiceInfo>, Error> Provider::getServicesSimple(const Context& ctx,
                                                                           const std::string& ns) {
  auto [result, err] = kubectl(ctx, {"get", "services", "-n", ns, "-o", "jsonpath={.items[*].metadata.name}"});
  if (err) return std::unexpected(Errorf("failed to get service names: %w", err));
  std::vector<ServiceInfo> services;
  for (const auto& name : splitFields(result.Stdout)) {
    auto service = GetService(ctx, ns, name);
    if (!service) {
      if (verbose_) print(Sprintf("Warning: Could not get details for service %s: %v\n", name, service.error()));
      continue;
    }
    services.push_back(std::move(*service));
  }
  return services;
}

std::expected<ServiceInfo, Error> Provider::getServiceSimple(const Context& ctx, const std::string& ns,
                                                             const std::string& name) {
  auto [typeResult, err] = kubectl(ctx, {"get", "service", name, "-n", ns, "-o", "jsonpath={.spec.type}"});
  if (err) return std::unexpected(Errorf("failed to get service type: %w", err));
  ServiceInfo info;
  info.Name = name;
  info.Namespace = ns;
  info.Type = std::string(platform::text::TrimSpace(typeResult.Stdout));

  // Only the first port can be asked for this way; anything unusable means
  // the service is shown without ports.
  auto [portResult, portErr] =
      kubectl(ctx, {"get", "service", name, "-n", ns, "-o", "jsonpath={.spec.ports[0].port}"});
  if (!portErr) {
    std::string_view text = platform::text::TrimSpace(portResult.Stdout);
    if (text.starts_with('+')) text.remove_prefix(1);  // a sign is part of a decimal integer
    int32_t value = 0;
    // from_chars takes no leading plus, hence the removal above. It must also consume the whole
    // text: "80 443" stops early and is refused, and 99999999999 fails as out of range.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size() && value > 0) {
      // Target port and protocol were not queried, so the first stays empty and TCP is assumed.
      info.Ports.push_back(ServicePort{.Name = std::to_string(value), .Port = value, .TargetPort = "", .Protocol = "TCP"});
    }
  }
  return info;
}

}  // namespace tarnwick::dev::providers::kubectl
