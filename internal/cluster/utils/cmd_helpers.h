#pragma once
// What the cluster commands share: the records their flags are bound to, the
// cluster service each handler builds, and the wrapper that reports a
// handler's error.
//
// Each command tree owns its flag records (built by the command builders
// over a factory); nothing process-wide holds flags.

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
};

// A container with an empty Global, Create with type "k3d", 3 nodes and
// version "v1.31.5-k3s1", and empty other records: what a cluster command
// tree starts from before its flags are registered.
FlagContainer NewFlagContainer();

// A cluster service for one command: its executor comes from the factory
// with the group's dry-run and verbose switches; the k3d provider shares that
// executor with verbose off; streams and clock are the factory's.
std::shared_ptr<service::ClusterService> GetCommandService(const shared::factory::Factory& f,
                                                           const shared::flags::CommonFlags& global);

// Wraps a cluster command's run handler so that a failure is reported once:
// the error handler prints its block (the calm cancelled line for an
// interrupt) and the error comes back marked as reported, so the entry point
// adds only its one "Error:" line and status 1. An error already reported is
// passed on without printing.
platform::cli::RunFunc WrapCommandWithCommonSetup(const shared::factory::Factory& f,
                                                  std::shared_ptr<const shared::flags::CommonFlags> global,
                                                  platform::cli::RunFunc handler);

}  // namespace tarnwick::cluster::utils
