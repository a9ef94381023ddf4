#include "internal/cluster/utils/cmd_helpers.h"

#include <mutex>
#include <string>
#include <string_view>

#include "internal/shared/errors/handler.h"
#include "internal/shared/executor/real_executor.h"
#include "platform/prompt/prompt.h"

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

void InitGlobalFlags() {
  std::lock_guard lock(globalFlagsMutex);
  if (globalFlags) return;
  auto container = std::make_unique<FlagContainer>();
  container->Global = std::make_shared<shared::flags::CommonFlags>();
  container->Create = std::make_shared<models::CreateFlags>(initialCreateFlags());
  container->List = std::make_shared<models::ListFlags>();
  container->Status = std::make_shared<models::StatusFlags>();
  container->Delete = std::make_shared<models::DeleteFlags>();
  container->Cleanup = std::make_shared<models::CleanupFlags>();
  globalFlags = std::move(container);
}

void SyncGlobalFlags() {
  // The container is never destroyed once made, so reading the pointer
  // after the lock is released is safe.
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

bool ShouldReturnError(const platform::errors::Error& err) {
  if (!err) return false;
  if (shared::errors::IsValidationError(err)) return true;
  // A question that could not be asked (no terminal) means the command did
  // nothing; scripts must see that as a failure, not as success.
  if (platform::errors::As<platform::prompt::NotTerminalError>(err)) return true;
  const std::string text = err.Message();
  for (std::string_view marker : {"not found", "cluster create operation failed", "cluster name", "node count must"}) {
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

platform::cli::RunFunc WrapCommandWithCommonSetup(platform::cli::RunFunc handler) {
  return [handler = std::move(handler)](platform::cli::Command& cmd,
                                        const std::vector<std::string>& args) -> platform::errors::Error {
    platform::errors::Error err = handler(cmd, args);
    if (!err) return {};
    if (const auto* handled = err.Get<shared::errors::AlreadyHandledError>()) return handled->OriginalError;

    FlagContainer& flags = GetGlobalFlags();
    const bool verbose = flags.Global && flags.Global->Verbose;
    shared::errors::ErrorHandler(verbose, &cmd.IO()).HandleError(err);
    return ShouldReturnError(err) ? err : platform::errors::Error{};
  };
}

}  // namespace tarnwick::cluster::utils
