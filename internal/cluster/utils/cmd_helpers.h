#pragma once
// What the cluster commands share: the records their flags are bound to, the
// cluster service each handler builds, and the wrapper that reports a
// handler's error.
//
// Each command tree owns its flag records (built by the command builders
// over a factory). The process-wide FlagContainer is a view of the records of
// the tree built last, kept for code that looks flags up without a command at
// hand; no command reads it.

#include <memory>

#include "internal/cluster/models/flag_records.h"
#include "internal/cluster/providers/k3d/manager.h"
#include "internal/cluster/service/service.h"
#include "internal/shared/executor/executor.h"
#include "internal/shared/factory/factory.h"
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

  // When set, GetCommandService() runs tools through this executor instead
  // of a real one (automated runs).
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

// A container with an empty Global, Create with type "k3d", 3 nodes and
// version "v1.31.5-k3s1", and empty other records: what a cluster command
// tree starts from before its flags are registered.
FlagContainer NewFlagContainer();

// Creates the process-wide container if it does not exist yet (as
// NewFlagContainer). Safe to call from any thread, any number of times.
void InitGlobalFlags();
// FlagContainer::SyncGlobalFlags on the process-wide container, if it exists.
void SyncGlobalFlags();
// The process-wide container (created first when needed).
FlagContainer& GetGlobalFlags();
// Makes the process-wide container a view of records (a freshly built tree's).
void PublishGlobalFlags(const FlagContainer& records);

// A cluster service for one command: its executor comes from the factory
// with the group's dry-run and verbose switches; the k3d provider shares that
// executor with verbose off; streams and clock are the factory's.
std::shared_ptr<service::ClusterService> GetCommandService(const shared::factory::Factory& f,
                                                           const shared::flags::CommonFlags& global);
// The same over the real world and the process-wide container (its Executor
// when set).
std::shared_ptr<service::ClusterService> GetCommandService();
// The executor GetCommandService() builds its service over.
std::shared_ptr<shared::executor::CommandExecutor> GetCommandExecutor();

// Wraps a cluster command's run handler so that a failure is reported once
// and ends the command with status 1: the error handler prints its block
// (the calm cancelled line and status 1 for an interrupt), then the error
// comes back marked as already handled, so the entry point prints nothing
// more. An error already marked so is passed on without printing.
platform::cli::RunFunc WrapCommandWithCommonSetup(const shared::factory::Factory& f,
                                                  std::shared_ptr<const shared::flags::CommonFlags> global,
                                                  platform::cli::RunFunc handler);

}  // namespace tarnwick::cluster::utils
