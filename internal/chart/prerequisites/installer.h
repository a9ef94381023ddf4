#pragma once
// Checks the chart prerequisites and deals with what is missing.
//
// Memory is only ever a warning. Git, Helm and mkcert are offered for
// installation; this build installs none of them by itself (each explains
// where to get it), except that the certificate step generates the local
// certificates when mkcert is already there.
//
// Interactive mode asks first; a user who declines is shown the manual
// instructions and gets back the reported error "missing prerequisites:
// <names>" (the command fails with status 1). Non-interactive mode attempts everything, reports
// failures as warnings and returns no error.

#include <memory>
#include <string>
#include <vector>

#include "internal/chart/prerequisites/checker.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::prerequisites {

class Installer {
 public:
  // io and prompter: nullptr means the process-wide ones, looked up when used.
  explicit Installer(std::shared_ptr<PrerequisiteChecker> checker,
                     std::shared_ptr<platform::term::IOStreams> io,
                     std::shared_ptr<platform::prompt::Prompter> prompter);

  // CheckAndInstallNonInteractive(ctx, false).
  Error CheckAndInstall(const Context& ctx);
  // Checks everything, warns about memory, and handles the missing tools:
  // interactively it asks before installing them (errors: "failed to get
  // user confirmation: <err>" and those of installMissingToolsNonInteractive);
  // nonInteractive it asks nothing and installs nothing
  // (checkWithoutQuestions).
  Error CheckAndInstallNonInteractive(const Context& ctx, bool nonInteractive);
  // Installs tools in order, each under its own spinner ("memory" is
  // skipped), then checks again. Interactive mode stops at the first failure
  // ("failed to install <tool>: <reason>") and fails when tools are still
  // missing ("installation completed but some tools are still missing:
  // <names>"); non-interactive mode only warns.
  Error installMissingToolsNonInteractive(const Context& ctx, const std::vector<std::string>& tools,
                                          bool nonInteractive);
  // Dispatches on the lower-cased name; "unknown tool: <name>" otherwise.
  Error installToolNonInteractive(const Context& ctx, const std::string& tool, bool nonInteractive);
  // The non-interactive check of the installable missing tools: a missing
  // mkcert is a warning (no local certificates), a missing Git or Helm an
  // error naming each with how to install it.
  Error checkWithoutQuestions(const std::vector<std::string>& tools);
  // Refreshes the certificates under a spinner, in certDir (empty: the
  // default certificate directory); a failure only ends the spinner with a
  // warning. Never returns an error.
  Error RegenerateCertificatesOnly(const Context& ctx, const std::string& certDir = "");

  // An empty line, an INFO line and the table of how to get each tool.
  void showManualInstructions();

 private:
  platform::term::IOStreams& io() const;
  platform::prompt::Prompter& prompter() const;
  const Host& host() const { return checker_->GetHost(); }
  std::vector<std::string> stillMissing(const Context& ctx) const;

  std::shared_ptr<PrerequisiteChecker> checker_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::prompt::Prompter> prompter_;
};

std::shared_ptr<Installer> NewInstaller(std::shared_ptr<PrerequisiteChecker> checker,
                                        std::shared_ptr<platform::term::IOStreams> io,
                                        std::shared_ptr<platform::prompt::Prompter> prompter);

}  // namespace tarnwick::chart::prerequisites
