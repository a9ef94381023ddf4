/*
 * Builds the flag records, service and run handler that surround a cluster command. The records
 * are held by shared pointers, so whoever keeps a copy reads the values as they stand at that
 * moment, not as they stood at wiring time. A handler's error passes through the wrapper, which
 * prints it at most once.
 */
#include "internal/cluster/utils/cmd_helpers.h"

#include "internal/shared/errors/handler.h"

namespace tarnwick::cluster::utils {

namespace {

// The initial record values; flag registration later overwrites the create
// record's fields with the flags' defaults.
constexpr const char* kInitialClusterType = "k3d";
constexpr int kInitialNodeCount = 3;
constexpr const char* kInitialK8sVersion = "v1.31.5-k3s1";

models::CreateFlags initialCreateFlags() {
  models::CreateFlags create;
  create.ClusterType = kInitialClusterType;
  create.NodeCount = kInitialNodeCount;
  create.K8sVersion = kInitialK8sVersion;
  return create;
}

}  // namespace

// Each call allocates six new records, so two command trees built in one process cannot see each
// other's flag values.
FlagContainer NewFlagContainer() {
  FlagContainer container;
  container.Global = std::make_shared<shared::flags::CommonFlags>();
  container.Create = std::make_shared<models::CreateFlags>(initialCreateFlags());
  container.List = std::make_shared<models::ListFlags>();
  container.Status = std::make_shared<models::StatusFlags>();
  container.Delete = std::make_shared<models::DeleteFlags>();
  container.Cleanup = std::make_shared<models::CleanupFlags>();
  return container;
}

// Manager and service receive the same executor, so the dry-run switch given to it holds for the
// commands of both.
std::shared_ptr<service::ClusterService> GetCommandService(const shared::factory::Factory& f,
                                                           const shared::flags::CommonFlags& global) {
  auto executor = f.Executor(global.DryRun, global.Verbose);
  auto manager = std::make_shared<providers::k3d::K3dManager>(executor, false, f.IOStreams);
  return std::make_shared<service::ClusterService>(manager, executor, false, f.IOStreams, f.Clock);
}

platform::cli::RunFunc WrapCommandWithCommonSetup(const shared::factory::Factory& f,
                                                  std::shared_ptr<const shared::flags::CommonFlags> global,
                                                  platform::cli::RunFunc handler) {
  // The streams and the flag record are captured as owning pointers and f is not captured, so the
  // returned function may outlive the factory reference. Verbose is read only after a handler has
  // failed; a null global counts as not verbose.
  return [io = f.IOStreams, global = std::move(global), handler = std::move(handler)](
             platform::cli::Command& cmd, const std::vector<std::string>& args) -> platform::errors::Error {
    platform::errors::Error err = handler(cmd, args);
    if (!err) return {};
    if (shared::errors::IsReported(err)) return err;
    return shared::errors::ErrorHandler(global && global->Verbose, *io).HandleError(err);
  };
}

}  // namespace tarnwick::cluster::utils
