#include "internal/dev/services/intercept/service.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"

namespace tarnwick::dev::services::intercept {

namespace term = platform::term;
using platform::errors::Sprintf;

void Service::cleanup(const Context& ctx) {
  term::Info(io(), "Stopping intercept...");
  std::string service, current, original;
  {
    std::lock_guard lock(mu_);
    service = currentService_;
    current = currentNamespace_;
    original = originalNamespace_;
  }
  // A second interrupt cancels ctx; what is left is skipped then.
  auto cutShort = [this] {
    std::lock_guard lock(mu_);
    return cutShort_;
  };
  auto stopEarly = [&] {
    if (!cutShort()) return false;
    term::Warning(io(), "Cleanup interrupted before it finished; check for remaining intercepts with: telepresence list");
    return true;
  };

  if (!service.empty()) {
    auto [result, err] = executor_->Execute(ctx, "telepresence", {"leave", service});
    if (stopEarly()) return;
    if (err) {
      term::Warning(io(), Sprintf("Failed to leave intercept: %v\n", err));
    } else if (verbose_) {
      term::Success(io(), Sprintf("Left intercept for service: %s\n", service));
    }
  }

  {
    auto [result, err] = executor_->Execute(ctx, "telepresence", {"quit"});
    if (stopEarly()) return;
    if (err) {
      term::Warning(io(), Sprintf("Failed to quit telepresence: %v\n", err));
    } else if (verbose_) {
      term::Success(io(), "Telepresence daemon stopped");
    }
  }

  if (!original.empty() && original != current) {
    auto [result, err] = executor_->Execute(ctx, "telepresence", {"connect", "--namespace", original});
    if (stopEarly()) return;
    if (err) {
      term::Warning(io(), Sprintf("Failed to restore original namespace: %v\n", err));
    } else if (verbose_) {
      term::Success(io(), Sprintf("Restored namespace: %s\n", original));
    }
  }

  term::Success(io(), "Intercept stopped");
}

}  // namespace tarnwick::dev::services::intercept
