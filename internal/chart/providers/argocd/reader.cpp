/*
 * Turns the JSON that kubectl prints for Argo CD's applications into plain records, and answers
 * questions about a record: is it ready, what state is it in, and why. A read runs the listing
 * command, returns the executor's error if there is one, and otherwise parses the standard output.
 * Text from the cluster is cut down while a record is built, so the functions that word a state or
 * a reason can join the fields as they are. Absent or oddly typed fields become empty values; only
 * output without an "items" array is an error.
 */
#include "internal/chart/providers/argocd/reader.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "platform/errors/format.h"
#include "platform/text/excerpt.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::providers::argocd {

namespace {

using platform::errors::Error;

// Longest piece of cluster-supplied text kept for one item.
constexpr std::size_t kMaxMessage = 240;
// Unhealthy resources named per application in its reason.
constexpr std::size_t kMaxResources = 3;
// Characters of an unusable listing quoted in the error.
constexpr std::size_t kQuotedStart = 60;

// Cluster text on our terminal: no control characters (no escape sequences,
// no line breaks that would fake further lines), and not endless.
std::string clean(std::string_view text, std::size_t limit = kMaxMessage) {
  return platform::text::Excerpt(text, limit);
}

// Follows the keys down from j and gives nullptr as soon as one is missing or its parent is not an
// object. The pointer refers into j, so it must not outlive the document. A key whose value is
// JSON null is still found, so callers check the type themselves.
const nlohmann::json* at(const nlohmann::json& j, std::initializer_list<const char*> path) {
  const nlohmann::json* node = &j;
  for (const char* key : path) {
    if (!node->is_object()) return nullptr;
    auto it = node->find(key);
    if (it == node->end()) return nullptr;
    node = &*it;
  }
  return node;
}

std::string stringAt(const nlohmann::json& j, std::initializer_list<const char*> path) {
  const nlohmann::json* node = at(j, path);
  return node && node->is_string() ? node->get<std::string>() : "";
}

ApplicationRecord recordOf(const nlohmann::json& item) {
  ApplicationRecord app;
  app.Name = clean(stringAt(item, {"metadata", "name"}));
  const nlohmann::json* deletion = at(item, {"metadata", "deletionTimestamp"});
  // An explicit null counts as no deletion, since at() returns a node for it.
  app.BeingDeleted = deletion && !deletion->is_null();
  app.Health = clean(stringAt(item, {"status", "health", "status"}));
  app.Sync = clean(stringAt(item, {"status", "sync", "status"}));
  app.HealthMessage = clean(stringAt(item, {"status", "health", "message"}));
  if (const auto* conditions = at(item, {"status", "conditions"}); conditions && conditions->is_array()) {
    for (const auto& condition : *conditions) {
      std::string message = clean(stringAt(condition, {"message"}));
      std::string type = clean(stringAt(condition, {"type"}));
      // A condition without a message is dropped, even if it has a type; one without a type is
      // kept as the bare message.
      if (!message.empty()) app.Conditions.push_back(type.empty() ? message : type + ": " + message);
    }
  }
  app.OperationPhase = clean(stringAt(item, {"status", "operationState", "phase"}));
  app.OperationMessage = clean(stringAt(item, {"status", "operationState", "message"}));
  app.LastSynced = clean(stringAt(item, {"status", "operationState", "finishedAt"}));
  if (const auto* resources = at(item, {"status", "resources"}); resources && resources->is_array()) {
    for (const auto& resource : *resources) {
      std::string health = clean(stringAt(resource, {"health", "status"}));
      // A resource that reports no health is skipped, not counted as unhealthy.
      if (health.empty() || health == "Healthy") continue;
      std::string text = clean(stringAt(resource, {"kind"})) + " " + clean(stringAt(resource, {"name"})) + ": " + health;
      std::string message = clean(stringAt(resource, {"health", "message"}));
      if (!message.empty()) text += " (" + message + ")";
      app.UnhealthyResources.push_back(std::move(text));
    }
  }
  return app;
}

// Keeps the first occurrence and its position, so a text Argo CD repeats in several fields appears
// once. Only exact matches count: "x" and "SyncError: x" both stay.
void addOnce(std::vector<std::string>& parts, const std::string& text) {
  if (!text.empty() && std::find(parts.begin(), parts.end(), text) == parts.end()) parts.push_back(text);
}

}  // namespace

