#include "internal/chart/providers/argocd/applications.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/errors/format.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::providers::argocd {

namespace {

using platform::text::TrimSpace;

// Longest piece of cluster-supplied text shown for one item.
constexpr std::size_t kMaxMessage = 240;
// Unhealthy resources named per application.
constexpr std::size_t kMaxResources = 3;

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    std::size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> splitTabs(std::string_view line) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t end = line.find('\t');
    parts.push_back(line.substr(0, end));
    if (end == std::string_view::npos) break;
    line.remove_prefix(end + 1);
  }
  return parts;
}

// Cluster text on our terminal: no control characters (no escape sequences,
// no line breaks that would fake further lines), and not endless.
std::string clean(std::string_view text) {
  std::string out;
  for (unsigned char c : TrimSpace(text)) {
    out += (c < 0x20 || c == 0x7f) ? ' ' : static_cast<char>(c);
  }
  if (out.size() > kMaxMessage) {
    std::size_t cut = kMaxMessage;
    // Do not cut a UTF-8 sequence in half.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
    out += "...";
  }
  return out;
}

std::string stringAt(const nlohmann::json& j, std::initializer_list<const char*> path) {
  const nlohmann::json* node = &j;
  for (const char* key : path) {
    if (!node->is_object()) return "";
    auto it = node->find(key);
    if (it == node->end()) return "";
    node = &*it;
  }
  return node->is_string() ? node->get<std::string>() : "";
}

void addMessage(std::vector<std::string>& parts, std::string text) {
  if (text.empty()) return;
  if (std::find(parts.begin(), parts.end(), text) == parts.end()) parts.push_back(std::move(text));
}

std::string detailOf(const nlohmann::json& item) {
  std::vector<std::string> parts;
  addMessage(parts, clean(stringAt(item, {"status", "health", "message"})));
  if (auto it = item.find("status"); it != item.end() && it->is_object()) {
    const auto& status = *it;
    if (auto c = status.find("conditions"); c != status.end() && c->is_array()) {
      for (const auto& condition : *c) {
        std::string message = clean(stringAt(condition, {"message"}));
        std::string type = clean(stringAt(condition, {"type"}));
        if (!message.empty()) addMessage(parts, type.empty() ? message : type + ": " + message);
      }
    }
    std::string phase = stringAt(status, {"operationState", "phase"});
    if (phase != "Succeeded") addMessage(parts, clean(stringAt(status, {"operationState", "message"})));
    if (auto r = status.find("resources"); r != status.end() && r->is_array()) {
      std::size_t shown = 0;
      for (const auto& resource : *r) {
        std::string health = clean(stringAt(resource, {"health", "status"}));
        if (health.empty() || health == "Healthy") continue;
        if (shown++ == kMaxResources) {
          parts.push_back("...");
          break;
        }
        std::string text = clean(stringAt(resource, {"kind"})) + " " + clean(stringAt(resource, {"name"})) + ": " + health;
        std::string message = clean(stringAt(resource, {"health", "message"}));
        if (!message.empty()) text += " (" + message + ")";
        addMessage(parts, std::move(text));
      }
    }
  }
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += "; ";
    out += part;
  }
  return out;
}

}  // namespace

const std::vector<std::string>& ListingArgs() {
  static const std::vector<std::string> args = {
      "-n", "argocd", "get", "applications.argoproj.io", "-o",
      R"(jsonpath={range .items[*]}{.metadata.name}{"\t"}{.status.health.status}{"\t"}{.status.sync.status}{"\n"}{end})"};
  return args;
}

const std::vector<std::string>& DetailArgs() {
  static const std::vector<std::string> args = {"-n", "argocd", "get", "applications.argoproj.io", "-o", "json"};
  return args;
}

const std::vector<std::string>& PlanArgs() {
  static const std::vector<std::string> args = {"-n", "argocd", "get", "applications.argoproj.io", "app-of-apps", "-o",
                                                "jsonpath={.status.resources[?(@.kind=='Application')].name}"};
  return args;
}

