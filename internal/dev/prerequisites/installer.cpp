#include "internal/dev/prerequisites/installer.h"

#include "internal/shared/ui/logo.h"
#include "internal/shared/ui/messages.h"
#include "platform/errors/format.h"
#include "internal/shared/errors/handler.h"
#include "platform/term/spinner.h"
#include "platform/term/style.h"
#include "platform/term/table.h"
#include "platform/text/strings.h"

namespace tarnwick::dev::prerequisites {

namespace term = platform::term;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {


}  // namespace

Checker::Checker(Host host, models::ListClustersFunc listClusters, bool testMode, std::shared_ptr<term::IOStreams> io,
                 std::shared_ptr<platform::prompt::Prompter> prompter)
    : host_(std::move(host)),
      listClusters_(std::move(listClusters)),
      testMode_(testMode),
      io_(std::move(io)),
      prompter_(std::move(prompter)) {
  installers_["telepresence"] = std::make_unique<TelepresenceInstaller>(host_);
  installers_["jq"] = std::make_unique<JqInstaller>(host_);
  installers_["skaffold"] = std::make_unique<ScaffoldInstaller>(host_);
}

ToolInstaller* Checker::installerFor(const std::string& tool) {
  auto it = installers_.find(platform::text::ToLower(tool));
  return it == installers_.end() ? nullptr : it->second.get();
}

Error Checker::CheckInterceptPrerequisites() {
  if (Error err = checkAndInstallTools({"telepresence", "jq"})) return err;
  return checkClusterAvailability();
}

Error Checker::CheckScaffoldPrerequisites() {
  if (Error err = checkAndInstallTools({"skaffold"})) return err;
  return checkClusterAvailability();
}

Error Checker::checkAndInstallTools(const std::vector<std::string>& required) {
  if (testMode_) return {};
  std::vector<std::string> missing;
  for (const auto& tool : required) {
    ToolInstaller* installer = installerFor(tool);
    if (installer && !installer->IsInstalled()) missing.push_back(tool);
  }
  if (missing.empty()) return {};

  // None of these tools can be installed for the user on this platform, so
  // nothing is offered: only the missing ones are named, with where to get
  // them.
  shared::ui::Explain(*io_, term::LineKind::Warning,
                      Sprintf("Missing Prerequisites: %s\n", platform::text::Join(missing, ", ")));
  showInstallationInstructions(missing);
  term::Info(*io_, "Install them, then run the command again; `tarnwick doctor` checks every tool.");
  // The workflow cannot run without its tools: that is no success.
  return shared::errors::NewAlreadyHandledError(
      platform::errors::New(Sprintf("missing prerequisites: %s", platform::text::Join(missing, ", "))));
}

Error Checker::installTools(const std::vector<std::string>& missing) {
  term::Info(*io_, Sprintf("Starting installation of %d tool(s): %s\n", missing.size(), platform::text::Join(missing, ", ")));
  for (size_t i = 0; i < missing.size(); ++i) {
    const std::string& tool = missing[i];
    auto spinner = term::Spinner::Start(*io_, Sprintf("[%d/%d] Installing %s...", i + 1, missing.size(), tool));
    ToolInstaller* installer = installerFor(tool);
    if (!installer) {
      spinner->Fail(Sprintf("Unknown tool: %s", tool));
      return Errorf("unknown tool: %s", tool);
    }
    if (Error err = installer->Install()) {
      spinner->Fail(Sprintf("Failed to install %s: %v", tool, err));
      term::Info(*io_, Sprintf("Please install %s manually: %s\n", tool, installer->GetInstallHelp()));
      return Errorf("failed to install %s: %w", tool, err);
    }
    spinner->Success(Sprintf("%s installed successfully", tool));
  }
  return {};
}

void Checker::showInstallationInstructions(const std::vector<std::string>& missing) {
  io_->Print("\n");
  term::Info(*io_, "Here is where to get them:");
  std::vector<std::vector<std::string>> rows = {{"Tool", "Installation Instructions"}};
  for (const auto& tool : missing) {
    ToolInstaller* installer = installerFor(tool);
    if (!installer) continue;
    rows.push_back({term::Paint(tool, {.fg = term::Color::Cyan}, io_->ColorEnabled()), installer->GetInstallHelp()});
  }
  // A courtesy before the program ends: a table that cannot be drawn is not
  // worth another error.
  (void)term::PrintTable(*io_, rows, term::TableOptions{.header_row = true});
}

Error Checker::checkClusterAvailability() {
  // A workflow given a kube context needs no local cluster.
  if (!listClusters_) return {};
  auto clusters = listClusters_();
  // A listing that failed (Docker not running, k3d broken or hung) is not
  // "no clusters": its own error says why.
  if (!clusters) return clusters.error();
  if (!clusters->empty()) return {};
  term::Error(*io_, "No clusters found. Create a cluster first with: tarnwick cluster create");
  // Nothing to work against: the command cannot do its job.
  Error noCluster = platform::errors::New("no clusters found");
  return shared::errors::NewAlreadyHandledError(clusters ? noCluster : Errorf("%v: %w", noCluster, clusters.error()));
}

namespace {

Checker checkerFor(const shared::factory::Factory& f, const platform::context::Context& ctx,
                   models::ListClustersFunc listClusters) {
  // Tools are only looked up on the search path; no probe is started.
  auto host = cluster::prerequisites::HostFor(f.Executor(false, false), f.LookPath, f.Clock, ctx);
  return Checker(std::move(host), std::move(listClusters), f.TestMode, f.IOStreams, f.Prompter);
}

}  // namespace

Error CheckInterceptPrerequisites(const shared::factory::Factory& f, const platform::context::Context& ctx,
                                  models::ListClustersFunc listClusters) {
  return checkerFor(f, ctx, std::move(listClusters)).CheckInterceptPrerequisites();
}

Error CheckScaffoldPrerequisites(const shared::factory::Factory& f, const platform::context::Context& ctx,
                                 models::ListClustersFunc listClusters) {
  return checkerFor(f, ctx, std::move(listClusters)).CheckScaffoldPrerequisites();
}

}  // namespace tarnwick::dev::prerequisites
