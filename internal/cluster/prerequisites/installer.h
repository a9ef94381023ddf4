#pragma once
// Checks the cluster prerequisites and deals with what is missing.
//
// A missing kubectl, k3d or Docker is offered for installation (which this
// build cannot do: each tool's installer explains where to get it); a Docker
// that is installed but not running is offered a start, followed by a wait
// of up to about 30 seconds.
//
// Interactive mode asks first; a user who declines is shown manual
// instructions and gets back a reported error (the command fails with
// status 1 without another block). Non-interactive mode attempts everything, reports
// failures as warnings and always returns no error, so the caller goes on
// and the later k3d or kubectl command fails with its own error.

#include <memory>
#include <string>
#include <vector>

#include "internal/cluster/prerequisites/checker.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::cluster::prerequisites {

class Installer {
 public:
  // io and prompter are required.
  explicit Installer(std::shared_ptr<PrerequisiteChecker> checker,
                     std::shared_ptr<platform::term::IOStreams> io,
                     std::shared_ptr<platform::prompt::Prompter> prompter);

  // Checks everything and handles what is missing, asking first unless
  // nonInteractive. Errors (interactive only): the failed installation
  // ("failed to install <tool>: <reason>"), "failed to get user confirmation:
  // <err>", "failed to get Docker start confirmation: <err>". An interrupt in
  // a question, a refusal, or a Docker that cannot be started come back
  // reported (shared::errors::IsReported): "missing prerequisites: <names>",
  // "Docker is not running", the start's own error, "Docker failed to start:
  // <cause>".
  Error CheckAndInstallNonInteractive(bool nonInteractive);
  // CheckAndInstallNonInteractive(false).
  Error CheckAndInstall();

  // Installs tools in order, each under its own spinner, stopping at the
  // first failure ("failed to install <tool>: <reason>"); then checks again
  // and fails with "installation failed for: <names>" when some are still
  // missing.
  Error installSpecificTools(const std::vector<std::string>& tools);
  // Dispatches on the lower-cased name to the tool's installer; "unknown
  // tool: <name>" for any other name.
  Error installTool(const std::string& tool);

  // An empty line, an INFO line and a table of where to get each tool.
  void showManualInstructions();
  // An empty line, an INFO line and how to start Docker by hand.
  void showDockerStartInstructions();

 private:
  platform::term::IOStreams& io() const;
  platform::prompt::Prompter& prompter() const;
  const Host& host() const { return checker_->GetHost(); }
  Error handleMissingTools(const std::vector<std::string>& missingTools, bool nonInteractive);
  Error handleDockerNotRunning(bool nonInteractive);

  std::shared_ptr<PrerequisiteChecker> checker_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::prompt::Prompter> prompter_;
};

}  // namespace tarnwick::cluster::prerequisites
