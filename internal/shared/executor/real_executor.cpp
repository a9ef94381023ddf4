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
  const bool step = Bound == CallBound::LongStep || Bound == CallBound::Installation;
  std::string text = errors::Sprintf("%s did not %s within %v (%s)", CommandLine, step ? "finish" : "answer", Limit,
                                     step ? StepTimeoutVariable : QueryTimeoutVariable);
  return Hint.empty() ? text : text + ": " + Hint;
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

// What to check when a tool does not answer in time; nothing for a
// version probe, which needs nothing but the tool itself.
std::string TimeoutHint(std::string_view tool, CallBound bound, const std::vector<std::string>& args) {
  if (!args.empty() && (args.front() == "version" || args.front() == "--version")) return "";
  if (tool == "docker" || tool == "k3d") return "is the Docker daemon running?";
  // A context switch only rewrites the kubeconfig file.
  if (tool == "kubectl" && bound == CallBound::LocalChange) return "is another program holding the kubeconfig file?";
  if (tool == "kubectl" || tool == "helm" || tool == "telepresence") return "is the cluster reachable?";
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

// Where kubectl's verb is: after the options that only choose where the
// command goes (-n, --namespace, --context, --kubeconfig).
std::size_t KubectlVerbAt(const std::vector<std::string>& args) {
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
  return i;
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
    const std::size_t i = KubectlVerbAt(args);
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

namespace {

// The words of a script's first command ("VAR=value" assignments before it
// skipped), up to the first pipe, list or redirection.
std::vector<std::string> FirstCommandOfScript(std::string_view script) {
  std::vector<std::string> words;
  bool inCommand = false;
  std::size_t i = 0;
  while (i < script.size()) {
    while (i < script.size() && (script[i] == ' ' || script[i] == '\t')) ++i;
    std::size_t end = script.find_first_of(" \t", i);
    if (end == std::string_view::npos) end = script.size();
    std::string_view word = script.substr(i, end - i);
    i = end;
    if (word.empty()) break;
    if (word.find_first_of("|;&<>") != std::string_view::npos) break;
    if (!inCommand && word.find('=') != std::string_view::npos) continue;
    inCommand = true;
    words.emplace_back(word);
  }
  return words;
}

}  // namespace

CallBound ClassifyCall(const std::string& command, const std::vector<std::string>& args) {
  const std::string_view tool = BaseName(command);
  auto at = [&](std::size_t i) -> std::string_view { return i < args.size() ? std::string_view(args[i]) : ""; };
  if (tool == "bash" || tool == "sh") {
    if (at(0) != "-c") return CallBound::LongStep;
    std::vector<std::string> words = FirstCommandOfScript(at(1));
    if (words.empty()) return CallBound::LongStep;
    std::string inner = words.front();
    words.erase(words.begin());
    return ClassifyCall(inner, words);
  }
  if (IsReadOnlyCall(command, args)) return CallBound::Query;
  if (tool == "kubectl") {
    const std::size_t i = KubectlVerbAt(args);
    // The kubeconfig's own settings change only a local file.
    if (at(i) == "config") return CallBound::LocalChange;
    // The only command run inside a pod is the Argo CD client's listing,
    // part of the installation's wait.
    if (at(i) == "exec") return CallBound::Installation;
    return CallBound::LongStep;
  }
  if (tool == "helm") {
    if (OneOf(at(0), {"upgrade", "install", "repo", "dependency"})) return CallBound::Installation;
    return CallBound::LongStep;
  }
  if (tool == "git") return at(0) == "clone" ? CallBound::Installation : CallBound::LongStep;
  if (tool == "mkcert") return CallBound::LocalChange;
  if (tool == "telepresence") {
    if (OneOf(at(0), {"status", "version", "list"})) return CallBound::Query;
    // Leaving an intercept and stopping the daemons are local.
    if (OneOf(at(0), {"leave", "quit"})) return CallBound::LocalChange;
    return CallBound::LongStep;
  }
  if (tool == "jq") return CallBound::Query;
  return CallBound::LongStep;
}

std::string_view CallBoundName(CallBound bound) {
  switch (bound) {
    case CallBound::Query: return "query";
    case CallBound::LocalChange: return "local change";
    case CallBound::LongStep: return "long step";
    case CallBound::Installation: return "installation";
  }
  return "long step";
}

RealCommandExecutor::RealCommandExecutor(bool dryRun, bool verbose, std::shared_ptr<platform::term::IOStreams> io)
    : dryRun_(dryRun), verbose_(verbose), io_(std::move(io)), killGrace_(process::kDefaultKillGrace) {}

std::shared_ptr<RealCommandExecutor> NewRealCommandExecutor(bool dryRun, bool verbose,
                                                            std::shared_ptr<platform::term::IOStreams> io) {
  return std::make_shared<RealCommandExecutor>(dryRun, verbose, std::move(io));
}

void RealCommandExecutor::print(std::string_view text) const { io_->Print(text); }

Duration RealCommandExecutor::LimitFor(CallBound bound, const Context& ctx) const {
  switch (bound) {
    case CallBound::Query:
    case CallBound::LocalChange:
      return queryTimeout_;
    case CallBound::LongStep:
      return stepTimeout_;
    case CallBound::Installation:
      // The installation's budget is the caller's deadline.
      return ctx.Deadline() ? Duration::zero() : stepTimeout_;
  }
  return stepTimeout_;
}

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
  // released however we leave. A call without one gets the limit of its
  // class, so a wedged tool cannot hold a command forever.
  Context run_ctx = ctx;
  platform::context::CancelFunc cancel;
  Duration limit = options.Timeout;
  const CallBound bound = options.ReadOnly ? CallBound::Query : ClassifyCall(options.Command, options.Args);
  const bool classLimit = limit <= Duration::zero();
  if (classLimit) limit = LimitFor(bound, ctx);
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
  run.kill_grace = options.KillGrace > Duration::zero() ? options.KillGrace : killGrace_;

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
      // The tool's words, made safe for the terminal like every other text
      // from outside.
      if (!result.Stderr.empty()) {
        // A tool that floods its standard error is repeated by its tail.
        constexpr size_t kShownLines = 20;
        constexpr size_t kShownBytes = 4096;
        const size_t lines = platform::text::NonEmptyLines(result.Stderr).size();
        if (lines > kShownLines || result.Stderr.size() > kShownBytes) {
          const auto tail = StderrTail(result.Stderr, kShownLines);
          print(errors::Sprintf("Stderr (the last %d of %d lines):\n%s\n", tail.size(), lines,
                                platform::text::Join(tail, "\n")));
        } else {
          print(errors::Sprintf("Stderr: %s\n", platform::text::EscapeControls(RedactUserInfo(result.Stderr),
                                                                                platform::text::LineBreaks::Keep)));
        }
      }
    }
    // A call stopped by its class's limit (not by the caller) says which
    // tool hung, for how long, and which setting changes that.
    if (classLimit && limit > Duration::zero() && run_ctx.Err() && !ctx.Err()) {
      err = errors::Make<ToolTimeout>(display, limit, TimeoutHint(BaseName(options.Command), bound, options.Args), bound);
    }
    return {result, errors::Make<ToolFailure>(display, result.ExitCode, err, result.Stderr)};
  }

  result.ExitCode = 0;
  if (verbose_) print(errors::Sprintf("Command completed successfully: %s (took %v)\n", display, result.Duration));
  return {result, {}};
}

}  // namespace tarnwick::shared::executor
