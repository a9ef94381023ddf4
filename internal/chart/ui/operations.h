#pragma once
// The chart installation's own screens and questions: the cluster chooser for
// "chart installation" and the confirmation before anything is installed.

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "internal/cluster/ui/selector.h"
#include "internal/shared/ui/messages/templates.h"
#include "platform/errors/errors.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::ui {

using platform::errors::Error;

class OperationsUI {
 public:
  // io and prompter must be given.
  OperationsUI(std::shared_ptr<platform::term::IOStreams> io, std::shared_ptr<platform::prompt::Prompter> prompter);

  // An empty line, then "Are you sure you want to install Tarnwick chart on
  // '<name>'? It could take up to <budget>" (default no; the budget in the
  // compact form, 1h0m0s). The prompt's error comes back unchanged (an
  // interrupt reads "interrupt" or "^C").
  std::expected<bool, Error> ConfirmInstallationOnCluster(const std::string& clusterName,
                                                          std::chrono::nanoseconds budget);
  // The same for a kube context named on the command line, naming it and its
  // API server: "Are you sure you want to install Tarnwick chart on context
  // '<ctx>' (API server <server>)? It could take up to <budget>".
  std::expected<bool, Error> ConfirmInstallationOnContext(const std::string& context, const std::string& server,
                                                          std::chrono::nanoseconds budget);

  cluster::ui::Selector& ClusterSelector() { return selector_; }
  const shared::ui::messages::Templates& Templates() const { return templates_; }

 private:
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::prompt::Prompter> prompter_;
  cluster::ui::Selector selector_;
  shared::ui::messages::Templates templates_;
};

std::shared_ptr<OperationsUI> NewOperationsUI(std::shared_ptr<platform::term::IOStreams> io,
                                              std::shared_ptr<platform::prompt::Prompter> prompter);

}  // namespace tarnwick::chart::ui
