#pragma once
// The screens around the cluster commands: choosing the cluster to act on
// (from the command's argument or a menu), confirming a deletion or cleanup,
// the start, success and failure messages of an operation, and the
// configuration summary shown before a creation.
//
// The selection operations return the chosen name; an empty name with no
// error means nothing was chosen (the list was empty or the user declined)
// and the command should stop quietly.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "internal/cluster/cleanup/cleanup.h"
#include "internal/cluster/models/types.h"
#include "platform/errors/errors.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::cluster::ui {

using platform::errors::Error;

// Whether an operation asks before it acts.
enum class Confirmation { Ask, Skip };

class OperationsUI {
 public:
  // io and prompter are required.
  explicit OperationsUI(std::shared_ptr<platform::term::IOStreams> io,
                        std::shared_ptr<platform::prompt::Prompter> prompter);

  // The first argument (trimmed) when given: it must name a listed cluster,
  // and no question is asked. Without one, a menu labelled "Select cluster to
  // <operation>", or the no-resources block when there are no clusters.
  std::expected<std::string, Error> SelectClusterForOperation(const std::vector<models::ClusterInfo>& clusters,
                                                              const std::vector<std::string>& args,
                                                              const std::string& operation);
  // As above for "delete", then the deletion question unless force. An
  // interrupt in the question ends the program ("Operation cancelled by
  // user.", status 1); declining prints "Deletion cancelled.".
  std::expected<std::string, Error> SelectClusterForDelete(const std::vector<models::ClusterInfo>& clusters,
                                                           const std::vector<std::string>& args, bool force);
  // As above for "cleanup"; the question is asked unless confirmation is
  // Skip (--yes), and force changes it to the aggressive wording.
  std::expected<std::string, Error> SelectClusterForCleanup(const std::vector<models::ClusterInfo>& clusters,
                                                            const std::vector<std::string>& args, bool force,
                                                            Confirmation confirmation = Confirmation::Ask);

  void ShowOperationStart(const std::string& operation, const std::string& clusterName);
  void ShowOperationSuccess(const std::string& operation, const std::string& clusterName);
  // The end of a cleanup: success, or how many steps failed, then the
  // "Cleanup Summary:" listing only the work that was done.
  void ShowCleanupOutcome(const std::string& clusterName, const cleanup::CleanupReport& report);
  // The shared failure block with three troubleshooting tips for the cluster.
  void ShowOperationError(const std::string& operation, const std::string& clusterName, const Error& err);
  void ShowConfigurationSummary(const models::ClusterConfig& config, bool dryRun, bool skipWizard);

  // A menu over the cluster names labelled prompt; a warning and an empty
  // name when there are none. The menu's error is returned unchanged.
  std::expected<std::string, Error> SelectClusterByName(const std::vector<models::ClusterInfo>& clusters,
                                                        const std::string& prompt);

  // The shared "nothing to act on" block for the cluster commands.
  void ShowNoResourcesMessage(const std::string& resourceType, const std::string& operation);

  // The yes/no questions, default No.
  std::expected<bool, Error> confirmDeletion(const std::string& clusterName);
  std::expected<bool, Error> confirmCleanup(const std::string& clusterName, bool force);

 private:
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::prompt::Prompter> prompter_;
};

// The text of the cleanup question. Colours are always applied; the prompter
// drops them when its streams have colour off.
std::string cleanupQuestion(const std::string& clusterName, bool force);

}  // namespace tarnwick::cluster::ui
