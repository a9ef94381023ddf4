#include "internal/shared/factory/factory.h"

#include "internal/shared/executor/real_executor.h"
#include "platform/clock/duration.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"

#include <cstdlib>

namespace tarnwick::shared::factory {

namespace prompt = platform::prompt;

namespace {

class HintedPrompter : public prompt::Prompter {
 public:
  HintedPrompter(std::shared_ptr<prompt::Prompter> inner, std::string hint)
      : inner_(std::move(inner)), hint_(std::move(hint)) {}

  std::expected<int, platform::errors::Error> Select(const prompt::SelectOptions& options) override {
    return withHint(inner_->Select(options));
  }
  std::expected<std::string, platform::errors::Error> Input(const prompt::InputOptions& options) override {
    return withHint(inner_->Input(options));
  }
  std::expected<bool, platform::errors::Error> Confirm(const prompt::ConfirmOptions& options) override {
    return withHint(inner_->Confirm(options));
  }

 private:
  template <typename T>
  std::expected<T, platform::errors::Error> withHint(std::expected<T, platform::errors::Error> answer) const {
    if (answer) return answer;
    if (const auto* missing = answer.error().template Get<prompt::NotTerminalError>()) {
      return std::unexpected(
          platform::errors::Make<prompt::NotTerminalError>(missing->Prompt(), hint_, missing->Stream()));
    }
    return answer;
  }

  std::shared_ptr<prompt::Prompter> inner_;
  std::string hint_;
};

}  // namespace

std::shared_ptr<prompt::Prompter> WithNonInteractiveHint(std::shared_ptr<prompt::Prompter> inner, std::string hint) {
  return std::make_shared<HintedPrompter>(std::move(inner), std::move(hint));
}

std::expected<std::chrono::nanoseconds, std::string> QueryTimeoutSetting(const char* value) {
  if (value == nullptr || *value == '\0') return kDefaultQueryTimeout;
  return platform::clock::ParseDuration(value);
}

std::expected<std::chrono::nanoseconds, std::string> StepTimeoutSetting(const char* value) {
  if (value == nullptr || *value == '\0') return kDefaultStepTimeout;
  return platform::clock::ParseDuration(value);
}

std::expected<std::optional<std::chrono::nanoseconds>, std::string> ArgoCDGracePeriodSetting(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  auto grace = platform::clock::ParseDuration(value);
  if (!grace) return std::unexpected(grace.error());
  if (*grace < std::chrono::nanoseconds::zero()) return std::unexpected(std::string("must not be negative"));
  return *grace;
}

std::expected<std::optional<std::chrono::nanoseconds>, std::string> ChartReinstallBudgetSetting(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  auto budget = platform::clock::ParseDuration(value);
  if (!budget) return std::unexpected(budget.error());
  if (*budget <= std::chrono::nanoseconds::zero()) return std::unexpected(std::string("must be greater than zero"));
  return *budget;
}

namespace {

// The limit an environment setting gives, or (said on standard error) the
// default when it cannot be read.
std::chrono::nanoseconds LimitFromEnvironment(platform::term::IOStreams& io, std::string_view name,
                                              std::expected<std::chrono::nanoseconds, std::string> (*read)(const char*),
                                              std::chrono::nanoseconds fallback) {
  auto limit = read(std::getenv(std::string(name).c_str()));
  if (limit) return *limit;
  io.PrintErr(std::string("Warning: ") + std::string(name) + ": " + limit.error() + "; using " +
              platform::errors::FormatDuration(fallback) + "\n");
  return fallback;
}

}  // namespace

Factory NewFactory() {
  Factory f;
  f.IOStreams = platform::term::DefaultShared();
  f.Prompter = std::make_shared<prompt::TerminalPrompter>(f.IOStreams);
  const auto queryTimeout = LimitFromEnvironment(*f.IOStreams, executor::QueryTimeoutVariable, QueryTimeoutSetting,
                                                 kDefaultQueryTimeout);
  const auto stepTimeout =
      LimitFromEnvironment(*f.IOStreams, executor::StepTimeoutVariable, StepTimeoutSetting, kDefaultStepTimeout);
  f.Executor = [io = f.IOStreams, queryTimeout, stepTimeout](
                   bool dryRun, bool verbose) -> std::shared_ptr<executor::CommandExecutor> {
    auto executor = executor::NewRealCommandExecutor(dryRun, verbose, io);
    executor->SetQueryTimeout(queryTimeout);
    executor->SetStepTimeout(stepTimeout);
    return executor;
  };
  f.Clock = platform::clock::RealClock();
  f.Context = platform::context::Background();
  f.LookPath = platform::sys::LookPathAbsolute;
  f.Interrupts = platform::sys::SystemInterrupts();
  const std::string graceName(ArgoCDGracePeriodVariable);
  if (auto grace = ArgoCDGracePeriodSetting(std::getenv(graceName.c_str()))) {
    f.ArgoCDGracePeriod = *grace;
  } else {
    f.IOStreams->PrintErr("Warning: " + graceName + ": " + grace.error() + "; using the default\n");
  }
  const std::string budgetName(ChartReinstallBudgetVariable);
  if (auto budget = ChartReinstallBudgetSetting(std::getenv(budgetName.c_str()))) {
    f.ChartReinstallBudget = *budget;
  } else {
    f.IOStreams->PrintErr("Warning: " + budgetName + ": " + budget.error() + "; using the default\n");
  }
  return f;
}

}  // namespace tarnwick::shared::factory
