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
    if (platform::errors::As<platform::process::NotFoundError>(err) ||
        contains(err.Message(), "executable file not found")) {
      term::Error(io(), "kubectl not found. Please install kubectl to use intercept functionality.");
      return platform::errors::New("kubectl not available");
    }
    // kubectl tells "no context" only in words.
    const std::string text = err.Message() + "\n" + result.Stderr;
    if (!contains(text, "current-context is not set") && !contains(text, "no current context")) {
      return Errorf("failed to get kubectl context: %w", err);
    }
  } else if (std::string name(platform::text::TrimSpace(result.Stdout)); !name.empty()) {
    if (verbose_) term::Info(io(), Sprintf("Using kubectl context: %s\n", name));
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

std::string Service::getCurrentNamespace(const Context& ctx) {
  auto [result, err] = executor_->Execute(ctx, "bash", {"-c", kNamespaceQuery});
  std::string ns(platform::text::TrimSpace(result.Stdout));
  if (err || ns.empty() || ns == "null") return "default";
  return ns;
}

Error Service::ensureCorrectNamespace(const Context& ctx, const std::string& target) {
  auto [budget, release] = platform::context::WithTimeout(ctx, std::chrono::seconds(30));
  struct Release {
    platform::context::CancelFunc f;
    ~Release() { f(); }
  } releaseOnReturn{release};

  std::string current = getCurrentNamespace(budget);
  // Stopped meanwhile (an interrupt, the budget): touch nothing.
  if (Error err = budget.Err()) return err;
  {
    std::lock_guard lock(mu_);
    originalNamespace_ = current;
  }
  if (verbose_) term::Info(io(), Sprintf("Current namespace: %s, target: %s\n", current, target));

  if (current == target) {
    if (verbose_) term::Info(io(), Sprintf("Telepresence already connected to %s\n", target));
  } else {
    if (verbose_) term::Info(io(), Sprintf("Switching Telepresence from %s to %s\n", current, target));
    // A daemon that is not running cannot be stopped; that is fine.
    executor_->Execute(budget, "telepresence", {"quit"});
    auto [result, err] = executor_->Execute(
        budget, "telepresence", cluster::target::WithContext("telepresence", {"connect", "--namespace", target},
                                                             kubeContext_));
    if (err) return Errorf("failed to connect to namespace %s: %w", target, err);
  }
  return clock_->Sleep(budget, std::chrono::seconds(1));
}

}  // namespace tarnwick::dev::services::intercept
