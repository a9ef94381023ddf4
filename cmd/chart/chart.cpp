#include "cmd/chart/chart.h"

#include "internal/chart/services/chart_service.h"
#include "internal/shared/ui/logo.h"

namespace tarnwick::cmd::chart {

namespace cli = platform::cli;

namespace {

constexpr const char* kLong =
    "Chart Management - Install and manage ArgoCD\n"
    "\n"
    "This command group provides ArgoCD chart lifecycle management:\n"
    "  • install  Install ArgoCD and the app-of-apps chart\n"
    "\n"
    "Requires an existing cluster created with 'tarnwick cluster create'.\n"
    "\n"
    "Examples:\n"
    "  tarnwick chart install\n"
    "  tarnwick chart install my-cluster";

}  // namespace

std::unique_ptr<cli::Command> GetChartCmd(Factory& f) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "chart";
  cmd->Aliases = {"c"};
  cmd->Short = "Manage Helm charts";
  cmd->Long = kLong;
  cmd->PersistentPreRunE = [&f](cli::Command& running, const std::vector<std::string>&) -> Error {
    // The bare group shows the logo in its run handler, right before its help.
    if (running.Use != "chart" && !f.TestMode) shared::ui::ShowLogoWithContext(*f.IOStreams, running.Context());
    // A non-interactive installation asks nothing: it checks the tools
    // itself, without questions, before it starts.
    if (auto nonInteractive = running.GetBool("non-interactive"); nonInteractive && *nonInteractive) return {};
    // Removing needs only helm and kubectl, and offers to install nothing:
    // a missing tool is reported by the call that needs it.
    if (running.Name() == "uninstall") return {};
    return tarnwick::chart::services::CollaboratorsFor(f).checkPrerequisites(running.Context(), false);
  };
  cmd->RunE = [&f](cli::Command& self, const std::vector<std::string>&) -> Error {
    if (!f.TestMode) shared::ui::ShowLogoWithContext(*f.IOStreams, self.Context());
    return self.Help();
  };
  cmd->AddCommand(NewInstallCmd(f));
  cmd->AddCommand(NewUninstallCmd(f));
  return cmd;
}

}  // namespace tarnwick::cmd::chart
