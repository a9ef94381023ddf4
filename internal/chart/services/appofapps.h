#pragma once
// The app-of-apps installation step: clone the chart repository into a
// temporary directory, install the app-of-apps chart from there with Helm,
// and remove the clone, turning failures into chart errors that say whether
// the installation is worth retrying.

#include <memory>

#include "internal/chart/providers/git/repository.h"
#include "internal/chart/providers/helm/manager.h"
#include "internal/chart/utils/config/paths.h"
#include "internal/chart/utils/types/services.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::services {

using utils::types::ChartInfo;
using utils::types::ChartInstallConfig;
using platform::context::Context;
using platform::errors::Error;

inline constexpr std::chrono::seconds CloneRetryAfter{10};

class AppOfApps : public utils::types::AppOfAppsService {
 public:
  AppOfApps(std::shared_ptr<providers::helm::HelmManager> helm, std::shared_ptr<providers::git::Repository> gitRepo,
            utils::config::PathResolver pathResolver, std::shared_ptr<platform::term::IOStreams> io);

  // Helm's status of release "app-of-apps" in ns.
  std::expected<ChartInfo, Error> GetStatus(const Context& ctx, const std::string& ns) override;
  // Installs the app-of-apps chart:
  //   - no record, or a record without repository: a chart ValidationError;
  //   - an empty branch becomes "main" (in the shared record);
  //   - the clone; git reporting the branch missing gives a
  //     BranchNotFoundError, any other clone failure (a missing chart path
  //     included) the recoverable "clone"/"Git repository" chart error;
  //   - helm upgrade --install from the clone with the values file ("./helm-
  //     values.yaml" when the record names none) and the certificate pair;
  //     a failure gives the "installation"/"app-of-apps" chart error.
  // Each call works on a private copy of the record, so the configured chart
  // path and values file stay as they are for the next attempt. The clone is
  // removed on every way out. In dry-run mode nothing is cloned: the clone
  // command is shown and helm is asked for a dry run.
  Error Install(const Context& ctx, ChartInstallConfig config) override;
  // Whether release "app-of-apps" is listed in ns.
  std::expected<bool, Error> IsInstalled(const Context& ctx, const std::string& ns) override;

 private:
  platform::term::IOStreams& io() const;

  std::shared_ptr<providers::helm::HelmManager> helm_;
  std::shared_ptr<providers::git::Repository> gitRepo_;
  utils::config::PathResolver pathResolver_;
  std::shared_ptr<platform::term::IOStreams> io_;
};

std::shared_ptr<AppOfApps> NewAppOfApps(std::shared_ptr<providers::helm::HelmManager> helm,
                                        std::shared_ptr<providers::git::Repository> gitRepo,
                                        utils::config::PathResolver pathResolver,
                                        std::shared_ptr<platform::term::IOStreams> io);

}  // namespace tarnwick::chart::services
