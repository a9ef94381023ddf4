#pragma once
// The one way the program runs an outside tool. Services hold a
// CommandExecutor and start tools by no other means, so tests can put a fake
// in its place. RealCommandExecutor carries the run-wide dry-run and verbose
// switches.

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace tarnwick::shared::executor {

using Error = platform::errors::Error;
using Context = platform::context::Context;
using Duration = std::chrono::nanoseconds;

// One command to run.
struct ExecuteOptions {
  std::string Command;                    // program name (searched on PATH) or path
  std::vector<std::string> Args;          // passed as separate arguments, never through a shell
  std::string Dir;                        // working directory; empty: the caller's
  std::map<std::string, std::string> Env; // extra variables on top of the inherited environment
  Duration Timeout{0};                    // zero or negative: no bound of its own
  // The call only reads (lists, inspects, asks a version), so a dry run
  // makes it for real. Calls IsReadOnlyCall recognises count as read-only
  // without being marked.
  bool ReadOnly = false;
  // How long the tool gets between SIGTERM and SIGKILL when the call is
  // stopped (Ctrl-C, a time-out); zero or negative: the executor's own.
  // helm needs longer than most to let go of its release lock.
  Duration KillGrace{0};
};

// A tool run that failed. Its text is the contract callers match:
// "command failed: <command line> (exit code: N): <cause>"; it unwraps to
// the process runner's error. The tool's standard error travels beside the
// text, never in it, so no tool's words can change how an error is
// classified; error blocks show its last lines as detail.
class ToolFailure : public platform::errors::ErrorObject {
 public:
  ToolFailure(std::string commandLine, int exitCode, Error cause, std::string stderrText)
      : CommandLine(std::move(commandLine)), ExitCode(exitCode), Cause(std::move(cause)), Stderr(std::move(stderrText)) {}
  std::string Message() const override;
  Error Unwrap() const override { return Cause; }

  std::string CommandLine;  // as messages show it, user information removed
  int ExitCode;
  Error Cause;
  std::string Stderr;  // the tool's standard error (bounded by the runner), unchanged
};

// How long one outside call may run, by what it does. Every call the
// program makes falls in one class (ClassifyCall), and the executor stops a
// call that outlives its class's limit:
//   Query         reads only (lists, inspects, asks a version): the query
//                 limit, TARNWICK_QUERY_TIMEOUT
//   LocalChange   a quick change on this machine (kubectl's current context,
//                 mkcert's files): the query limit too
//   LongStep      changes that take a while (creating, starting or deleting
//                 a cluster, each prune in a node, a Helm uninstall, a
//                 namespace deletion, a Telepresence connection): the step
//                 limit, TARNWICK_STEP_TIMEOUT, for each call on its own
//   Installation  the installation's Helm and git calls and the checks of
//                 its wait: the budget the caller's context carries
//                 (--wait-timeout); the step limit when it carries none
enum class CallBound { Query, LocalChange, LongStep, Installation };

// The class of `command args...`. A bash script ("bash -c SCRIPT") is
// classed by the first command it runs; a call not known here is a LongStep,
// so no call is ever without a bound.
CallBound ClassifyCall(const std::string& command, const std::vector<std::string>& args);

// The bound's name as tests and messages show it ("query", "local change",
// "long step", "installation").
std::string_view CallBoundName(CallBound bound);

// The settings that change the limits, as messages name them.
inline constexpr std::string_view QueryTimeoutVariable = "TARNWICK_QUERY_TIMEOUT";
inline constexpr std::string_view StepTimeoutVariable = "TARNWICK_STEP_TIMEOUT";

// A call that outlived its limit (not stopped by the caller):
//   "<command line> did not answer within <limit> (<setting>): <what to check>"
// for queries and local changes, "did not finish within" for long steps
// ("docker ps did not answer within 30s (TARNWICK_QUERY_TIMEOUT): is the
// Docker daemon running?"). Unwraps to context::DeadlineExceeded().
class ToolTimeout : public platform::errors::ErrorObject {
 public:
  ToolTimeout(std::string commandLine, Duration limit, std::string hint, CallBound bound = CallBound::Query)
      : CommandLine(std::move(commandLine)), Limit(limit), Hint(std::move(hint)), Bound(bound) {}
  std::string Message() const override;
  Error Unwrap() const override;

  std::string CommandLine;
  Duration Limit;
  std::string Hint;
  CallBound Bound;
};

// The last lines of a tool's standard error as error blocks show them: at
// most maxLines non-empty lines of at most maxColumns characters each, user
// information removed from addresses and control characters escaped.
std::vector<std::string> StderrTail(std::string_view stderrText, size_t maxLines = 5, size_t maxColumns = 200);

// True for the tool calls that change nothing: listing and inspecting
// clusters ("k3d cluster list|get", "k3d version", "k3d kubeconfig get"),
// kubectl's "get", "describe", "version", "cluster-info", "api-resources" and
// "config current-context|get-contexts|view" (after any leading -n/--namespace
// or --context), helm's "status", "list", "get", "show", "history", "version"
// (after any leading --kube-context),
// docker's "ps", "info", "version", "inspect", "images", and git's
// "ls-remote", "rev-parse" and "version". A dry run makes these calls for
// real and only describes the rest.
bool IsReadOnlyCall(const std::string& command, const std::vector<std::string>& args);

// What one run produced. A result comes back in every case, also with an error.
struct CommandResult {
  int ExitCode = 0;    // -1 when the program never started or no exit status is known
  std::string Stdout;  // all of standard output, unchanged
  std::string Stderr;  // captured standard error; filled only when the run failed with an exit status
  std::chrono::nanoseconds Duration{0};  // wall time of the whole call

  // Stdout alone when Stderr is empty, else Stdout, "\n" and Stderr.
  std::string Output() const { return Stderr.empty() ? Stdout : Stdout + "\n" + Stderr; }
};

class CommandExecutor {
 public:
  virtual ~CommandExecutor() = default;
  // ExecuteWithOptions with only the program and its arguments:
  //   auto [result, err] = exec.Execute(ctx, "k3d", {"cluster", "list"});
  virtual std::pair<CommandResult, Error> Execute(const Context& ctx, const std::string& name,
                                                  const std::vector<std::string>& args) {
    ExecuteOptions options;
    options.Command = name;
    options.Args = args;
    return ExecuteWithOptions(ctx, options);
  }
  // Runs the command; the error is empty exactly when it succeeded (or was a dry run).
  virtual std::pair<CommandResult, Error> ExecuteWithOptions(const Context& ctx, const ExecuteOptions& options) = 0;
  // True when changing calls are only described, not run (a dry run).
  virtual bool DryRun() const { return false; }
};

}  // namespace tarnwick::shared::executor
