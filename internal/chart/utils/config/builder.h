#pragma once
// Builds the installation record from the command's choices and the Helm
// values file (which may name the branch to install from).

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "internal/chart/utils/config/service.h"
#include "internal/chart/utils/types/types.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::ui {
// The installation's screens. The builder only keeps them for the
// installation it belongs to; it makes no calls on them.
class OperationsUI;
}  // namespace tarnwick::chart::ui

namespace tarnwick::chart::utils::config {

// The branch the values file at helmValuesPath (empty: "./helm-values.yaml")
// names for a mode: deployment.saas.repository.branch for "saas-shared",
// deployment.oss.repository.branch for every other mode. "" when the file
// cannot be read or parsed, or the key is missing or not a string.
std::string getBranchForDeploymentMode(const std::string& helmValuesPath, std::string_view deploymentMode);

class Builder {
 public:
  Builder(Service service, std::shared_ptr<ui::OperationsUI> operationsUI,
          std::shared_ptr<platform::term::IOStreams> io);

  // The installation record. Without a repository there is no app-of-apps
  // record. With one, the record takes the repository, the given branch (even
  // when empty), the certificate directory (resolved when certDir is empty)
  // and helmValuesPath when given; a branch named in the values file wins over
  // the given one unless branchExplicit (the user named it). Silent and
  // NonInteractive follow nonInteractive. In verbose mode one INFO line says
  // which branch is used. Never fails.
  std::expected<types::ChartInstallConfig, platform::errors::Error> BuildInstallConfigWithCustomHelmPath(
      bool force, bool dryRun, bool verbose, bool nonInteractive, const std::string& clusterName,
      const std::string& githubRepo, const std::string& githubBranch, const std::string& certDir,
      const std::string& helmValuesPath, const std::string& deploymentMode, bool branchExplicit = false) const;

  const Service& GetService() const { return service_; }

 private:
  Service service_;
  std::shared_ptr<ui::OperationsUI> operationsUI_;
  std::shared_ptr<platform::term::IOStreams> io_;
};

}  // namespace tarnwick::chart::utils::config
