#pragma once
// The root of the command tree and the program's entry: builds the tree,
// prepares the log directory, runs the command the arguments name and turns
// a returned error into "Error: <message>" and exit status 1.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/version/version.h"
#include "internal/shared/factory/factory.h"
#include "platform/cli/command.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::cmd {

// "dev", "none", "unknown".
extern const VersionInfo DefaultVersionInfo;

// Builds one command group to hang under the root, over the factory.
using GroupBuilder = std::function<std::unique_ptr<platform::cli::Command>(shared::factory::Factory&)>;

// The command groups in the order they are attached. Every group is built
// (and registers its flags) before any argument is parsed.
std::vector<GroupBuilder> CommandGroups();

// The root command: its texts, version line "%s (%s) built on %s" (also
// printed by the "version" command), the hidden "__man" command,
// persistent --verbose/-v and --silent, silenced errors and usage, a run
// handler that shows the logo and the help, and the groups of CommandGroups().
// Once flags are parsed, --silent, --quiet or --output make the factory's
// streams silent (standard output for data only). f must outlive the tree.
std::unique_ptr<platform::cli::Command> buildRootCommand(shared::factory::Factory& f, const VersionInfo& versionInfo);

// Builds the root, runs start-up (a failure only prints
// "Warning: initialization failed: <error>" on standard error) and executes
// args (the program's arguments without its name) under f's context. Returns
// the error of the command that ran.
platform::errors::Error ExecuteWithVersion(shared::factory::Factory& f, const VersionInfo& versionInfo,
                                           const std::vector<std::string>& args);

// The one place that decides the exit status, from the error that reached
// the entry point: 0 for no error, 1 for any failure and for an interrupt.
// Prints exactly one line on standard error for a non-zero status: "Error:
// <message>" (control characters escaped; a failure shown already keeps its
// block where it was), or for a cancellation (a cancelled context or a
// prompt's Ctrl-C) "Error: operation cancelled by user", after the calm
// "Operation cancelled by user." line unless a handler showed it already. An
// unreported tool failure adds its own last standard-error lines below.
int ExitStatus(const platform::errors::Error& err, platform::term::IOStreams& io);

// The program: ExitStatus of ExecuteWithVersion with versionInfo (the
// build's, from main; DefaultVersionInfo in tests).
int Main(shared::factory::Factory& f, const std::vector<std::string>& args,
         const VersionInfo& versionInfo = DefaultVersionInfo);

}  // namespace tarnwick::cmd
