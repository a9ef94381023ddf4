/*
 * Settles which cluster and namespace Telepresence works against before an intercept is created.
 * checkKubernetesContext has to run first: it leaves the chosen or current context in
 * kubeContext_, which ensureCorrectNamespace then compares with the connection Telepresence
 * reports and passes on to connect. That connection comes from getConnection, which hands the JSON
 * status to parseTelepresenceStatus. What was found, and whether this run switched away from it,
 * is kept under mu_ for the rest of the run.
 */
#include <nlohmann/json.hpp>

#include "internal/cluster/target/target.h"
#include "internal/dev/services/intercept/service.h"
#include "platform/errors/format.h"
#include "platform/process/process.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"

namespace tarnwick::dev::services::intercept {

namespace term = platform::term;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {

bool contains(const std::string& text, std::string_view needle) { return text.find(needle) != std::string::npos; }

}  // namespace

Error Service::checkKubernetesContext(const Context& ctx) {
  if (!kubeContext_.empty()) {
    // The context was chosen for this run: whatever is current does not count.
    if (verbose_) term::Info(io(), Sprintf("Using kubectl context: %s\n", kubeContext_));
    // The context is passed explicitly, so the probe reaches the chosen cluster even when
    // kubectl's current context is another one.
    auto [info, infoErr] = executor_->Execute(ctx, "kubectl", cluster::target::WithContext("kubectl", {"cluster-info"},
                                                                                           kubeContext_));
    if (infoErr) {
      term::Error(io(), Sprintf("Cannot connect to Kubernetes cluster '%s'. Please check your cluster connection.\n",
                                kubeContext_));
      return Errorf("cluster connection failed: %w", infoErr);
    }
    return {};
  }
  auto [result, err] = executor_->Execute(ctx, "kubectl", {"config", "current-context"});
  if (err) {
    // A missing kubectl is recognised by error type or, failing that, by the message text, and is
    // told apart from a kubectl that ran and failed.
    if (platform::errors::As<platform::process::NotFoundError>(err) ||
        contains(err.Message(), "executable file not found")) {
      term::Error(io(), "kubectl not found. Please install kubectl to use intercept functionality.");
      return platform::errors::New("kubectl not available");
    }
    // kubectl tells "no context" only in words.
    const std::string text = err.Message() + "\n" + result.Stderr;
    // Only these two phrases fall through to the "no active context" message at the end; other
    // failures return with their cause. A successful call that printed nothing but white space
    // ends up there too.
    if (!contains(text, "current-context is not set") && !contains(text, "no current context")) {
      return Errorf("failed to get kubectl context: %w", err);
    }
  } else if (std::string name(platform::text::TrimSpace(result.Stdout)); !name.empty()) {
    if (verbose_) term::Info(io(), Sprintf("Using kubectl context: %s\n", name));
    {
      // Remembering the name lets ensureCorrectNamespace connect to the context seen here, even if
      // kubectl's current one changes in between.
      std::lock_guard lock(mu_);
      kubeContext_ = name;
    }
    auto [info, infoErr] = executor_->Execute(ctx, "kubectl", {"cluster-info"});
    if (infoErr) {
      term::Error(io(),
                  Sprintf("Cannot connect to Kubernetes cluster '%s'. Please check your cluster connection.\n", name));
      return Errorf("cluster connection failed: %w", infoErr);
    }
    return {};
  }
  term::Error(io(),
              "No active kubectl context found. Please set a context with: kubectl config use-context <context-name>");
  return platform::errors::New("no active kubectl context");
}

Connection parseTelepresenceStatus(const std::string& text) {
  Connection c;
  // With false as the third argument the parser throws nothing on bad input; it returns a
  // discarded value, which leaves the connection unknown.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return c;
  auto daemon = doc.find("user_daemon");
  if (daemon == doc.end() || !daemon->is_object()) return c;
  // A missing key and a value that is not a string both read as empty, so an odd status document
  // cannot make get throw.
  auto field = [&](const char* key) -> std::string {
    auto it = daemon->find(key);
    return it != daemon->end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  c.known = true;
  // "Connected", or "Connected, but must restart"; anything else ("Not
  // connected", "Disconnected", ...) is not connected.
  c.connected = field("status").starts_with("Connected");
  c.context = field("kubernetes_context");
  c.ns = field("namespace");
  // Without a usable namespace "default" is assumed, so a connection that names none counts as
  // already in place when the target is "default".
  if (c.ns.empty() || c.ns == "null") c.ns = "default";
  return c;
}

Connection Service::getConnection(const Context& ctx) {
  shared::executor::ExecuteOptions query;
  query.Command = "telepresence";
  query.Args = {"status", "--output", "json"};
  // Marked read-only so that a dry run still makes the query and plans from the real connection.
  query.ReadOnly = true;
  auto [result, err] = executor_->ExecuteWithOptions(ctx, query);
  if (err) return {};
  return parseTelepresenceStatus(result.Stdout);
}

namespace {

// "<context>/<namespace>", or the namespace alone when the context is not known.
std::string where(const std::string& context, const std::string& ns) {
  return context.empty() ? ns : context + "/" + ns;
}

}  // namespace

Error Service::ensureCorrectNamespace(const Context& ctx, const std::string& target) {
  // One 30-second budget covers the status query, quit, connect and the final wait together. The
  // local struct calls release on every return path.
  auto [budget, release] = platform::context::WithTimeout(ctx, std::chrono::seconds(30));
  struct Release {
    platform::context::CancelFunc f;
    ~Release() { f(); }
  } releaseOnReturn{release};

  // A failed query comes back as an unknown connection, which further down would lead to a quit;
  // that is why the budget is tested before the answer is used.
  Connection found = getConnection(budget);
  // Stopped meanwhile (an interrupt, the budget): touch nothing.
  if (Error err = budget.Err()) return err;
  std::string kubeContext;
  {
    std::lock_guard lock(mu_);
    found_ = found;
    switched_ = false;
    originalNamespace_ = found.connected ? found.ns : "";
    kubeContext = kubeContext_;
  }
  const std::string current = found.connected ? found.ns : "(not connected)";
  if (verbose_) term::Info(io(), Sprintf("Current namespace: %s, target: %s\n", current, target));

  // Connected elsewhere (another namespace, or another cluster than kubectl's
  // chosen one) counts as not where we need it.
  const bool there = found.connected && found.ns == target && (kubeContext.empty() || found.context == kubeContext);
  if (there) {
    if (verbose_) term::Info(io(), Sprintf("Telepresence already connected to %s\n", target));
  } else {
    if (verbose_) {
      term::Info(io(), Sprintf("Switching Telepresence from %s to %s\n",
                               found.connected ? where(found.context, found.ns) : current, where(kubeContext, target)));
    }
    {
      std::lock_guard lock(mu_);
      // Set before quit and connect run, so a switch that fails or is stopped halfway still counts
      // as a change made by this run.
      switched_ = true;
    }
    // Connected (or unknown): disconnect first. The outcome does not matter:
    // the connect below says whether Telepresence is where we need it.
    if (found.connected || !found.known) executor_->Execute(budget, "telepresence", {"quit"});
    std::vector<std::string> connect = {"connect"};
    // Without a known context the flag is left out, and connect gets only the namespace.
    if (!kubeContext.empty()) connect.insert(connect.end(), {"--context", kubeContext});
    connect.insert(connect.end(), {"--namespace", target});
    auto [result, err] = executor_->Execute(budget, "telepresence", connect);
    if (err) return Errorf("failed to connect to namespace %s: %w", target, err);
  }
  // A dry run changed nothing to settle.
  if (executor_->DryRun()) return {};
  // The wait uses what remains of the budget, and an error from it becomes the result of the whole
  // switch. It also applies when Telepresence was already connected to the target.
  return clock_->Sleep(budget, std::chrono::seconds(1));
}

}  // namespace tarnwick::dev::services::intercept
