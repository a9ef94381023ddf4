#include "internal/chart/prerequisites/installer.h"

#include <algorithm>

#include "internal/chart/prerequisites/certificates.h"
#include "internal/chart/prerequisites/helm.h"
#include "internal/chart/prerequisites/memory.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/ui/messages.h"
#include "platform/errors/format.h"
#include "platform/term/spinner.h"
#include "platform/term/style.h"
#include "platform/term/table.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::prerequisites {

namespace errors = platform::errors;
namespace term = platform::term;
using errors::Sprintf;
using platform::text::ToLower;

namespace {

// The missing tools tarnwick can speak of; memory is only ever a warning.
std::vector<std::string> installable(const std::vector<std::string>& missing) {
  std::vector<std::string> tools;
  for (const auto& name : missing) {
    if (ToLower(name) != "memory") tools.push_back(name);
  }
  return tools;
}

}  // namespace

Installer::Installer(std::shared_ptr<PrerequisiteChecker> checker, std::shared_ptr<term::IOStreams> io)
    : checker_(std::move(checker)), io_(std::move(io)) {}

term::IOStreams& Installer::io() const { return *io_; }

Error Installer::Check(const Context& ctx) {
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

  // None of Git, Helm and mkcert can be installed for the user here, so
  // nothing is offered, in a terminal or not. mkcert only serves the local
  // certificates: without it the installation goes on, said so. Git and
  // Helm it cannot do without.
  std::vector<std::string> required;
  for (const auto& tool : installable(missing)) {
    if (ToLower(tool) == "certificates") {
      term::Warning(io(), "mkcert is not installed: installing without local TLS certificates (install mkcert and "
                          "run the installation again to serve https://localhost)");
      continue;
    }
    required.push_back(tool);
  }
  if (required.empty()) return {};
  return reportMissingTools(required);
}

Error Installer::reportMissingTools(const std::vector<std::string>& tools) {
  shared::ui::Explain(io(), term::LineKind::Warning,
                      Sprintf("Missing Prerequisites: %s\n", platform::text::Join(tools, ", ")));
  io().Print("\n");
  term::Info(io(), "Here is where to get them:");
  // Every row is one line: a table cell cannot hold a line break, so Git's
  // several-line help is given as this platform's one-line instruction.
  std::vector<std::vector<std::string>> rows = {{"Tool", "Installation Instructions"}};
  for (const auto& tool : tools) {
    const std::string name = ToLower(tool);
    std::string instruction;
    if (name == "git") instruction = GitInstallLine(host().platform);
    if (name == "helm") instruction = HelmInstaller(host().platform).InstallLine();
    rows.push_back({term::Paint(tool, {.fg = term::Color::Cyan}, io().ColorEnabled()), std::move(instruction)});
  }
  // The instructions are a courtesy before the command ends; a table that
  // cannot be drawn is not worth failing over.
  (void)term::PrintTable(io(), rows, term::TableOptions{.header_row = true});
  term::Info(io(), "Install them, then run the command again; `tarnwick doctor` checks every tool.");
  // The command cannot go on without them: no success.
  return shared::errors::NewAlreadyHandledError(
      errors::New(Sprintf("missing prerequisites: %s", platform::text::Join(tools, ", "))));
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

}  // namespace tarnwick::chart::prerequisites
