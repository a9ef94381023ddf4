#include "internal/chart/prerequisites/installer.h"

#include <algorithm>

#include "internal/chart/prerequisites/certificates.h"
#include "internal/chart/prerequisites/helm.h"
#include "internal/chart/prerequisites/memory.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/ui/prompts.h"
#include "platform/errors/format.h"
#include "platform/term/spinner.h"
#include "platform/term/style.h"
#include "platform/term/table.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::prerequisites {

namespace errors = platform::errors;
namespace term = platform::term;
using errors::Errorf;
using errors::Sprintf;
using platform::text::ToLower;

namespace {


std::vector<std::string> installable(const std::vector<std::string>& missing) {
  std::vector<std::string> tools;
  for (const auto& name : missing) {
    if (ToLower(name) != "memory") tools.push_back(name);
  }
  return tools;
}

}  // namespace

Installer::Installer(std::shared_ptr<PrerequisiteChecker> checker, std::shared_ptr<term::IOStreams> io,
                     std::shared_ptr<platform::prompt::Prompter> prompter)
    : checker_(std::move(checker)), io_(std::move(io)), prompter_(std::move(prompter)) {}

std::shared_ptr<Installer> NewInstaller(std::shared_ptr<PrerequisiteChecker> checker,
                                        std::shared_ptr<term::IOStreams> io,
                                        std::shared_ptr<platform::prompt::Prompter> prompter) {
  return std::make_shared<Installer>(std::move(checker), std::move(io), std::move(prompter));
}

term::IOStreams& Installer::io() const { return *io_; }

platform::prompt::Prompter& Installer::prompter() const {
  return *prompter_;
}

Error Installer::CheckAndInstall(const Context& ctx) { return CheckAndInstallNonInteractive(ctx, false); }

Error Installer::CheckAndInstallNonInteractive(const Context& ctx, bool nonInteractive) {
  auto [allPresent, missing] = checker_->CheckAll(ctx);
  // Probes stopped by Ctrl-C prove nothing about the tools.
  if (Error err = ctx.Err()) return err;
  // Helm on the path whose "helm version" failed or hung is broken, not
  // missing: its own words say what is wrong.
  if (std::find(missing.begin(), missing.end(), "Helm") != missing.end() && commandExists(host(), "helm") &&
      host().lastFailure) {
    if (Error err = host().lastFailure("helm")) return cluster::prerequisites::ProbeFailed("helm", err);
  }

  MemoryInfo memory = MemoryChecker(host()).GetMemoryInfo();
  if (!memory.Sufficient) {
    term::Warning(io(), Sprintf("⚠️  Memory Warning: %d MB available, %d MB recommended\n", memory.CurrentMB,
                                memory.RecommendedMB));
    term::Info(io(), "Charts may not deploy successfully with insufficient memory. Consider adding more RAM.");
    io().Print("\n");
  }

  std::vector<std::string> tools = installable(missing);
  if (tools.empty()) return {};
  if (nonInteractive) return checkWithoutQuestions(tools);

  auto confirmed = shared::ui::ConfirmToolInstallation(io(), prompter(), tools, nonInteractive);
  if (!confirmed) return confirmed.error();

  if (!*confirmed) {
    showManualInstructions();
    // The instructions are the explanation; the command cannot go on.
    return shared::errors::NewAlreadyHandledError(
        errors::New(Sprintf("missing prerequisites: %s", platform::text::Join(tools, ", "))));
  }

  if (Error err = installMissingToolsNonInteractive(ctx, tools, nonInteractive)) {
    if (!nonInteractive) return err;
    term::Warning(io(), Sprintf("Failed to install some prerequisites: %v\n", err));
    term::Info(io(), "Continuing anyway (non-interactive mode)...");
  }
  return {};
}

Error Installer::checkWithoutQuestions(const std::vector<std::string>& tools) {
  // Nothing can be installed without asking: an optional tool is left out
  // with a warning, a required one stops the command with how to get it.
  std::vector<std::string> required;
  std::vector<std::string> help;
  for (const auto& tool : tools) {
    const std::string name = ToLower(tool);
    if (name == "certificates") {
      term::Warning(io(), "mkcert is not installed: installing without local TLS certificates (install mkcert and "
                          "run the installation again to serve https://localhost)");
      continue;
    }
    required.push_back(tool);
    if (name == "git") help.push_back("Git: " + GitInstallLine(host().platform));
    if (name == "helm") help.push_back(HelmInstaller(host().platform).InstallHelp());
  }
  if (required.empty()) return {};
  std::string text = Sprintf("missing required tools: %s (nothing is installed without a question in "
                             "non-interactive mode); install them and run the command again:",
                             platform::text::Join(required, ", "));
  for (const auto& line : help) text += "\n  " + line;
  return errors::New(text);
}

