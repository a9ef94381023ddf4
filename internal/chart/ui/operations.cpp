/*
 * Puts the yes/no questions that come before a chart installation and holds the cluster selector
 * and message templates, all working over the same terminal streams. Both confirmations print an
 * empty line and hand one formatted question to the shared prompt, whose answer or error goes back
 * to the caller unchanged.
 */
#include "internal/chart/ui/operations.h"

#include "internal/shared/ui/prompts.h"
#include "platform/errors/format.h"

namespace tarnwick::chart::ui {

// The parameters are moved from first, so the selector and templates are built from the members
// io_ and prompter_. These must stay declared before them in the class. io_ is dereferenced here,
// so it must not be null.
OperationsUI::OperationsUI(std::shared_ptr<platform::term::IOStreams> io,
                           std::shared_ptr<platform::prompt::Prompter> prompter)
    : io_(std::move(io)),
      prompter_(std::move(prompter)),
      selector_("chart installation", io_, prompter_),
      templates_(*io_) {}

std::shared_ptr<OperationsUI> NewOperationsUI(std::shared_ptr<platform::term::IOStreams> io,
                                              std::shared_ptr<platform::prompt::Prompter> prompter) {
  return std::make_shared<OperationsUI>(std::move(io), std::move(prompter));
}

std::expected<bool, Error> OperationsUI::ConfirmInstallationOnCluster(const std::string& clusterName,
                                                                      std::chrono::nanoseconds budget) {
  io_->Print("\n");
  // The final false makes "no" the default answer. The cluster name is passed as an argument and
  // is not part of the format text, so a percent sign in it stays literal.
  return shared::ui::ConfirmActionInteractive(
      *prompter_,
      platform::errors::Sprintf("Are you sure you want to install Tarnwick chart on '%s'? It could take up to %v",
                                clusterName, budget),
      false);
}

std::expected<bool, Error> OperationsUI::ConfirmInstallationOnContext(const std::string& context,
                                                                      const std::string& server,
                                                                      std::chrono::nanoseconds budget) {
  io_->Print("\n");
  // Without a server the part in brackets is left out: context "dev" with an empty server reads
  // "context 'dev'".
  const std::string where = server.empty() ? platform::errors::Sprintf("context '%s'", context)
                                           : platform::errors::Sprintf("context '%s' (API server %s)", context, server);
  return shared::ui::ConfirmActionInteractive(
      *prompter_,
      platform::errors::Sprintf("Are you sure you want to install Tarnwick chart on %s? It could take up to %v",
                                where, budget),
      false);
}

}  // namespace tarnwick::chart::ui
