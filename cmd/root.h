#pragma once
// The root of the command tree and the program's entry: builds the tree,
// prepares the log directory, runs the command the arguments name and turns
// a returned error into "Error: <message>" and exit status 1.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/cli/command.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::cmd {

struct VersionInfo {
  std::string Version;
  std::string Commit;
  std::string Date;
};

// "dev", "none", "unknown".
extern const VersionInfo DefaultVersionInfo;

// Builds one command group to hang under the root.
using GroupBuilder = std::function<std::unique_ptr<platform::cli::Command>()>;

// The command groups in the order they are attached. Every group is built
// (and registers its flags) before any argument is parsed.
std::vector<GroupBuilder> CommandGroups();

// The root command: its texts, version line "%s (%s) built on %s",
// persistent --verbose/-v and --silent, silenced errors and usage, a run
// handler that shows the logo and the help, and the groups of CommandGroups().
std::unique_ptr<platform::cli::Command> buildRootCommand(const VersionInfo& versionInfo);

// Builds the root, runs start-up (a failure only prints
// "Warning: initialization failed: <error>" on standard error) and executes
// args (the program's arguments without its name). Returns the error of the
// command that ran. Output goes to io when given, else to the process streams.
platform::errors::Error ExecuteWithVersion(const VersionInfo& versionInfo, const std::vector<std::string>& args,
                                           std::shared_ptr<platform::term::IOStreams> io = nullptr);

// The program: ExecuteWithVersion with DefaultVersionInfo; an error is
// printed as "Error: <message>" on standard error. Returns the exit status.
int Main(const std::vector<std::string>& args, std::shared_ptr<platform::term::IOStreams> io = nullptr);

}  // namespace tarnwick::cmd
