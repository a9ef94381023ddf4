#pragma once
// Child processes: start a program from an argument vector (never through a
// shell), wait for it, capture what it prints, and stop it when the caller's
// context ends.
//
// Captured mode (Run): standard input reads /dev/null, standard output is
// collected whole, standard error is kept bounded (its first and last
// `stderr_keep` bytes). Both pipes are read together with poll(), so a child
// that fills both cannot deadlock against us. The child leads its own process
// group; when the context ends (or the call's own time-out passes) the whole
// group gets SIGTERM, then SIGKILL after `kill_grace`, so a tool gets a chance
// to clean up and one that ignores SIGTERM still dies.
//
// Interactive mode (RunInteractive): the child shares our terminal (stdin,
// stdout, stderr) and our process group, so the keys the user presses and the
// terminal's signals reach it directly. It is still reaped, and still stopped
// (SIGTERM, then SIGKILL) when the context ends. With Options::own_group it
// leads a group of its own instead (see there).
//
// Every child started here is kept in a registry until it is reaped, so a
// forced exit (a second Ctrl-C) can SIGKILL whatever still runs instead of
// leaving it behind: the child's whole process group in captured mode and
// for an interactive child in its own group, the child itself for one that
// shares our group. The registry is
// installed as a forced-exit action of platform/sys/signals on first use.
//
// Either way the child starts with an empty signal mask and the default
// action for SIGINT, SIGTERM and SIGPIPE (this process blocks or ignores
// them), and it is always reaped before the call returns.
//
// Errors:
//   program not on PATH      exec: "NAME": executable file not found in $PATH  (NotFoundError)
//   program can't be started fork/exec NAME: <reason>
//   missing working dir      chdir DIR: <reason>
//   unusable input           exec: invalid environment variable name "A=B",
//                            exec: argument contains a NUL byte, ...
//   non-zero exit            exit status N                                     (ExitError)
//   ended by a signal        signal: killed, signal: terminated, ...           (ExitError)
//   context ended first      the context's own error ("context canceled",
//                            "context deadline exceeded"), also when it ended
//                            while the child ran and the child was stopped
//                            because of it. A call-level time-out reads
//                            "context deadline exceeded" as well.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace platform::process {

using Duration = std::chrono::nanoseconds;
using errors::Error;

// Bytes kept from each end of standard error.
inline constexpr std::size_t kDefaultStderrKeep = 32 * 1024;
// Time between SIGTERM and SIGKILL when a child is being stopped.
inline constexpr Duration kDefaultKillGrace = std::chrono::seconds(2);
// How long output is still read after the child itself has exited. A
// background grandchild that inherited the pipes keeps them open; we do not
// wait for it beyond this window.
inline constexpr Duration kDefaultDrainWindow = std::chrono::milliseconds(250);

struct Options {
  std::string program;            // looked up on PATH unless it contains a "/"
  std::vector<std::string> args;  // arguments after the program name
  std::string dir;                // working directory of the child; empty: ours
  // Added to our environment; a later entry replaces an earlier one (and an
  // inherited one) of the same name.
  std::vector<std::pair<std::string, std::string>> extra_env;
  Duration timeout{0};            // > 0: stop the child after this long
  Duration kill_grace = kDefaultKillGrace;
  Duration drain_window = kDefaultDrainWindow;
  std::size_t stderr_keep = kDefaultStderrKeep;
  // Interactive mode only: the child leads a process group of its own
  // instead of sharing ours, with standard input from /dev/null (a group
  // that is not the terminal's foreground group must not read it) and our
  // standard output and error. The terminal's signals then reach us only;
  // pass them on with SignalChild. Stopping it (context, time-out) and a
  // forced exit reach its whole group, helpers it started included.
  bool own_group = false;
  // Called on the calling thread once the child has started, with its
  // process id (also its process group id in its own group).
  std::function<void(pid_t)> on_start;
};

struct Result {
  bool started = false;  // the program was started
  pid_t pid = -1;        // its process id (and, in captured mode, its process group id)
  int exit_code = -1;    // its exit status; -1 when it never started or a signal ended it
  int signal = 0;        // the signal that ended it, 0 when it exited by itself
  std::string out;       // standard output, unchanged (captured mode)
  std::string err;       // standard error, possibly shortened in the middle (captured mode)
  bool err_truncated = false;
};

// A child that ran and did not succeed: a non-zero exit status or a signal.
class ExitError : public errors::ErrorObject {
 public:
  ExitError(int exit_code, int signal, bool core_dumped = false)
      : exit_code_(exit_code), signal_(signal), core_dumped_(core_dumped) {}
  // "exit status N" or "signal: NAME" (with " (core dumped)" when it dumped core).
  std::string Message() const override;
  int ExitCode() const { return exit_code_; }  // -1 when a signal ended the child
  int Signal() const { return signal_; }
  bool CoreDumped() const { return core_dumped_; }

 private:
  int exit_code_;
  int signal_;
  bool core_dumped_;
};

// The program could not be located: not on PATH, found only through a
// relative PATH entry (which would let the working directory pick the
// program), or no program named at all.
class NotFoundError : public errors::ErrorObject {
 public:
  enum class Reason { NotOnPath, RelativeToDot, NoCommand };
  NotFoundError(std::string name, Reason reason) : name_(std::move(name)), reason_(reason) {}
  std::string Message() const override;
  const std::string& Name() const { return name_; }
  Reason GetReason() const { return reason_; }

 private:
  std::string name_;
  Reason reason_;
};

// Runs the program with captured output and waits for it. The error is empty
// exactly when the child ran and exited with status 0.
std::pair<Result, Error> Run(const context::Context& ctx, const Options& options);

// Runs the program on our terminal and waits for it (out/err stay empty).
std::pair<Result, Error> RunInteractive(const context::Context& ctx, const Options& options);

// Whether children may still be started after KillRunningChildren.
enum class Spawning { Continue, Stop };

// SIGKILLs every child started here that has not been reaped yet (the process
// group of a captured child, an interactive child itself) and returns how
// many were signalled. The call that runs such a child then returns as for a
// child killed by a signal. With Spawning::Stop, no child is started after
// this (Run and RunInteractive fail with "exec: the program is exiting"), so
// none can slip in between this call and the exit it prepares. Safe to call
// from any thread; it takes a lock but never waits on a child.
int KillRunningChildren(Spawning after = Spawning::Continue);

// How many children started here are running (not yet reaped).
int RunningChildCount();

// Sends signal to a child started here that has not been reaped yet: to its
// whole process group when it leads one, else to the child itself. False
// (and nothing is sent) once the child has been reaped, so a reused process
// id is never signalled.
bool SignalChild(pid_t pid, int signal);

// The environment a child gets: ours, then extra; one entry per name, the
// last given value winning, in the order names first appear.
std::vector<std::string> MergeEnvironment(char** base,
                                          const std::vector<std::pair<std::string, std::string>>& extra);

// Lower-case description of a signal as error texts show it ("killed",
// "terminated", "interrupt"); "signal N" for one without a name.
std::string SignalName(int signal);

}  // namespace platform::process
