/*
 * Holds a two-level table of message texts, first by message type and then by key, and prints
 * chosen entries on the streams given at construction. The constructor fills the whole table; each
 * display method passes its arguments to Format, which looks up the entry and fills the
 * placeholders, and then hands the result to the message-line function for its kind. Placeholders
 * are filled by position, so argument order in the display methods has to match the wording in the
 * table.
 */
#include "internal/shared/ui/messages/templates.h"

namespace tarnwick::shared::ui::messages {

namespace term = platform::term;

// Copies of this object print on the same streams, since just the address of io is kept.
Templates::Templates(IOStreams& io) : io_(&io) {
  // The gear, check mark, skip and warning signs carry the emoji variation
  // selector (U+FE0F) and are followed by two blanks so that terminals which
  // draw them one column wide still leave a gap before the text.
  templates_ = {
      {MessageInfo,
       {
           {"operation_start", "📦 Starting %s on cluster: %s"},
           {"operation_progress", "🔄 %s - %s"},
           {"checking", "🔍 %s"},
           {"connecting", "🔗 Connecting to %s"},
           {"downloading", "📥 Downloading %s"},
           {"installing", "⚙️  Installing %s"},
           {"configuring", "⚙️  Configuring %s"},
           {"validating", "✔️  Validating %s"},
           {"waiting", "⏳ Waiting for %s"},
           {"next_steps", "🚀 Next Steps:"},
       }},
      {MessageSuccess,
       {
           {"operation_complete", "✅ %s completed successfully!"},
           {"installation_complete", "✅ %s installation completed successfully!"},
           {"step_complete", "✅ %s completed (%s)"},
           {"credentials_provided", "✅ Credentials provided"},
           {"validation_passed", "✅ %s validation passed"},
           {"connection_established", "✅ Connection to %s established"},
       }},
      {MessageWarning,
       {
           {"operation_cancelled", "No %s selected. %s cancelled."},
           {"step_skipped", "⏭️  %s skipped: %s"},
           {"partial_success", "⚠️  %s completed with warnings"},
           {"deprecated_feature", "⚠️  %s is deprecated, consider using %s instead"},
       }},
      {MessageError,
       {
           {"operation_failed", "❌ %s failed: %v"},
           {"step_failed", "❌ %s failed: %v (%s)"},
           {"installation_failed", "❌ %s installation failed: %v"},
           {"validation_failed", "❌ %s validation failed: %v"},
           {"connection_failed", "❌ Failed to connect to %s: %v"},
           {"not_found", "❌ %s '%s' not found"},
           {"invalid_input", "❌ Invalid %s: %s"},
           {"permission_denied", "❌ Permission denied for %s: %v"},
           {"timeout", "❌ %s timed out after %s"},
       }},
      {MessageWaiting,
       {
           {"bootstrapping", "⏳ Waiting %s for %s to bootstrap..."},
           {"health_check", "⏳ Waiting for %s to be healthy and ready..."},
           {"sync_check", "⏳ Waiting for %s to sync..."},
           {"resource_ready", "⏳ Waiting for %s resources to be ready..."},
       }},
      {MessageReport,
       {
           {"troubleshooting", "🔧 Troubleshooting steps:"},
           {"summary", "📊 %s Summary:"},
           {"duration", "Total Duration: %s"},
           {"statistics", "Steps: %d completed, %d failed, %d skipped, %d total"},
       }},
  };
}

// A missing type and a missing key both give empty text, so a caller who must tell absence from an
// empty template asks Has. The lookup uses find because operator[] inserts missing keys and is not
// available on a const map.
std::string Templates::Get(MessageType type, const std::string& key) const {
  auto byType = templates_.find(type);
  if (byType == templates_.end()) return {};
  auto text = byType->second.find(key);
  return text == byType->second.end() ? std::string() : text->second;
}

bool Templates::Has(MessageType type, const std::string& key) const {
  auto byType = templates_.find(type);
  // The end test must come first, because byType may be dereferenced only when the type was found.
  return byType != templates_.end() && byType->second.contains(key);
}


void Templates::printPlain(std::string_view text) const {
  std::string line(text);
  // Adds a newline only when one is missing: "done" with or without its newline prints one line,
  // and empty text prints a blank line. The emptiness test comes first because back() on an empty
  // string is undefined.
  if (line.empty() || line.back() != '\n') line += '\n';
  io().Print(line);
}

void Templates::ShowOperationStart(const std::string& operation, const std::string& cluster) const {
  term::Info(io(), Format(MessageInfo, "operation_start", operation, cluster));
}

void Templates::ShowOperationComplete(const std::string& operation) const {
  term::Success(io(), Format(MessageSuccess, "operation_complete", operation));
}

void Templates::ShowOperationCancelled(const std::string& resource, const std::string& operation) const {
  // The resource fills the first placeholder and the operation the second: "cluster" and
  // "Deletion" give "No cluster selected. Deletion cancelled."
  term::Warning(io(), Format(MessageWarning, "operation_cancelled", resource, operation));
}

void Templates::ShowResourceNotFound(const std::string& resourceType, const std::string& name) const {
  term::Error(io(), Format(MessageError, "not_found", resourceType, name));
}

void Templates::ShowBootstrapWait(const std::string& duration, const std::string& component) const {
  // Duration goes before component, as the template words it: "5m" and "etcd" give "Waiting 5m for
  // etcd to bootstrap..."
  term::Info(io(), Format(MessageWaiting, "bootstrapping", duration, component));
}

void Templates::ShowHealthCheck(const std::string& component) const {
  term::Info(io(), Format(MessageWaiting, "health_check", component));
}

Templates NewTemplates(IOStreams& io) { return Templates(io); }

}  // namespace tarnwick::shared::ui::messages
