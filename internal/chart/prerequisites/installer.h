#pragma once
// Checks the chart prerequisites and says what is missing.
//
// Memory is only ever a warning. None of Git, Helm and mkcert can be
// installed for the user on this platform, so nothing is offered: a missing
// mkcert is a warning (the installation goes on without local TLS
// certificates), a missing Git or Helm ends the command with where to get it
// and the reported error "missing prerequisites: <names>". A Helm whose
// version probe fails is broken, not missing, and said so with its words.

#include <memory>
#include <string>
#include <vector>

#include "internal/chart/prerequisites/checker.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::prerequisites {

class Installer {
 public:
  Installer(std::shared_ptr<PrerequisiteChecker> checker, std::shared_ptr<platform::term::IOStreams> io);

  // Checks everything, warns about memory and a missing mkcert, and fails
  // when Git or Helm is missing or Helm is broken. Asks nothing.
  Error Check(const Context& ctx);
  // Refreshes the certificates under a spinner, in certDir (empty: the
  // default certificate directory); a failure only ends the spinner with a
  // warning. Never returns an error.
  Error RegenerateCertificatesOnly(const Context& ctx, const std::string& certDir = "");

 private:
  platform::term::IOStreams& io() const;
  const Host& host() const { return checker_->GetHost(); }
  // The warning, the table of where to get each tool, the pointer to
  // `tarnwick doctor`, and the reported error.
  Error reportMissingTools(const std::vector<std::string>& tools);

  std::shared_ptr<PrerequisiteChecker> checker_;
  std::shared_ptr<platform::term::IOStreams> io_;
};

}  // namespace tarnwick::chart::prerequisites