std::vector<Application> ParseApplicationListing(std::string_view output) {
  std::vector<Application> apps;
  // Line by line on the output as it stands: trimming the whole output first
  // would take the two empty status fields off a last line "name\t\t" and
  // drop the one application that has no status yet.
  for (std::string_view line : splitLines(output)) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto parts = splitTabs(line);
    if (parts.size() < 3) continue;
    Application app{std::string(TrimSpace(parts[0])), std::string(TrimSpace(parts[1])),
                    std::string(TrimSpace(parts[2]))};
    if (app.Name.empty()) continue;
    if (app.Health.empty()) app.Health = "Unknown";
    if (app.Sync.empty()) app.Sync = "Unknown";
    apps.push_back(std::move(app));
  }
  return apps;
}

bool IsReady(const Application& app) { return app.Health == "Healthy" && app.Sync == "Synced"; }

std::string NotReadyEntry(const Application& app) {
  const bool healthy = app.Health == "Healthy";
  const bool synced = app.Sync == "Synced";
  std::string state;
  if (!healthy && !synced) {
    state = app.Health + "/" + app.Sync;
  } else if (!healthy) {
    state = "Health: " + app.Health;
  } else {
    state = "Sync: " + app.Sync;
  }
  return platform::errors::Sprintf("%s (%s)", app.Name, state);
}

std::map<std::string, std::string> ParseApplicationDetails(std::string_view json) {
  std::map<std::string, std::string> details;
  auto doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return details;
  auto items = doc.find("items");
  if (items == doc.end() || !items->is_array()) return details;
  for (const auto& item : *items) {
    std::string name = stringAt(item, {"metadata", "name"});
    if (name.empty()) continue;
    std::string detail = detailOf(item);
    if (!detail.empty()) details[name] = std::move(detail);
  }
  return details;
}

std::vector<std::string> PlannedFromNames(std::string_view text) {
  std::vector<std::string> names;
  std::string field;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      if (!field.empty()) names.push_back(std::move(field));
      field.clear();
    } else {
      field += c;
    }
  }
  if (!field.empty()) names.push_back(std::move(field));
  return names;
}

std::vector<std::string> PlannedFromKindLines(std::string_view text) {
  constexpr std::string_view kPrefix = "Application:";
  std::vector<std::string> names;
  for (std::string_view line : splitLines(TrimSpace(text))) {
    if (!line.starts_with(kPrefix)) continue;
    std::string_view name = TrimSpace(line.substr(kPrefix.size()));
    if (!name.empty()) names.emplace_back(name);
  }
  return names;
}

std::size_t CountFields(std::string_view text) {
  std::size_t count = 0;
  bool inField = false;
  for (char c : text) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    if (!space && !inField) ++count;
    inField = !space;
  }
  return count;
}

std::size_t CountNonBlankLines(std::string_view text) {
  std::size_t count = 0;
  for (std::string_view line : splitLines(TrimSpace(text))) {
    if (!TrimSpace(line).empty()) ++count;
  }
  return count;
}

std::size_t CountLinesWithPrefix(std::string_view text, std::string_view prefix) {
  std::size_t count = 0;
  for (std::string_view line : splitLines(TrimSpace(text))) {
    if (line.starts_with(prefix)) ++count;
  }
  return count;
}

std::size_t CountArgoCDClientApplications(std::string_view text) {
  std::size_t count = 0;
  for (std::string_view line : splitLines(TrimSpace(text))) {
    std::string_view name = TrimSpace(line);
    if (!name.empty() && name != "app-of-apps") ++count;
  }
  return count;
}

std::size_t EstimateFromHelmValues(std::string_view values) {
  auto occurrences = [values](std::string_view needle) {
    std::size_t count = 0;
    for (std::size_t pos = values.find(needle); pos != std::string_view::npos;
         pos = values.find(needle, pos + needle.size())) {
      ++count;
    }
    return count;
  };
  return std::max({occurrences("repoURL:"), occurrences("targetRevision:"), occurrences("- name:")});
}

}  // namespace tarnwick::chart::providers::argocd
