#pragma once
// The "chart" command group (alias "c") and its "install" command.
//
// NewInstallCmd is wired as every command is (cmd/wiring.h): its flags are
// bound to a raw record, its validate step makes the options from it, and its
// run function reads only those options and the factory; a test may pass its
// own run function (runF) to see the options a command line produces.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/wiring.h"
#include "internal/shared/factory/factory.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace tarnwick::cmd::chart {

using platform::errors::Error;
using shared::factory::Factory;

// The parsed options of "chart install", in the order of its flags.
struct InstallFlags {
  bool Force = false;
  bool DryRun = false;
  std::string GitHubRepo;
  std::string GitHubBranch;
  std::string CertDir;
  std::string DeploymentMode;
  bool NonInteractive = false;
};

// What the command line gives "chart install": its flags and what
// completing the command adds to them.
struct InstallValues {
  InstallFlags Flags;
  // --github-repo was given on the command line: it wins over the
  // repository of the deployment mode.
  bool GitHubRepoGiven = false;
  bool GitHubBranchGiven = false;
  // --wait-timeout: the whole installation's time, retries included.
  std::chrono::nanoseconds WaitTimeout = std::chrono::hours(1);
  bool Verbose = false;  // the root's --verbose/-v
  // --context: the kube context to install on instead of a k3d cluster.
  std::string KubeContext;
  // --yes/-y: no confirmation question.
  bool Yes = false;
};

// The checked values the run reads, with the factory, the run's context and
// the positional arguments.
struct InstallOptions : Invocation, InstallValues {};

using InstallRunF = RunF<InstallOptions>;

// The group: its pre-run shows the logo (for a subcommand) and checks the
// chart prerequisites; alone it shows the logo and its help.
std::unique_ptr<platform::cli::Command> GetChartCmd(Factory& f);

std::unique_ptr<platform::cli::Command> NewInstallCmd(Factory& f, InstallRunF runF = nullptr);

// "chart uninstall [CLUSTER]": removes the platform, keeps the cluster.
std::unique_ptr<platform::cli::Command> NewUninstallCmd(Factory& f);

// --deployment-mode, bound to mode: its usage text and completion list the
// modes of the one list of deployment modes. Shared by chart install and
// bootstrap.
void AddDeploymentModeFlag(platform::cli::FlagSet& flags, std::string* mode);

// The run function the command uses when no runF is given: the installation
// workflow; its failure is printed once by the global error handler and ends
// the program with status 1.
Error installRun(InstallOptions& opts);

}  // namespace tarnwick::cmd::chart
