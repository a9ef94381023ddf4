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

Factory NewFactory() {
  Factory f;
  f.IOStreams = platform::term::DefaultShared();
  f.Prompter = std::make_shared<prompt::TerminalPrompter>(f.IOStreams);
  auto queryTimeout = QueryTimeoutSetting(std::getenv("TARNWICK_QUERY_TIMEOUT"));
  if (!queryTimeout) {
    f.IOStreams->PrintErr("Warning: TARNWICK_QUERY_TIMEOUT: " + queryTimeout.error() + "; using " +
                          platform::errors::FormatDuration(kDefaultQueryTimeout) + "\n");
    queryTimeout = kDefaultQueryTimeout;
  }
  f.Executor = [io = f.IOStreams, limit = *queryTimeout](bool dryRun,
                                                        bool verbose) -> std::shared_ptr<executor::CommandExecutor> {
    auto executor = executor::NewRealCommandExecutor(dryRun, verbose, io);
    executor->SetQueryTimeout(limit);
    return executor;
  };
  f.Clock = platform::clock::RealClock();
  f.Context = platform::context::Background();
  f.LookPath = platform::sys::LookPathAbsolute;
  f.Interrupts = platform::sys::SystemInterrupts();
  return f;
}

}  // namespace tarnwick::shared::factory
