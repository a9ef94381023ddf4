#include "cmd/root.h"

#include "cmd/cluster/cluster.h"
#include "internal/shared/config/system.h"
#include "internal/shared/ui/logo.h"
#include "platform/errors/format.h"

namespace tarnwick::cmd {

namespace cli = platform::cli;
namespace errs = platform::errors;

const VersionInfo DefaultVersionInfo{"dev", "none", "unknown"};

namespace {

constexpr const char* kLong =
    "Tarnwick CLI - Interactive Kubernetes Platform Bootstrapper\n"
    "\n"
    "This tool replaces shell scripts with an interactive terminal UI for managing\n"
    "Tarnwick Kubernetes deployments, built with wizard-style interactive prompts.\n"
    "\n"
    "Key Features:\n"
    "  - Interactive Wizard - Step-by-step guided setup\n"
    "  - Cluster Management - K3d, Kind, and cloud provider support\n"
    "  - Helm Integration - App-of-Apps pattern with ArgoCD\n"
    "  - Developer Tools - Telepresence intercepts and scaffold deployments\n"
    "  - Prerequisite Checking - Validates tools before running\n"
    "  - One-Step Bootstrap - Cluster creation and chart installation in one command\n"
    "\n"
    "The CLI provides both interactive modes for new users and flag-based operation\n"
    "for automation and power users.";

}  // namespace

std::vector<GroupBuilder> CommandGroups() {
  // Each group module provides a builder; add it here, in this order:
  //   cluster   (cmd/cluster:   cluster::GetClusterCmd)
  //   chart     (cmd/chart:     chart::GetChartCmd)
  //   bootstrap (cmd/bootstrap: bootstrap::GetBootstrapCmd)
  //   dev       (cmd/dev:       dev::GetDevCmd)
  // The tree works with any subset of them.
  return {cluster::GetClusterCmd};
}

std::unique_ptr<cli::Command> buildRootCommand(const VersionInfo& versionInfo) {
  auto root = std::make_unique<cli::Command>();
  root->Use = "tarnwick";
  root->Short = "Tarnwick CLI - Kubernetes cluster bootstrapping and development tools";
  root->Long = kLong;
  root->Version = errs::Sprintf("%s (%s) built on %s", versionInfo.Version, versionInfo.Commit, versionInfo.Date);
  root->VersionTemplate = [](cli::Command& cmd) { return errs::Sprintf("%s\n", cmd.Version); };
  // Errors are printed once, by Main; the usage text would bury them.
  root->SilenceErrors = true;
  root->SilenceUsage = true;
  root->RunE = [](cli::Command& cmd, const std::vector<std::string>&) -> errs::Error {
    shared::ui::ShowLogoConditional(cmd.IO(), false);
    return cmd.Help();
  };

  // Read by name only (commands look them up in their merged flags); the
  // storage belongs to the flag set.
  root->PersistentFlags().BoolP("verbose", "v", false, "Enable verbose output");
  root->PersistentFlags().Bool("silent", false, "Suppress all output except errors");

  for (const auto& build : CommandGroups()) root->AddCommand(build());
  return root;
}

errs::Error ExecuteWithVersion(const VersionInfo& versionInfo, const std::vector<std::string>& args,
                               std::shared_ptr<platform::term::IOStreams> io) {
  auto root = buildRootCommand(versionInfo);
  if (io) root->SetIO(io);

  auto system = shared::config::NewSystemService();
  if (auto err = system.Initialize()) {
    root->IO().PrintErr(errs::Sprintf("Warning: initialization failed: %v\n", err));
  }
  return root->ExecuteContext(platform::context::Background(), args);
}

int Main(const std::vector<std::string>& args, std::shared_ptr<platform::term::IOStreams> io) {
  if (auto err = ExecuteWithVersion(DefaultVersionInfo, args, io)) {
    platform::term::IOStreams& streams = io ? *io : platform::term::Default();
    streams.PrintErr(errs::Sprintf("Error: %v\n", err));
    return 1;
  }
  return 0;
}

}  // namespace tarnwick::cmd
