#pragma once
// The production CommandExecutor: runs each tool as a child process through
// platform/process and narrates it when verbose. In a dry run it prints
// "Would run: <command line>" for every call that would change something
// (verbose or not) and runs only the read-only queries (see IsReadOnlyCall),
// so the plan it shows rests on real answers.
//
// Narration is plain text on standard output of the injected streams (the
// process-wide ones by default), never on standard error, and never the
// child's own output. Command lines are shown with any user information
// ("https://user:token@host/...") cut out of addresses, so credentials never
// reach the screen or an error text; the child still receives them.
//
// Failures come back as "command failed: <command line> (exit code: N): <cause>",
// where cause is the process runner's error ("exit status 2",
// `exec: "k3d": executable file not found in $PATH`, or "context canceled" /
// "context deadline exceeded" when the run was stopped because the context
// or the time-out ended; that cause stays reachable with errors::Is).
// ExitCode is the child's exit status, or -1 when it never started or a
// signal ended it (a run stopped by a time-out therefore reports -1).

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/shared/executor/executor.h"
#include "platform/term/iostreams.h"

namespace tarnwick::shared::executor {

class RealCommandExecutor : public CommandExecutor {
 public:
  // io: where narration ("Would run: ...", verbose lines) goes.
  RealCommandExecutor(bool dryRun, bool verbose, std::shared_ptr<platform::term::IOStreams> io);

  std::pair<CommandResult, Error> ExecuteWithOptions(const Context& ctx, const ExecuteOptions& options) override;

  bool DryRun() const override { return dryRun_; }
  bool Verbose() const { return verbose_; }

  // How long a child being stopped gets between SIGTERM and SIGKILL (2s by
  // default). Set before the executor is shared; tests shorten it.
  void SetKillGrace(Duration grace) { killGrace_ = grace; }
  // The limit for queries and local changes that set no time-out of their
  // own (none by default). A call that outlives it fails with a ToolTimeout
  // naming the tool, the limit, the setting and what to check.
  void SetQueryTimeout(Duration limit) { queryTimeout_ = limit; }
  // The limit for each long step (none by default), and for installation
  // calls made without a deadline of the caller's.
  void SetStepTimeout(Duration limit) { stepTimeout_ = limit; }
  // The limit a call of class bound gets under ctx; zero: none of its own.
  Duration LimitFor(CallBound bound, const Context& ctx) const;

 private:
  void print(std::string_view text) const;

  bool dryRun_;
  bool verbose_;
  std::shared_ptr<platform::term::IOStreams> io_;
  Duration killGrace_;
  Duration queryTimeout_{0};
  Duration stepTimeout_{0};
};

// Builds an executor with the run-wide switches. Shared, since the services
// of one command usually hand the same executor to their collaborators.
std::shared_ptr<RealCommandExecutor> NewRealCommandExecutor(
    bool dryRun, bool verbose, std::shared_ptr<platform::term::IOStreams> io);

// The command line as messages show it: the program alone, or the program and
// its arguments joined with single blanks, user information removed.
std::string DisplayCommand(const std::string& command, const std::vector<std::string>& args);

// text with the user information ("user:password@") of every "scheme://"
// address in it removed.
std::string RedactUserInfo(std::string_view text);

}  // namespace tarnwick::shared::executor
