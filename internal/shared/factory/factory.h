#pragma once
// Everything a command needs from the outside world, handed to every command
// builder (NewXxxCmd) instead of being looked up in process-wide globals: the
// terminal streams, the prompter, a maker of command executors for given
// dry-run and verbose switches, the clock, the run's context, the search
// path lookup the prerequisite checks use and the source of interrupts for
// code that must handle Ctrl-C itself.
//
// The program builds one real factory in main; a command test builds the
// real command tree over a factory of fakes and runs it through the real
// parser, so no global is swapped.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "internal/shared/executor/executor.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/prompt/prompt.h"
#include "platform/sys/interrupts.h"
#include "platform/term/iostreams.h"

namespace tarnwick::shared::factory {

// An executor with the run-wide switches: in a dry run it describes every
// changing command and runs only read-only queries; verbose narrates each
// command.
using ExecutorMaker =
    std::function<std::shared_ptr<executor::CommandExecutor>(bool dryRun, bool verbose)>;

// The absolute path of program on the search path; empty when not found.
using PathLookup = std::function<std::string(const std::string& program)>;

struct Factory {
  std::shared_ptr<platform::term::IOStreams> IOStreams;
  std::shared_ptr<platform::prompt::Prompter> Prompter;
  ExecutorMaker Executor;
  std::shared_ptr<platform::clock::Clock> Clock;
  // The run's context: the first Ctrl-C ends it, which stops every child
  // process started under it and every wait made on it.
  platform::context::Context Context;
  PathLookup LookPath;
  // Where Ctrl-C goes while some code claims it (an intercept that cleans up,
  // a foreground tool that must not end this process); unclaimed, it ends the
  // run's context.
  std::shared_ptr<platform::sys::InterruptSource> Interrupts;
  // For tests only (TARNWICK_ARGOCD_GRACE_PERIOD): how long the Argo CD
  // application wait gives Argo CD before its first listing; empty: the
  // wait's own 30 seconds. A suite that installs charts against fake tools
  // sets it to 0s so that it never sits through the real grace period.
  std::optional<std::chrono::nanoseconds> ArgoCDGracePeriod;
  // For automated runs of the command tree only (off in the program): no
  // logo is printed and the development workflows skip their tool checks.
  bool TestMode = false;
  // For tests only (TARNWICK_CHART_REINSTALL_BUDGET): the time the chart
  // reinstall of `dev skaffold` gets when --reinstall-timeout is not given;
  // empty: the command's own default.
  std::optional<std::chrono::nanoseconds> ChartReinstallBudget;
};

inline constexpr std::string_view ArgoCDGracePeriodVariable = "TARNWICK_ARGOCD_GRACE_PERIOD";
inline constexpr std::string_view ChartReinstallBudgetVariable = "TARNWICK_CHART_REINSTALL_BUDGET";

// How long a read-only query of a tool (docker ps, k3d cluster list, kubectl
// get, helm status, ...) or a quick local change (a kubectl context switch,
// mkcert -CAROOT) may take before it is stopped and reported, unless
// TARNWICK_QUERY_TIMEOUT says otherwise ("0" turns the limit off).
inline constexpr auto kDefaultQueryTimeout = std::chrono::seconds(30);
// How long each long step (creating, starting or deleting a cluster, each
// prune in a node, a Helm uninstall, a namespace deletion) may take, unless
// TARNWICK_STEP_TIMEOUT says otherwise ("0" turns the limit off). k3d gives
// a creation 300s of its own; this leaves room for it to roll back. The
// installation's Helm calls and its wait keep the installation budget
// (--wait-timeout).
inline constexpr auto kDefaultStepTimeout = std::chrono::minutes(10);

// The real world: the process's streams, the terminal prompter over them,
// RealCommandExecutors narrating to those streams with the query and step
// limits, the
// system clock, the root context (cancelled by the interrupt watcher), the
// search path (absolute entries only, so the working directory never
// supplies a tool) and the process's signals. An unreadable
// TARNWICK_QUERY_TIMEOUT or TARNWICK_STEP_TIMEOUT is reported on standard
// error and the default is used.
Factory NewFactory();

// The query limit a TARNWICK_QUERY_TIMEOUT value gives (empty: the default),
// or the reason it is not a duration.
std::expected<std::chrono::nanoseconds, std::string> QueryTimeoutSetting(const char* value);
// The same for TARNWICK_STEP_TIMEOUT and the step limit.
std::expected<std::chrono::nanoseconds, std::string> StepTimeoutSetting(const char* value);
// The grace period a TARNWICK_ARGOCD_GRACE_PERIOD value gives (empty: none
// set), or the reason it is not a duration of zero or more.
std::expected<std::optional<std::chrono::nanoseconds>, std::string> ArgoCDGracePeriodSetting(const char* value);
// The reinstall budget a TARNWICK_CHART_REINSTALL_BUDGET value gives (empty:
// none set), or the reason it is not a duration greater than zero.
std::expected<std::optional<std::chrono::nanoseconds>, std::string> ChartReinstallBudgetSetting(const char* value);

// A prompter that asks through inner but, when a question cannot be asked
// because there is no terminal, says hint (what to do instead, e.g. "use
// --skip-wizard") in its error.
std::shared_ptr<platform::prompt::Prompter> WithNonInteractiveHint(std::shared_ptr<platform::prompt::Prompter> inner,
                                                                   std::string hint);

}  // namespace tarnwick::shared::factory