bool Reconciled(const ApplicationRecord& app) { return !app.Health.empty() || !app.Sync.empty(); }

bool IsReady(const ApplicationRecord& app) {
  return !app.BeingDeleted && app.Health == "Healthy" && app.Sync == "Synced";
}

// Deletion is tested first, so an application that is still Healthy and Synced reads "being
// deleted" once its deletion has begun.
std::string StateText(const ApplicationRecord& app) {
  if (app.BeingDeleted) return "being deleted";
  if (!Reconciled(app)) return "not reconciled by Argo CD yet";
  return "health: " + (app.Health.empty() ? std::string("none yet") : app.Health) +
         ", sync: " + (app.Sync.empty() ? std::string("none yet") : app.Sync);
}

std::string Reason(const ApplicationRecord& app) {
  std::vector<std::string> parts;
  addOnce(parts, app.HealthMessage);
  for (const auto& condition : app.Conditions) addOnce(parts, condition);
  // An empty phase also passes this test, so a message that comes without a phase is kept.
  if (app.OperationPhase != "Succeeded") addOnce(parts, app.OperationMessage);
  for (std::size_t i = 0; i < app.UnhealthyResources.size(); ++i) {
    // The limit counts list entries, not the texts added: with five resources, indexes 0 to 2 are
    // offered, and index 3 adds "..." and ends the loop.
    if (i == kMaxResources) {
      parts.push_back("...");
      break;
    }
    addOnce(parts, app.UnhealthyResources[i]);
  }
  return platform::text::Join(parts, "; ");
}

std::string NotAListingError::Message() const {
  if (Start.empty()) return "kubectl printed output that is not an application listing (it printed nothing)";
  return platform::errors::Sprintf("kubectl printed output that is not an application listing: %q", Start);
}

std::expected<std::vector<ApplicationRecord>, Error> ParseApplicationRecords(std::string_view json) {
  // With exceptions off, malformed JSON yields a discarded value that is not an object, so it
  // takes the same error path as valid JSON of the wrong shape.
  auto doc = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
  const nlohmann::json* items = doc.is_object() ? at(doc, {"items"}) : nullptr;
  if (!items || !items->is_array()) {
    return std::unexpected(platform::errors::Make<NotAListingError>(clean(json, kQuotedStart)));
  }
  std::vector<ApplicationRecord> records;
  records.reserve(items->size());
  for (const auto& item : *items) {
    ApplicationRecord app = recordOf(item);
    // An item without a usable name is left out, so there may be fewer records than items. An
    // empty "items" array gives an empty vector, which is a success and not an error.
    if (!app.Name.empty()) records.push_back(std::move(app));
  }
  return records;
}

const std::vector<std::string>& RecordListingArgs() {
  static const std::vector<std::string> args = {"-n", "argocd", "get", "applications.argoproj.io", "-o", "json"};
  return args;
}

ApplicationReader::ApplicationReader(std::shared_ptr<shared::executor::CommandExecutor> executor)
    : executor_(std::move(executor)) {}

std::expected<std::vector<ApplicationRecord>, Error> ApplicationReader::Read(const platform::context::Context& ctx) {
  shared::executor::ExecuteOptions options;
  options.Command = "kubectl";
  options.Args = RecordListingArgs();
  options.ReadOnly = true;
  auto [result, err] = executor_->ExecuteWithOptions(ctx, options);
  // The error is checked before the output is parsed; otherwise a failed kubectl call could be
  // reported as a NotAListingError, which the wait treats as final instead of trying again.
  if (err) return std::unexpected(err);
  return ParseApplicationRecords(result.Stdout);
}

}  // namespace tarnwick::chart::providers::argocd
