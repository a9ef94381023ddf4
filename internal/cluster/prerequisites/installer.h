#pragma once
// Checks the cluster prerequisites and deals with what is missing.
//
// A missing kubectl, k3d or Docker is named with where to get it (this build
// cannot install any of them, so it never offers to); a tool that is there
// but broken is reported with its own words; a Docker that is installed but
// whose daemon is down is offered a start, followed by a wait of up to about
// 30 seconds. Whatever keeps the cluster commands from working ends the
// check with an error, in both modes: going on would only fail later with
// less to say.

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

  // Checks everything and handles what fails. A tool that is not on the
  // search path is missing: it is named with where to get it (nothing can
  // be installed for the user) and the reported error "missing
  // prerequisites: <names>" comes back. A tool on the path whose probe
  // failed, hung or was killed is broken: its ProbeFailed error comes back
  // (carrying the tool's own words), with the hint to run the probe by
  // hand. Docker whose daemon cannot be reached is offered a start (asked
  // first unless nonInteractive; without a terminal, or declined, the start
  // instructions are shown); a Docker that is not running at the end comes
  // back reported ("Docker is not running", with what "docker ps" said as
  // its cause, or the start's own error, or "Docker failed to start:
  // <cause>"). An interrupted question comes back as a reported
  // cancellation; another question failure as "failed to get Docker start
  // confirmation: <err>".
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

  // An empty line, an INFO line and a table of where to get each of tools
  // (by display name; all three without an argument).
  void showManualInstructions();
  void showManualInstructions(const std::vector<std::string>& tools);
  // An empty line, an INFO line and how to start Docker by hand.
  void showDockerStartInstructions();

 private:
  platform::term::IOStreams& io() const;
  platform::prompt::Prompter& prompter() const;
  const Host& host() const { return checker_->GetHost(); }
  Error reportBrokenTools(const std::vector<Error>& broken, const std::vector<std::string>& names,
                          const std::vector<std::string>& missingTools);
  Error reportMissingTools(const std::vector<std::string>& missingTools);
  Error handleDockerNotRunning(bool nonInteractive, const Error& probe);

  std::shared_ptr<PrerequisiteChecker> checker_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::prompt::Prompter> prompter_;
};

}  // namespace tarnwick::cluster::prerequisites
