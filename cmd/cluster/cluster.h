#pragma once
// The "cluster" command group (alias "k") and its five commands: create,
// delete, list, status and cleanup (alias "c").
//
// Every command is built the same way: NewXxxCmd makes an options record,
// binds its flags to it, and sets a run function that reads only that record
// and the factory. A test may pass its own run function (runF) to see the
// options a command line produces without running anything. Failures are
// reported once by the common wrapper and end the command with status 1.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/cluster/models/flag_records.h"
#include "internal/shared/factory/factory.h"
#include "internal/shared/flags/common_flags.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace tarnwick::cmd::cluster {

using shared::factory::Factory;
using shared::flags::CommonFlags;
using platform::errors::Error;

// What every cluster command reads: the factory, the group's switches and,
// filled in when it runs, its context and positional arguments.
struct Options {
  Factory* F = nullptr;
  std::shared_ptr<CommonFlags> Global;
  platform::context::Context Ctx;
  std::vector<std::string> Args;
};

struct CreateOptions : Options {
  std::shared_ptr<tarnwick::cluster::models::CreateFlags> Flags;
  bool NodesGiven = false;  // --nodes was on the command line
};
struct DeleteOptions : Options {
  std::shared_ptr<tarnwick::cluster::models::DeleteFlags> Flags;
};
struct ListOptions : Options {
  std::shared_ptr<tarnwick::cluster::models::ListFlags> Flags;
  std::string Output;  // -o/--output: "", "json", "yaml" or "name"
};
struct StatusOptions : Options {
  std::shared_ptr<tarnwick::cluster::models::StatusFlags> Flags;
  std::string Output;
};
struct CleanupOptions : Options {
  std::shared_ptr<tarnwick::cluster::models::CleanupFlags> Flags;
};

template <typename T>
using RunF = std::function<Error(T&)>;

// The group with its subcommands and the group-wide --verbose/-v, --force/-f
// and --dry-run flags. The group's pre-run shows the logo (for a subcommand
// with human output) and checks the cluster prerequisites.
std::unique_ptr<platform::cli::Command> GetClusterCmd(Factory& f);

std::unique_ptr<platform::cli::Command> NewCreateCmd(Factory& f, std::shared_ptr<CommonFlags> global,
                                                     std::shared_ptr<tarnwick::cluster::models::CreateFlags> flags,
                                                     RunF<CreateOptions> runF = nullptr);
std::unique_ptr<platform::cli::Command> NewDeleteCmd(Factory& f, std::shared_ptr<CommonFlags> global,
                                                     std::shared_ptr<tarnwick::cluster::models::DeleteFlags> flags,
                                                     RunF<DeleteOptions> runF = nullptr);
std::unique_ptr<platform::cli::Command> NewListCmd(Factory& f, std::shared_ptr<CommonFlags> global,
                                                   std::shared_ptr<tarnwick::cluster::models::ListFlags> flags,
                                                   RunF<ListOptions> runF = nullptr);
std::unique_ptr<platform::cli::Command> NewStatusCmd(Factory& f, std::shared_ptr<CommonFlags> global,
                                                     std::shared_ptr<tarnwick::cluster::models::StatusFlags> flags,
                                                     RunF<StatusOptions> runF = nullptr);
std::unique_ptr<platform::cli::Command> NewCleanupCmd(Factory& f, std::shared_ptr<CommonFlags> global,
                                                      std::shared_ptr<tarnwick::cluster::models::CleanupFlags> flags,
                                                      RunF<CleanupOptions> runF = nullptr);

// The run functions the commands use when no runF is given.
Error createRun(CreateOptions& opts);
Error deleteRun(DeleteOptions& opts);
Error listRun(ListOptions& opts);
Error statusRun(StatusOptions& opts);
Error cleanupRun(CleanupOptions& opts);

// Completion of a cluster name argument: the names k3d lists, or nothing
// (quietly) when k3d is missing, fails or takes longer than a moment. Only
// the first argument is completed.
platform::cli::CompletionFunc completeClusterNames(Factory& f);

}  // namespace tarnwick::cmd::cluster