std::vector<std::string> Installer::stillMissing(const Context& ctx) const {
  return installable(checker_->CheckAll(ctx).second);
}

Error Installer::installMissingToolsNonInteractive(const Context& ctx, const std::vector<std::string>& tools,
                                                   bool nonInteractive) {
  if (tools.empty()) {
    term::Success(io(), "All prerequisites are already installed.");
    return {};
  }
  term::Info(io(), Sprintf("Starting installation of %d prerequisite(s): %s\n", tools.size(), platform::text::Join(tools, ", ")));

  for (std::size_t i = 0; i < tools.size(); ++i) {
    const std::string& tool = tools[i];
    if (ToLower(tool) == "memory") continue;
    auto spinner = term::Spinner::Start(io(), Sprintf("[%d/%d] Installing %s...", i + 1, tools.size(), tool));
    if (Error err = installToolNonInteractive(ctx, tool, nonInteractive)) {
      if (!nonInteractive) {
        spinner->Fail(Sprintf("Failed to install %s: %v", tool, err));
        return Errorf("failed to install %s: %w", tool, err);
      }
      spinner->Warning(Sprintf("Skipped %s: %v", tool, err));
      continue;
    }
    spinner->Success(Sprintf("%s installed successfully", tool));
  }

  std::vector<std::string> missing = stillMissing(ctx);
  if (!missing.empty()) {
    term::Warning(io(), Sprintf("Some tools are still missing: %s\n", platform::text::Join(missing, ", ")));
    if (nonInteractive) {
      term::Info(io(), "Continuing with available tools (non-interactive mode)...");
      return {};
    }
    return errors::New(Sprintf("installation completed but some tools are still missing: %s", platform::text::Join(missing, ", ")));
  }
  term::Success(io(), "All prerequisites installed successfully!");
  return {};
}

Error Installer::installToolNonInteractive(const Context& ctx, const std::string& tool, bool nonInteractive) {
  const std::string name = ToLower(tool);
  if (name == "git") {
    if (GitChecker(host()).IsInstalled()) return {};
    return errors::New(Sprintf("git is not installed. %s", GitInstallHelp()));
  }
  if (name == "helm") return HelmInstaller(host().platform).Install();
  if (name == "memory") {
    return errors::New(
        "memory cannot be automatically increased. Please add more physical RAM or increase virtual memory "
        "allocation");
  }
  if (name == "certificates") {
    if (nonInteractive) {
      term::Info(io(), "Skipping certificate generation in non-interactive mode (not needed for CI/CD)");
      return {};
    }
    return CertificateInstaller(host()).Install(ctx);
  }
  return errors::New(Sprintf("unknown tool: %s", tool));
}

Error Installer::RegenerateCertificatesOnly(const Context& ctx, const std::string& certDir) {
  auto spinner = term::Spinner::Start(io(), "Refreshing certificates...");
  if (Error err = CertificateInstaller(host(), certDir).ForceRegenerate(ctx)) {
    if (err.Message().find("user cancelled") != std::string::npos) {
      spinner->Warning("Certificate trust skipped (deployment would be unsecure)");
    } else {
      spinner->Warning(Sprintf("Could not refresh certificates: %v", err));
    }
    return {};
  }
  spinner->Info("Certificates refreshed");
  return {};
}

void Installer::showManualInstructions() {
  io().Print("\n");
  term::Info(io(), "Installation skipped. Here are manual installation instructions:");

  // Every row is one line: a table cell cannot hold a line break, so Git's
  // several-line help is given as this platform's one-line instruction.
  std::vector<std::string> texts = {"Git: " + GitInstallLine(host().platform),
                                    HelmInstaller(host().platform).InstallHelp(),
                                    MemoryChecker(host()).GetInstallHelp(), CertificatesInstallHelp()};
  std::vector<std::vector<std::string>> rows = {{"Tool", "Installation Instructions"}};
  for (const std::string& text : texts) {
    const auto split = text.find(": ");
    std::string tool = split == std::string::npos ? std::string() : text.substr(0, split);
    std::string instruction = split == std::string::npos ? text : text.substr(split + 2);
    rows.push_back({term::Paint(tool, {.fg = term::Color::Cyan}, io().ColorEnabled()), std::move(instruction)});
  }
  // The instructions are a courtesy before exiting; a table that cannot be
  // drawn is not worth failing over.
  (void)term::PrintTable(io(), rows, term::TableOptions{.header_row = true});
}

}  // namespace tarnwick::chart::prerequisites
