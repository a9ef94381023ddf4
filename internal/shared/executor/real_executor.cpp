#include "internal/shared/executor/real_executor.h"

#include <chrono>

#include "platform/errors/format.h"
#include "platform/process/process.h"

namespace tarnwick::shared::executor {

namespace errors = platform::errors;
namespace process = platform::process;
using Clock = std::chrono::steady_clock;

std::string RedactUserInfo(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    std::size_t scheme_end = text.find("://", pos);
    if (scheme_end == std::string_view::npos) break;
    std::size_t authority = scheme_end + 3;
    // The authority runs up to the path, query or fragment (or the end of
    // the address, when it is embedded in a longer text).
    std::size_t authority_end = text.find_first_of("/?# \t\r\n", authority);
    if (authority_end == std::string_view::npos) authority_end = text.size();
    std::size_t at = text.substr(authority, authority_end - authority).rfind('@');
    out.append(text.substr(pos, authority - pos));
    pos = at == std::string_view::npos ? authority : authority + at + 1;
  }
  out.append(text.substr(pos));
  return out;
}

std::string DisplayCommand(const std::string& command, const std::vector<std::string>& args) {
  std::string line = RedactUserInfo(command);
  for (const auto& arg : args) {
    line += ' ';
    line += RedactUserInfo(arg);
  }
  return line;
}

RealCommandExecutor::RealCommandExecutor(bool dryRun, bool verbose, std::shared_ptr<platform::term::IOStreams> io)
    : dryRun_(dryRun), verbose_(verbose), io_(std::move(io)), killGrace_(process::kDefaultKillGrace) {}

std::shared_ptr<RealCommandExecutor> NewRealCommandExecutor(bool dryRun, bool verbose,
                                                            std::shared_ptr<platform::term::IOStreams> io) {
  return std::make_shared<RealCommandExecutor>(dryRun, verbose, std::move(io));
}

void RealCommandExecutor::print(std::string_view text) const {
  if (io_) {
    io_->Print(text);
  } else {
    platform::term::Default().Print(text);
  }
}

std::pair<CommandResult, Error> RealCommandExecutor::ExecuteWithOptions(const Context& ctx,
                                                                        const ExecuteOptions& options) {
  const auto start = Clock::now();
  const std::string display = DisplayCommand(options.Command, options.Args);
  CommandResult result;

  if (dryRun_) {
    if (verbose_) print(errors::Sprintf("Would run: %s\n", display));
    result.Duration = Clock::now() - start;
    return {result, {}};
  }

  // A time-out of the call's own is a context derived from the caller's,
  // released however we leave.
  Context run_ctx = ctx;
  platform::context::CancelFunc cancel;
  if (options.Timeout > Duration::zero()) std::tie(run_ctx, cancel) = platform::context::WithTimeout(ctx, options.Timeout);
  struct Release {
    platform::context::CancelFunc& cancel;
    ~Release() {
      if (cancel) cancel();
    }
  } release{cancel};

  process::Options run;
  run.program = options.Command;
  run.args = options.Args;
  run.dir = options.Dir;
  run.extra_env.assign(options.Env.begin(), options.Env.end());
  run.kill_grace = killGrace_;

  if (verbose_) print(errors::Sprintf("Executing: %s\n", display));
  auto [ran, err] = process::Run(run_ctx, run);
  result.Duration = Clock::now() - start;
  result.Stdout = std::move(ran.out);

  if (err) {
    // Standard error belongs to a child that actually ran; a program that
    // never started has none.
    result.ExitCode = ran.started ? ran.exit_code : -1;
    if (ran.started) result.Stderr = std::move(ran.err);
    if (verbose_) {
      print(errors::Sprintf("Command failed: %s (exit code: %d)\n", display, result.ExitCode));
      if (!result.Stderr.empty()) print(errors::Sprintf("Stderr: %s\n", RedactUserInfo(result.Stderr)));
    }
    return {result, errors::Errorf("command failed: %s (exit code: %d): %w", display, result.ExitCode, err)};
  }

  result.ExitCode = 0;
  if (verbose_) print(errors::Sprintf("Command completed successfully: %s (took %v)\n", display, result.Duration));
  return {result, {}};
}

}  // namespace tarnwick::shared::executor
