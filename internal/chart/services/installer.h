#pragma once
// The installation's steps: Argo CD, then (when the configuration names a
// chart repository) the app-of-apps chart and the wait for its applications.
// One Installer serves every attempt of one installation and remembers the
// steps that succeeded, so a retry resumes from the step that failed: a
// failed clone or wait does not upgrade Argo CD again, a failed wait does not
// reinstall the app-of-apps chart.

#include <memory>

#include "internal/chart/utils/types/services.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::services {

class Installer {
 public:
  // io: the line said when an attempt resumes.
  Installer(std::shared_ptr<utils::types::ArgoCDService> argoCD,
            std::shared_ptr<utils::types::AppOfAppsService> appOfApps, std::shared_ptr<platform::term::IOStreams> io);

  // Argo CD's failure comes back as the "installation"/"ArgoCD" chart error,
  // the app-of-apps' as "installation"/"app-of-apps" (a BranchNotFoundError
  // unchanged), each with the cluster name, and a failed wait as the Argo CD
  // service gives it (a "waiting"/"ArgoCD applications" chart error that
  // says once which cluster, and whether retrying can help). Without an app-of-apps repository only Argo CD is installed.
  // Steps that succeeded in an earlier call are skipped (said on an INFO
  // line).
  platform::errors::Error InstallChartsWithContext(const platform::context::Context& ctx,
                                                   const utils::types::ChartInstallConfig& config);

 private:
  bool argoCDDone_ = false;
  bool appOfAppsDone_ = false;
  std::shared_ptr<utils::types::ArgoCDService> argoCD_;
  std::shared_ptr<utils::types::AppOfAppsService> appOfApps_;
  std::shared_ptr<platform::term::IOStreams> io_;
};

}  // namespace tarnwick::chart::services
