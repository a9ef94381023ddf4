#include "internal/dev/providers/kubectl/provider.h"

#include "internal/cluster/target/target.h"
#include "internal/dev/providers/kubectl/output.h"
#include "platform/errors/format.h"
#include "platform/text/strings.h"
#include "internal/shared/executor/last_words.h"
#include "platform/term/style.h"
#include "platform/text/escape.h"

namespace tarnwick::dev::providers::kubectl {

using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {

// One line per resource: its namespace, a blank, its name. The escapes are
// kubectl's to expand, so the argument carries them as written here.
constexpr const char* kNamespaceNameTemplate =
    R"(jsonpath={range .items[*]}{.metadata.namespace}{" "}{.metadata.name}{"\n"}{end})";

}  // namespace

Provider::Provider(std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose,
                   std::shared_ptr<platform::term::IOStreams> io)
    : executor_(std::move(executor)), verbose_(verbose), io_(std::move(io)) {}

std::pair<shared::executor::CommandResult, Error> Provider::kubectl(const Context& ctx,
                                                                     std::vector<std::string> args) {
  return executor_->Execute(ctx, "kubectl", cluster::target::WithContext("kubectl", args, kubeContext_));
}

void Provider::print(const std::string& text) { io_->Print(text); }

Error Provider::CheckConnection(const Context& ctx) {
  auto [result, err] = kubectl(ctx, {"cluster-info"});
  if (err) return Errorf("kubectl is not connected to a cluster: %w", err);
  return {};
}

std::expected<std::string, Error> Provider::GetCurrentContext(const Context& ctx) {
  auto [result, err] = kubectl(ctx, {"config", "current-context"});
  if (err) return std::unexpected(Errorf("failed to get current context: %w", err));
  return std::string(platform::text::TrimSpace(result.Stdout));
}

Error Provider::SetContext(const Context& ctx, const std::string& name) {
  auto [result, err] = kubectl(ctx, {"config", "use-context", name});
  if (err) return Errorf("failed to switch context to %s: %w", name, err);
  return {};
}

std::string Provider::FindResourceNamespace(const Context& ctx, const std::string& name) {
  if (name.empty()) return "default";
  Error firstFailure;
  for (const char* type : {"deployment", "statefulset", "pod"}) {
    auto ns = searchResourceByType(ctx, type, name);
    if (ns && !ns->empty()) return *ns;
    if (!ns && !firstFailure) firstFailure = ns.error();
    // Ctrl-C: nothing more to ask, and nothing to warn about.
    if (ctx.Err()) return "default";
  }
  // A listing that failed proves nothing about where the workload runs:
  // "default" is a guess, and the user is told so, with kubectl's words.
  if (firstFailure) {
    std::string why = firstFailure.Message();
    const std::string words = shared::executor::ToolLastWords(firstFailure);
    if (!words.empty() && why.find(words) == std::string::npos) why += ": " + words;
    platform::term::Warning(*io_, Sprintf("Could not find the namespace of '%s' (%s); using namespace default\n",
                                          platform::text::EscapeControls(name), platform::text::EscapeControls(why)));
  }
  return "default";
}

std::expected<std::string, Error> Provider::searchResourceByType(const Context& ctx, const std::string& resourceType,
                                                                 const std::string& name) {
  auto [result, err] = kubectl(ctx, {"get", resourceType, "--all-namespaces", "-o", kNamespaceNameTemplate});
  if (err) {
    if (verbose_) print(Sprintf("DEBUG: kubectl search failed for %s: %v\n", resourceType, err));
    return std::unexpected(err);
  }
  if (verbose_) {
    print(Sprintf("DEBUG: Searching %s for service '%s'\n", resourceType, name));
    // The listing can be long: its last lines are shown, escaped.
    const auto shown = shared::executor::StderrTail(result.Stdout, 3);
    const size_t lines = platform::text::NonEmptyLines(result.Stdout).size();
    std::string text = Sprintf("DEBUG: kubectl listed %d line(s)", lines);
    if (lines > shown.size()) text += Sprintf(", the last %d", shown.size());
    text += shown.empty() ? "\n" : ":\n";
    for (const auto& line : shown) text += "  " + line + "\n";
    print(text);
  }
  for (const auto& line : splitLines(platform::text::TrimSpace(result.Stdout))) {
    if (line.empty()) continue;
    auto fields = splitFields(line);
    if (fields.size() < 2) continue;
    const std::string& ns = fields[0];
    const std::string& resource = fields[1];
    // Only the workload of that very name: a prefix would let "argo" pick
    // the namespace of "argocd".
    if (resource == name) {
      if (verbose_) print(Sprintf("DEBUG: Found match! Resource '%s' in namespace '%s'\n", resource, ns));
      return ns;
    }
  }
  if (verbose_) print(Sprintf("DEBUG: No matching %s found for service '%s'\n", resourceType, name));
  return std::string();
}

}  // namespace tarnwick::dev::providers::kubectl
