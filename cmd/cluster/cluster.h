#pragma once
// The "cluster" command group (alias "k") and its five commands: create,
// delete, list, status and cleanup (alias "c"). The commands read their flags
// from the shared flag container (internal/cluster/utils), build a fresh
// cluster service and call one operation; their errors go through the common
// wrapper, which decides the exit status.

#include <memory>
#include <string>
#include <vector>

#include "platform/cli/command.h"

namespace tarnwick::cmd::cluster {

// The group with its subcommands and the group-wide --verbose/-v, --force/-f
// and --dry-run flags. The group's pre-run shows the logo (for a
// subcommand) and checks the cluster prerequisites.
std::unique_ptr<platform::cli::Command> GetClusterCmd();

std::unique_ptr<platform::cli::Command> NewCreateCmd();
std::unique_ptr<platform::cli::Command> NewDeleteCmd();
std::unique_ptr<platform::cli::Command> NewListCmd();
std::unique_ptr<platform::cli::Command> NewStatusCmd();
std::unique_ptr<platform::cli::Command> NewCleanupCmd();

// The pre-run step every subcommand shares: copy the group's parsed switches
// into each command record.
platform::errors::Error syncFlagsPreRun(platform::cli::Command& cmd, const std::vector<std::string>& args);

// Completion of a cluster name argument: the names k3d lists, or nothing
// (quietly) when k3d is missing, fails or takes longer than a moment. Only
// the first argument is completed.
std::vector<std::string> completeClusterNames(platform::cli::Command& cmd, const std::vector<std::string>& args,
                                              const std::string& toComplete);

}  // namespace tarnwick::cmd::cluster
