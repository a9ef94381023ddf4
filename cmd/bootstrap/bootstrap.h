#pragma once
// The top-level "bootstrap" command: a cluster and the charts on it in one go.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/wiring.h"
#include "internal/cluster/models/types.h"
#include "internal/bootstrap/service.h"
#include "internal/shared/factory/factory.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace tarnwick::cmd::bootstrap {

using platform::errors::Error;
using shared::factory::Factory;

// The values the command's flags are bound to, as given.
struct BootstrapFlags {
  std::string DeploymentMode;
  bool NonInteractive = false;
  bool Verbose = false;  // the root's --verbose/-v
  std::chrono::nanoseconds WaitTimeout = std::chrono::hours(1);
  std::string KubeContext;  // --context
  bool Yes = false;         // --yes/-y
  bool DryRun = false;      // --dry-run
  std::string GitHubRepo;   // --github-repo
  std::string GitHubBranch; // --github-branch
  bool GitHubRepoGiven = false;
  bool GitHubBranchGiven = false;
  std::string ConfigFile;  // --config/-c: a cluster file
  // The cluster the file describes, read and checked by the validate step.
  std::shared_ptr<const tarnwick::cluster::models::ClusterConfig> ClusterSpec;
};

// The checked values the run reads, with the factory, the run's context and
// the positional arguments.
struct BootstrapOptions : Invocation, BootstrapFlags {};

using BootstrapRunF = RunF<BootstrapOptions>;

std::unique_ptr<platform::cli::Command> GetBootstrapCmd(Factory& f);
std::unique_ptr<platform::cli::Command> NewBootstrapCmd(Factory& f, BootstrapRunF runF = nullptr);

// The run function the command uses when no runF is given: the bootstrap
// service over the factory; its failure is printed once by the global error
// handler and ends the program with status 1.
Error bootstrapRun(BootstrapOptions& opts);

}  // namespace tarnwick::cmd::bootstrap
