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

// A read-only query that did not answer within the executor's limit for
// queries: "<command line> did not answer within <limit>: <what to check>"
// ("docker ps did not answer within 30s: is the Docker daemon running?").
// Unwraps to context::DeadlineExceeded().
class ToolTimeout : public platform::errors::ErrorObject {
 public:
  ToolTimeout(std::string commandLine, Duration limit, std::string hint)
      : CommandLine(std::move(commandLine)), Limit(limit), Hint(std::move(hint)) {}
  std::string Message() const override;
  Error Unwrap() const override;

  std::string CommandLine;
  Duration Limit;
  std::string Hint;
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
