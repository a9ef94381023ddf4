#pragma once
// What the developer workflows check before they run: their tools
// (Telepresence and jq for intercepts, Skaffold for development loops) and
// that there is a cluster to work against.
//
// A missing tool is named with where to get it (this build can install none
// of them, so it never offers to). Whatever keeps the workflow from running
// comes back as a reported error (the command fails with status 1, nothing
// printed twice): a missing tool (after the instructions, "missing
// prerequisites: <names>") and having no cluster (after "No clusters
// found...", "no clusters found").

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/dev/models/services.h"
#include "internal/dev/prerequisites/tools.h"
#include "internal/shared/factory/factory.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::dev::prerequisites {

class Checker {
 public:
  // io and prompter are required. testMode skips the tool checks (the
  // cluster check still runs). An empty listClusters skips the cluster check
  // (a workflow that was given a kube context).
  Checker(Host host, models::ListClustersFunc listClusters, bool testMode,
          std::shared_ptr<platform::term::IOStreams> io,
          std::shared_ptr<platform::prompt::Prompter> prompter);

  // "telepresence" and "jq", then the cluster check.
  Error CheckInterceptPrerequisites();
  // "skaffold", then the cluster check.
  Error CheckScaffoldPrerequisites();

  // Checks the tools in order; the missing ones are named with where to get
  // them and come back as the reported "missing prerequisites: <names>".
  Error checkAndInstallTools(const std::vector<std::string>& required);
  // Installs each tool under its own spinner, stopping at the first failure.
  Error installTools(const std::vector<std::string>& missing);
  // An empty line, an INFO line and the table of where to get each tool.
  void showInstallationInstructions(const std::vector<std::string>& missing);
  // At least one cluster exists; else an ERROR line and the reported error
  // "no clusters found". A listing that failed is returned as its own error,
  // which says why.
  Error checkClusterAvailability();

 private:
  ToolInstaller* installerFor(const std::string& tool);

  Host host_;
  models::ListClustersFunc listClusters_;
  bool testMode_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::prompt::Prompter> prompter_;
  std::map<std::string, std::unique_ptr<ToolInstaller>> installers_;
};

// The checks of one run: tools looked up on f's search path, the question
// asked through f's prompter (saying what to do instead when there is no
// terminal), messages on f's streams, the factory's TestMode; the
// clusters come from listClusters.
Error CheckInterceptPrerequisites(const shared::factory::Factory& f, const platform::context::Context& ctx,
                                  models::ListClustersFunc listClusters);
Error CheckScaffoldPrerequisites(const shared::factory::Factory& f, const platform::context::Context& ctx,
                                 models::ListClustersFunc listClusters);

}  // namespace tarnwick::dev::prerequisites
