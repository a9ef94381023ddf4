#include "internal/cluster/prerequisites/installer.h"

#include <algorithm>
#include <cctype>

#include "internal/cluster/prerequisites/docker.h"
#include "internal/cluster/prerequisites/k3d.h"
#include "internal/cluster/prerequisites/kubectl.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/ui/prompts.h"
#include "platform/text/strings.h"
#include "platform/errors/format.h"
#include "platform/term/spinner.h"
#include "platform/term/style.h"
#include "platform/term/table.h"

namespace tarnwick::cluster::prerequisites {

namespace term = platform::term;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {


}  // namespace

Installer::Installer(std::shared_ptr<PrerequisiteChecker> checker, std::shared_ptr<term::IOStreams> io,
                     std::shared_ptr<platform::prompt::Prompter> prompter)
    : checker_(std::move(checker)), io_(std::move(io)), prompter_(std::move(prompter)) {}

term::IOStreams& Installer::io() const { return *io_; }

platform::prompt::Prompter& Installer::prompter() const {
  return *prompter_;
}

Error Installer::CheckAndInstall() { return CheckAndInstallNonInteractive(false); }

Error Installer::CheckAndInstallNonInteractive(bool nonInteractive) {
  auto [allPresent, missing] = checker_->CheckAll();
  if (allPresent) return {};
  // Probes stopped by Ctrl-C failed without an answer from their tool:
  // report that, not tools that may well be fine.
  if (host().interrupted) {
    if (Error err = host().interrupted()) return err;
  }
  // A tool that is there but whose probe failed or hung is broken, not
  // missing: installing it again would not help, and its own words (or its
  // time limit) say what is wrong. Docker on the path whose "docker ps"
  // fails at once is a stopped Docker, offered a start below. The first
  // broken tool in the fixed order is reported.
  for (const auto& requirement : checker_->Requirements()) {
    if (std::find(missing.begin(), missing.end(), requirement.Name) == missing.end()) continue;
    if (!host().lastFailure || !commandExists(host(), requirement.Command)) continue;
    Error err = host().lastFailure(requirement.Command);
    if (!err) continue;
    if (requirement.Command == "docker" && !platform::errors::As<shared::executor::ToolTimeout>(err)) continue;
    return ProbeFailed(requirement.Command, err);
  }

  std::vector<std::string> missingTools;
  bool dockerNotRunning = false;
  for (const auto& name : missing) {
    if (platform::text::ToLower(name) != "docker") {
      missingTools.push_back(name);
    } else if (!isDockerInstalled(host())) {
      missingTools.push_back("Docker");
    } else {
      dockerNotRunning = true;
    }
  }

  if (!missingTools.empty()) {
    if (Error err = handleMissingTools(missingTools, nonInteractive)) return err;
  }
  if (dockerNotRunning) return handleDockerNotRunning(nonInteractive);
  return {};
}

Error Installer::handleMissingTools(const std::vector<std::string>& missingTools, bool nonInteractive) {
  auto confirmed = shared::ui::ConfirmToolInstallation(io(), prompter(), missingTools, nonInteractive);
  if (!confirmed) return confirmed.error();

  if (!*confirmed) {
    showManualInstructions();
    // The instructions are the explanation; the command cannot go on.
    return shared::errors::NewAlreadyHandledError(
        platform::errors::New(Sprintf("missing prerequisites: %s", platform::text::Join(missingTools, ", "))));
  }

  if (Error err = installSpecificTools(missingTools)) {
    if (!nonInteractive) return err;
    term::Warning(io(), Sprintf("Failed to install some prerequisites: %v\n", err));
    term::Info(io(), "Continuing anyway (non-interactive mode)...");
    return {};
  }
  term::Success(io(), "All missing tools installed successfully!");
  return {};
}

Error Installer::handleDockerNotRunning(bool nonInteractive) {
  term::Warning(io(), "Docker is not running.");

  if (nonInteractive) {
    term::Info(io(), "Attempting to start Docker automatically (non-interactive mode)...");
    if (Error err = StartDocker(host())) {
      term::Warning(io(), Sprintf("Could not start Docker automatically: %v\n", err));
      term::Info(io(), "Docker must be started manually. Continuing anyway...");
      return {};
    }
    auto spinner = term::Spinner::Start(io(), "Waiting for Docker to start...");
    if (WaitForDocker(host())) {
      spinner->Warning("Docker failed to start automatically");
      term::Info(io(), "Please ensure Docker is running before cluster operations.");
      return {};
    }
    spinner->Success("Docker started successfully");
    return {};
  }

  auto [start, err] = shared::ui::ConfirmActionInteractive(prompter(), "Would you like me to start Docker for you?", true);
  if (err) {
    if (Error cancelled = shared::errors::HandleConfirmationError(err, io())) return cancelled;
    return Errorf("failed to get Docker start confirmation: %w", err);
  }
  if (!start) {
    showDockerStartInstructions();
    return shared::errors::NewAlreadyHandledError(platform::errors::New("Docker is not running"));
  }

  if (Error startErr = StartDocker(host())) {
    term::Error(io(), Sprintf("Failed to start Docker: %v\n", startErr));
    term::Info(io(), "Please start Docker Desktop manually and try again.");
    return shared::errors::NewAlreadyHandledError(startErr);
  }
  auto spinner = term::Spinner::Start(io(), "Waiting for Docker to start...");
  if (Error waitErr = WaitForDocker(host())) {
    spinner->Fail("Docker failed to start");
    term::Info(io(), "Please start Docker Desktop manually and try again.");
    return shared::errors::NewAlreadyHandledError(Errorf("Docker failed to start: %w", waitErr));
  }
  spinner->Success("Docker started successfully");
  return {};
}

Error Installer::installSpecificTools(const std::vector<std::string>& tools) {
  term::Info(io(), Sprintf("Starting installation of %d tool(s): %s\n", tools.size(), platform::text::Join(tools, ", ")));

  for (size_t i = 0; i < tools.size(); ++i) {
    const std::string& tool = tools[i];
    auto spinner = term::Spinner::Start(io(), Sprintf("[%d/%d] Installing %s...", i + 1, tools.size(), tool));
    if (Error err = installTool(tool)) {
      spinner->Fail(Sprintf("Failed to install %s: %v", tool, err));
      return Errorf("failed to install %s: %w", tool, err);
    }
    spinner->Success(Sprintf("%s installed successfully", tool));
  }

  std::vector<std::string> stillMissing;
  for (const auto& tool : tools) {
    const std::string name = platform::text::ToLower(tool);
    if (name == "docker") {
      if (!isDockerInstalled(host())) stillMissing.push_back("Docker");
    } else if (name == "kubectl") {
      if (!isKubectlInstalled(host())) stillMissing.push_back("kubectl");
    } else if (name == "k3d") {
      if (!isK3dInstalled(host())) stillMissing.push_back("k3d");
    }
  }
  if (stillMissing.empty()) return {};
  const std::string names = platform::text::Join(stillMissing, ", ");
  term::Warning(io(), Sprintf("Some tools failed to install: %s\n", names));
  return platform::errors::New(Sprintf("installation failed for: %s", names));
}

Error Installer::installTool(const std::string& tool) {
  const std::string name = platform::text::ToLower(tool);
  if (name == "docker") return DockerInstaller(host()).Install();
  if (name == "kubectl") return KubectlInstaller(host()).Install();
  if (name == "k3d") return K3dInstaller(host()).Install();
  return platform::errors::New(Sprintf("unknown tool: %s", tool));
}

void Installer::showManualInstructions() {
  io().Print("\n");
  term::Info(io(), "Installation skipped. Here are manual installation instructions:");

  const Platform platform = host().platform;
  std::vector<std::vector<std::string>> rows = {{"Tool", "Installation Instructions"}};
  for (const std::string& text :
       {dockerInstallText(platform), kubectlInstallText(platform), k3dInstallText(platform)}) {
    const auto split = text.find(": ");
    std::string tool = text.substr(0, split);
    std::string instruction = split == std::string::npos ? std::string() : text.substr(split + 2);
    rows.push_back({term::Paint(tool, {.fg = term::Color::Cyan}, io().ColorEnabled()), std::move(instruction)});
  }
  // The instructions are a courtesy before exiting; a table that cannot be
  // drawn is not worth failing over.
  (void)term::PrintTable(io(), rows, term::TableOptions{.header_row = true});
}

void Installer::showDockerStartInstructions() {
  io().Print("\n");
  term::Info(io(), "Please start Docker manually and try again:");
  io().Print(dockerStartInstructions(host().platform, io().ColorEnabled()));
}


}  // namespace tarnwick::cluster::prerequisites
