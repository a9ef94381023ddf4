#include "internal/cluster/utils/cmd_helpers.h"

#include <mutex>

#include "internal/shared/errors/handler.h"
#include "internal/shared/executor/real_executor.h"

namespace tarnwick::cluster::utils {

namespace {

// The initial record values; flag registration later overwrites the create
// record's fields with the flags' defaults.
constexpr const char* kInitialClusterType = "k3d";
constexpr int kInitialNodeCount = 3;
constexpr const char* kInitialK8sVersion = "v1.31.5-k3s1";

std::mutex globalFlagsMutex;
std::unique_ptr<FlagContainer> globalFlags;

models::CreateFlags initialCreateFlags() {
  models::CreateFlags create;
  create.ClusterType = kInitialClusterType;
  create.NodeCount = kInitialNodeCount;
  create.K8sVersion = kInitialK8sVersion;
  return create;
}

}  // namespace

void FlagContainer::SyncGlobalFlags() {
  if (!Global) return;
  const shared::flags::CommonFlags global = *Global;
  if (Create) Create->GlobalFlags = global;
  if (List) List->GlobalFlags = global;
  if (Status) Status->GlobalFlags = global;
  if (Delete) Delete->GlobalFlags = global;
  if (Cleanup) Cleanup->GlobalFlags = global;
}

void FlagContainer::Reset() {
  // Assigned in place: the parser's flags point into these records.
  if (Global) *Global = {};
  if (Create) *Create = initialCreateFlags();
  if (List) *List = {};
  if (Status) *Status = {};
  if (Delete) *Delete = {};
  if (Cleanup) *Cleanup = {};
  Executor.reset();
  TestManager.reset();
}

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

void InitGlobalFlags() {
  std::lock_guard lock(globalFlagsMutex);
  if (!globalFlags) globalFlags = std::make_unique<FlagContainer>(NewFlagContainer());
}

void SyncGlobalFlags() {
  // The container is never destroyed once made, so using it after the lock
  // is released is safe.
  FlagContainer* container = nullptr;
  {
    std::lock_guard lock(globalFlagsMutex);
    container = globalFlags.get();
  }
  if (container) container->SyncGlobalFlags();
}

FlagContainer& GetGlobalFlags() {
  InitGlobalFlags();
  std::lock_guard lock(globalFlagsMutex);
  return *globalFlags;
}

void PublishGlobalFlags(const FlagContainer& records) {
  InitGlobalFlags();
  std::lock_guard lock(globalFlagsMutex);
  auto executor = globalFlags->Executor;
  auto manager = globalFlags->TestManager;
  *globalFlags = records;
  globalFlags->Executor = std::move(executor);
  globalFlags->TestManager = std::move(manager);
}

std::shared_ptr<service::ClusterService> GetCommandService(const shared::factory::Factory& f,
                                                           const shared::flags::CommonFlags& global) {
  auto executor = f.Executor(global.DryRun, global.Verbose);
  auto manager = std::make_shared<providers::k3d::K3dManager>(executor, false, f.IOStreams);
  return std::make_shared<service::ClusterService>(manager, executor, false, f.IOStreams, f.Clock);
}

std::shared_ptr<shared::executor::CommandExecutor> GetCommandExecutor() {
  FlagContainer& flags = GetGlobalFlags();
  if (flags.Executor) return flags.Executor;
  const bool dryRun = flags.Global && flags.Global->DryRun;
  const bool verbose = flags.Global && flags.Global->Verbose;
  return shared::executor::NewRealCommandExecutor(dryRun, verbose);
}

std::shared_ptr<service::ClusterService> GetCommandService() {
  auto executor = GetCommandExecutor();
  auto manager = providers::k3d::NewK3dManager(executor, false);
  return std::make_shared<service::ClusterService>(manager, executor, false);
}

platform::cli::RunFunc WrapCommandWithCommonSetup(const shared::factory::Factory& f,
                                                  std::shared_ptr<const shared::flags::CommonFlags> global,
                                                  platform::cli::RunFunc handler) {
  return [io = f.IOStreams, global = std::move(global), handler = std::move(handler)](
             platform::cli::Command& cmd, const std::vector<std::string>& args) -> platform::errors::Error {
    platform::errors::Error err = handler(cmd, args);
    if (!err) return {};
    if (err.Is<shared::errors::AlreadyHandledError>()) return err;
    shared::errors::ErrorHandler(global && global->Verbose, io.get()).HandleError(err);
    return shared::errors::NewAlreadyHandledError(err);
  };
}

}  // namespace tarnwick::cluster::utils
