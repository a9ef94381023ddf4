#include "internal/cluster/prerequisites/installer.h"

#include <algorithm>
#include <cctype>

#include "internal/cluster/prerequisites/docker.h"
#include "internal/cluster/prerequisites/k3d.h"
#include "internal/cluster/prerequisites/kubectl.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/executor/last_words.h"
#include "platform/text/escape.h"
#include "internal/shared/ui/messages.h"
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

// The probe the checker ran for a tool, as the user would type it.
std::string ProbeCommandLine(const std::string& program) {
  if (program == "docker") return "docker ps";
  if (program == "kubectl") return "kubectl version --client";
  if (program == "k3d") return "k3d version";
  return program;
}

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

  // Each failed check is one of three things. A tool not on the search path
  // is missing. Docker whose "docker ps" says it cannot reach its daemon is
  // stopped, and is offered a start. Any other tool on the path whose probe
  // failed, hung or was killed is broken: installing it again is not the
  // answer, and its own words (or its time limit) say what is wrong.
  std::vector<std::string> missingTools;
  std::vector<Error> broken;
  std::vector<std::string> brokenNames;
  bool dockerNotRunning = false;
  Error dockerProbe;
  for (const auto& requirement : checker_->Requirements()) {
    if (std::find(missing.begin(), missing.end(), requirement.Name) == missing.end()) continue;
    if (!commandExists(host(), requirement.Command)) {
      missingTools.push_back(requirement.Name);
      continue;
    }
    Error err = host().lastFailure ? host().lastFailure(requirement.Command) : Error();
    if (requirement.Command == "docker" && (!err || DockerDaemonUnreachable(err))) {
      dockerNotRunning = true;
      dockerProbe = err;
      continue;
    }
    broken.push_back(err ? ProbeFailed(requirement.Command, err)
                         : platform::errors::New(Sprintf("%s is installed but does not run cleanly",
                                                         requirement.Command)));
    brokenNames.push_back(requirement.Command);
  }

  if (!broken.empty()) return reportBrokenTools(broken, brokenNames, missingTools);
  if (!missingTools.empty()) return reportMissingTools(missingTools);
  if (dockerNotRunning) return handleDockerNotRunning(nonInteractive, dockerProbe);
  return {};
}

Error Installer::reportBrokenTools(const std::vector<Error>& broken, const std::vector<std::string>& names,
                                   const std::vector<std::string>& missingTools) {
  // The first broken tool is the command's error; the others, and any
  // missing tool, are named above it so one run tells everything.
  for (size_t i = 1; i < broken.size(); ++i) {
    std::string text = broken[i].Message();
    const std::string words = shared::executor::ToolLastWords(broken[i]);
    if (!words.empty()) text += ": " + words;
    term::Warning(io(), platform::text::EscapeControls(text) + "\n");
  }
  if (!missingTools.empty()) {
    term::Warning(io(), Sprintf("Missing Prerequisites: %s\n", platform::text::Join(missingTools, ", ")));
  }
  std::string probes;
  for (const auto& name : names) {
    if (!probes.empty()) probes += ", ";
    probes += "`" + ProbeCommandLine(name) + "`";
  }
  term::Info(io(), Sprintf("Run %s by hand to see what is wrong; reinstall the tool if it keeps failing. "
                           "`tarnwick doctor` checks every tool.\n",
                           probes));
  return broken.front();
}

Error Installer::reportMissingTools(const std::vector<std::string>& missingTools) {
  // Nothing can be installed for the user on this platform, so nothing is
  // offered: the tools are named with where to get them.
  shared::ui::Explain(io(), term::LineKind::Warning,
                      Sprintf("Missing Prerequisites: %s\n", platform::text::Join(missingTools, ", ")));
  showManualInstructions(missingTools);
  term::Info(io(), "Install them, then run the command again; `tarnwick doctor` checks every tool.");
  return shared::errors::NewAlreadyHandledError(
      platform::errors::New(Sprintf("missing prerequisites: %s", platform::text::Join(missingTools, ", "))));
}

Error Installer::handleDockerNotRunning(bool nonInteractive, const Error& probe) {
  // What "docker ps" said stays the cause, so Docker's own words reach the
  // error line.
  auto notRunning = [&probe](const std::string& text) {
    return probe ? platform::errors::Wrap(text, probe) : platform::errors::New(text);
  };
  term::Warning(io(), "Docker is not running.");

  if (nonInteractive) {
    // Going on without Docker would only fail later, at k3d, with less to
    // say: a Docker that does not come up ends the command here.
    term::Info(io(), "Attempting to start Docker automatically (non-interactive mode)...");
    if (Error err = StartDocker(host())) {
      term::Warning(io(), Sprintf("Could not start Docker automatically: %v\n", err));
      showDockerStartInstructions();
      return shared::errors::NewAlreadyHandledError(
          notRunning(Sprintf("Docker is not running and could not be started (%v)", err)));
    }
    auto spinner = term::Spinner::Start(io(), "Waiting for Docker to start...");
    if (Error waitErr = WaitForDocker(host())) {
      spinner->Warning("Docker failed to start automatically");
      term::Info(io(), "Please ensure Docker is running before cluster operations.");
      return shared::errors::NewAlreadyHandledError(Errorf("Docker failed to start: %w", waitErr));
    }
    spinner->Success("Docker started successfully");
    return {};
  }

  auto start = shared::ui::ConfirmActionInteractive(prompter(), "Would you like me to start Docker for you?", true);
  if (!start) {
    const Error& err = start.error();
    if (Error cancelled = shared::errors::HandleConfirmationError(err, io())) return cancelled;
    // Without a terminal nobody can answer: say how to start it instead.
    if (err.Get<platform::prompt::NotTerminalError>() != nullptr) {
      showDockerStartInstructions();
      return shared::errors::NewAlreadyHandledError(notRunning("Docker is not running"));
    }
    return Errorf("failed to get Docker start confirmation: %w", err);
  }
  if (!*start) {
    showDockerStartInstructions();
    return shared::errors::NewAlreadyHandledError(notRunning("Docker is not running"));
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

void Installer::showManualInstructions() { showManualInstructions({"Docker", "kubectl", "k3d"}); }

void Installer::showManualInstructions(const std::vector<std::string>& tools) {
  io().Print("\n");
  term::Info(io(), "Here is where to get them:");

  const Platform platform = host().platform;
  std::vector<std::vector<std::string>> rows = {{"Tool", "Installation Instructions"}};
  for (const std::string& text :
       {dockerInstallText(platform), kubectlInstallText(platform), k3dInstallText(platform)}) {
    const auto split = text.find(": ");
    std::string tool = text.substr(0, split);
    if (std::find(tools.begin(), tools.end(), tool) == tools.end()) continue;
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
