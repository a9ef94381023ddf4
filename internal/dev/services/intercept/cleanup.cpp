#include "internal/dev/services/intercept/service.h"
#include "internal/shared/executor/real_executor.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"

namespace tarnwick::dev::services::intercept {

namespace term = platform::term;
using platform::errors::Sprintf;

namespace {

std::vector<std::string> commandLines(const std::vector<Service::Step>& steps, size_t from) {
  std::vector<std::string> lines;
  for (size_t i = from; i < steps.size(); ++i) {
    lines.push_back(shared::executor::DisplayCommand("telepresence", steps[i].args));
  }
  return lines;
}

}  // namespace

std::vector<Service::Step> Service::cleanupSteps() const {
  std::lock_guard lock(mu_);
  std::vector<Step> steps;
  auto add = [&steps](std::vector<std::string> args, const char* failure, std::string success) {
    Step& step = steps.emplace_back();
    step.args = std::move(args);
    step.failure = failure;
    step.success = std::move(success);
  };
  if (!currentService_.empty()) {
    add({"leave", currentService_}, "Failed to leave intercept: %v\n",
        Sprintf("Left intercept for service: %s\n", currentService_));
  }
  // Telepresence is put back as it was found; when this run found it where
  // the intercept needed it, leaving the intercept is all there is to undo.
  if (switched_) {
    add({"quit"}, "Failed to quit telepresence: %v\n", "Telepresence daemon stopped");
    if (found_.connected) {
      std::vector<std::string> connect = {"connect"};
      if (!found_.context.empty()) connect.insert(connect.end(), {"--context", found_.context});
      connect.insert(connect.end(), {"--namespace", found_.ns});
      add(std::move(connect), "Failed to restore original namespace: %v\n", Sprintf("Restored namespace: %s\n", found_.ns));
    }
  }
  return steps;
}

std::vector<std::string> Service::cleanup(const Context& ctx) {
  term::Info(io(), "Stopping intercept...");
  const std::vector<Step> steps = cleanupSteps();
  // What is left to undo by hand: from the first step that failed on, in
  // order, since each later step assumes the earlier ones were done.
  std::vector<std::string> left;
  auto remember = [&](size_t next) {
    std::lock_guard lock(mu_);
    undo_ = left.empty() ? commandLines(steps, next) : left;
  };
  remember(0);
  for (size_t i = 0; i < steps.size(); ++i) {
    auto [result, err] = executor_->Execute(ctx, "telepresence", steps[i].args);
    if (err) {
      term::Warning(io(), Sprintf(steps[i].failure, err));
      if (left.empty()) left = commandLines(steps, i);
    } else if (verbose_) {
      term::Success(io(), steps[i].success);
    }
    remember(i + 1);
  }
  if (left.empty()) term::Success(io(), "Intercept stopped");
  return left;
}

}  // namespace tarnwick::dev::services::intercept
