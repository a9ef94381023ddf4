#pragma once
// The "cluster" command group (alias "k") and its commands: create, delete,
// list, status, start, stop and cleanup (alias "c").
//
// Every command is wired the same way (cmd/wiring.h): its flags are bound to
// a raw record, its validate step makes the options from it, and its run
// function reads only those options and the factory. A test may pass its own
// run function (runF) to see the options a command line produces without
// running anything. Failures of a run are reported once by the common
// wrapper and end the command with status 1.

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cmd/output.h"
#include "cmd/wiring.h"
#include "internal/cluster/models/cluster_file.h"
#include "internal/cluster/models/flag_records.h"
#include "internal/shared/factory/factory.h"
#include "internal/shared/flags/common_flags.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace tarnwick::cmd::cluster {

using shared::factory::Factory;
using shared::flags::CommonFlags;
using platform::errors::Error;

// The values a cluster command's flags are bound to, as parsed: the group's
// switches and the command's own record (both shared with the group's flag
// records). The run function never reads them; it reads the options the
// command's validate step makes from them.
template <typename Flags>
struct RawFlags {
  std::shared_ptr<CommonFlags> Global;
  std::shared_ptr<Flags> Own;
};
struct CreateRaw : RawFlags<tarnwick::cluster::models::CreateFlags> {
  bool NodesGiven = false;  // --nodes was on the command line
  std::set<std::string> Given;  // the create flags given on the command line
  std::string Output;           // -o/--output as typed
};
struct ListRaw : RawFlags<tarnwick::cluster::models::ListFlags> {
  std::string Output;  // -o/--output as typed
};
struct StatusRaw : RawFlags<tarnwick::cluster::models::StatusFlags> {
  std::string Output;  // -o/--output as typed
};

// What every cluster command reads: the factory, the run's context and
// positional arguments, and the group's switches.
struct Options : Invocation {
  CommonFlags Global;
};

struct CreateOptions : Options {
  tarnwick::cluster::models::CreateFlags Flags;
  bool NodesGiven = false;  // --nodes was on the command line
  std::set<std::string> Given;  // the create flags given on the command line
  // Checked forms of the flags: the version as a k3s tag, the ports parsed.
  std::string K8sVersion;
  std::vector<tarnwick::cluster::models::PortMapping> Ports;
  // The cluster file of --config, read and checked.
  std::optional<tarnwick::cluster::models::ClusterFile> File;
  bool PrintFile = false;  // --dry-run -o yaml: print the cluster file, create nothing
};
struct DeleteOptions : Options {
  tarnwick::cluster::models::DeleteFlags Flags;
};
struct ListOptions : Options {
  tarnwick::cluster::models::ListFlags Flags;
  OutputFormat Output = OutputFormat::Human;  // --quiet counts as "name"
};
struct StatusOptions : Options {
  tarnwick::cluster::models::StatusFlags Flags;
  OutputFormat Output = OutputFormat::Human;
};
struct CleanupOptions : Options {
  tarnwick::cluster::models::CleanupFlags Flags;
};
// cluster start and cluster stop.
struct LifecycleOptions : Options {
  tarnwick::cluster::models::LifecycleFlags Flags;
  bool Start = true;  // false: stop
};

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
// cluster kubeconfig NAME [--output FILE [--force]].
std::unique_ptr<platform::cli::Command> NewKubeconfigCmd(Factory& f, std::shared_ptr<CommonFlags> global);
// start: true for "cluster start", false for "cluster stop".
std::unique_ptr<platform::cli::Command> NewLifecycleCmd(Factory& f, std::shared_ptr<CommonFlags> global, bool start,
                                                        RunF<LifecycleOptions> runF = nullptr);
std::unique_ptr<platform::cli::Command> NewCleanupCmd(Factory& f, std::shared_ptr<CommonFlags> global,
                                                      std::shared_ptr<tarnwick::cluster::models::CleanupFlags> flags,
                                                      RunF<CleanupOptions> runF = nullptr);

// The run functions the commands use when no runF is given.
Error createRun(CreateOptions& opts);
Error deleteRun(DeleteOptions& opts);
Error listRun(ListOptions& opts);
Error statusRun(StatusOptions& opts);
Error cleanupRun(CleanupOptions& opts);
Error lifecycleRun(LifecycleOptions& opts);

// Completion of a cluster name argument: the names k3d lists, or nothing
// (quietly) when k3d is missing, fails or takes longer than a moment. Only
// the first argument is completed.
platform::cli::CompletionFunc completeClusterNames(Factory& f);

}  // namespace tarnwick::cmd::cluster
