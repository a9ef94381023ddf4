#include "internal/shared/executor/real_executor.h"

#include <chrono>

#include "platform/errors/format.h"
#include "platform/process/process.h"
#include "platform/text/escape.h"
#include "platform/text/strings.h"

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

std::string ToolFailure::Message() const {
  return errors::Sprintf("command failed: %s (exit code: %d): %v", CommandLine, ExitCode, Cause);
}

std::string ToolTimeout::Message() const {
  return errors::Sprintf("%s did not answer within %v: %s", CommandLine, Limit, Hint);
}

Error ToolTimeout::Unwrap() const { return platform::context::DeadlineExceeded(); }

std::vector<std::string> StderrTail(std::string_view stderrText, size_t maxLines, size_t maxColumns) {
  std::vector<std::string> lines = platform::text::NonEmptyLines(stderrText);
  if (lines.size() > maxLines) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(maxLines));
  for (auto& line : lines) {
    line = platform::text::EscapeControls(RedactUserInfo(line));
    if (line.size() > maxColumns) {
      // Cut on a character boundary, never inside a UTF-8 sequence.
      size_t cut = maxColumns;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
      line = line.substr(0, cut) + "…";
    }
  }
  return lines;
}

namespace {

// What to check when a tool's query does not answer.
std::string TimeoutHint(std::string_view tool) {
  if (tool == "docker" || tool == "k3d") return "is the Docker daemon running?";
  if (tool == "kubectl" || tool == "helm") return "is the cluster reachable?";
  return "is it waiting on something that does not answer?";
}

bool OneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (word == w) return true;
  }
  return false;
}

// The program's own name, whether it was given bare or as a path.
std::string_view BaseName(std::string_view command) {
  std::size_t slash = command.rfind('/');
  return slash == std::string_view::npos ? command : command.substr(slash + 1);
}

}  // namespace

bool IsReadOnlyCall(const std::string& command, const std::vector<std::string>& args) {
  const std::string_view tool = BaseName(command);
  auto at = [&](std::size_t i) -> std::string_view { return i < args.size() ? std::string_view(args[i]) : ""; };
  if (tool == "k3d") {
    if (at(0) == "cluster" || at(0) == "node") return OneOf(at(1), {"list", "get"});
    if (at(0) == "kubeconfig") return at(1) == "get";
    return at(0) == "version";
  }
  if (tool == "kubectl") {
    // Skip the options that only choose where the question goes.
    std::size_t i = 0;
    while (i < args.size()) {
      std::string_view a = args[i];
      if (OneOf(a, {"-n", "--namespace", "--context", "--kubeconfig"})) {
        i += 2;
      } else if (a.starts_with("--namespace=") || a.starts_with("--context=") || a.starts_with("--kubeconfig=")) {
        i += 1;
      } else {
        break;
      }
    }
    if (at(i) == "config") return OneOf(at(i + 1), {"current-context", "get-contexts", "view"});
    return OneOf(at(i), {"get", "describe", "version", "cluster-info", "api-resources"});
  }
  if (tool == "helm") {
    // A leading --kube-context only chooses the cluster.
    const std::size_t i = at(0) == "--kube-context" ? 2 : at(0).starts_with("--kube-context=") ? 1 : 0;
    return OneOf(at(i), {"status", "list", "get", "show", "history", "version"});
  }
  if (tool == "docker") return OneOf(at(0), {"ps", "info", "version", "inspect", "images"});
  if (tool == "git") return OneOf(at(0), {"ls-remote", "rev-parse", "version", "--version"});
  return false;
}

RealCommandExecutor::RealCommandExecutor(bool dryRun, bool verbose, std::shared_ptr<platform::term::IOStreams> io)
    : dryRun_(dryRun), verbose_(verbose), io_(std::move(io)), killGrace_(process::kDefaultKillGrace) {}

std::shared_ptr<RealCommandExecutor> NewRealCommandExecutor(bool dryRun, bool verbose,
                                                            std::shared_ptr<platform::term::IOStreams> io) {
  return std::make_shared<RealCommandExecutor>(dryRun, verbose, std::move(io));
}

void RealCommandExecutor::print(std::string_view text) const { io_->Print(text); }

std::pair<CommandResult, Error> RealCommandExecutor::ExecuteWithOptions(const Context& ctx,
                                                                        const ExecuteOptions& options) {
  const auto start = Clock::now();
  const std::string display = DisplayCommand(options.Command, options.Args);
  CommandResult result;

  // A dry run shows its whole plan, verbose or not, and asks its questions
  // of the real tools so the plan is built on real answers.
  if (dryRun_ && !options.ReadOnly && !IsReadOnlyCall(options.Command, options.Args)) {
    print(errors::Sprintf("Would run: %s\n", display));
    result.Duration = Clock::now() - start;
    return {result, {}};
  }

  // A time-out of the call's own is a context derived from the caller's,
  // released however we leave. Read-only queries without one get the limit
  // for queries, so a wedged daemon cannot hold a command forever.
  Context run_ctx = ctx;
  platform::context::CancelFunc cancel;
  Duration limit = options.Timeout;
  const bool queryLimit = limit <= Duration::zero() && queryTimeout_ > Duration::zero() &&
                          (options.ReadOnly || IsReadOnlyCall(options.Command, options.Args));
  if (queryLimit) limit = queryTimeout_;
  if (limit > Duration::zero()) std::tie(run_ctx, cancel) = platform::context::WithTimeout(ctx, limit);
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
    // A query stopped by its limit (not by the caller) says which tool hung.
    if (queryLimit && run_ctx.Err() && !ctx.Err()) {
      err = errors::Make<ToolTimeout>(display, limit, TimeoutHint(BaseName(options.Command)));
    }
    return {result, errors::Make<ToolFailure>(display, result.ExitCode, err, result.Stderr)};
  }

  result.ExitCode = 0;
  if (verbose_) print(errors::Sprintf("Command completed successfully: %s (took %v)\n", display, result.Duration));
  return {result, {}};
}

}  // namespace tarnwick::shared::executor
