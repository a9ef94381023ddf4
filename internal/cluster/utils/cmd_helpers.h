#pragma once
// What the cluster commands share: the one flag container their flags are
// bound to, the cluster service each handler builds, and the wrapper that
// decides how a handler's error reaches the user and the exit status.
//
// The container is created once per process (under a mutex) and lives until
// the process ends; the flag parser writes straight into its records.

#include <memory>

#include "internal/cluster/models/flag_records.h"
#include "internal/cluster/providers/k3d/manager.h"
#include "internal/cluster/service/service.h"
#include "internal/shared/executor/executor.h"
#include "internal/shared/flags/common_flags.h"
#include "platform/cli/command.h"

namespace tarnwick::cluster::utils {

// The flag records of the cluster group and its five commands.
struct FlagContainer {
  std::shared_ptr<shared::flags::CommonFlags> Global;
  std::shared_ptr<models::CreateFlags> Create;
  std::shared_ptr<models::ListFlags> List;
  std::shared_ptr<models::StatusFlags> Status;
  std::shared_ptr<models::DeleteFlags> Delete;
  std::shared_ptr<models::CleanupFlags> Cleanup;

  // When set, every command runs its tools through this executor instead of
  // a real one (automated runs).
  std::shared_ptr<shared::executor::CommandExecutor> Executor;
  // Reserved for automated runs; no command reads it.
  std::shared_ptr<providers::k3d::K3dManager> TestManager;

  // Copies Global's three switches into each command record's GlobalFlags.
  // Does nothing without Global.
  void SyncGlobalFlags();
  // Puts every record back to its initial values in place (registered flags
  // stay bound to the same records) and drops Executor and TestManager.
  void Reset();
};

// Creates the process-wide container if it does not exist yet: empty Global,
// Create with type "k3d", 3 nodes and version "v1.31.5-k3s1", the other
// records empty. Safe to call from any thread, any number of times.
void InitGlobalFlags();
// FlagContainer::SyncGlobalFlags on the process-wide container, if it exists.
void SyncGlobalFlags();
// The process-wide container (created first when needed).
FlagContainer& GetGlobalFlags();

// A cluster service built for one command: over the container's Executor
// when set, else over a new real executor with Global's dry-run and verbose
// switches; its k3d provider shares that executor, with verbose off.
std::shared_ptr<service::ClusterService> GetCommandService();

// The executor GetCommandService builds its service over.
std::shared_ptr<shared::executor::CommandExecutor> GetCommandExecutor();

// Wraps a cluster command's run handler. An AlreadyHandledError is passed on
// as its original error without printing. Any other error is printed by the
// error handler (which ends the process for an interrupt) and then returned
// only when it is a ValidationError or its text contains "not found",
// "cluster create operation failed", "cluster name" or "node count must";
// other errors are swallowed, so the command ends with status 0.
platform::cli::RunFunc WrapCommandWithCommonSetup(platform::cli::RunFunc handler);

// Whether the wrapper passes err on (the rule above, for an already printed
// error).
bool ShouldReturnError(const platform::errors::Error& err);

}  // namespace tarnwick::cluster::utils
