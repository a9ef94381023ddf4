/*
 * Prepares the directories an installation needs and assembles the installation record from plain
 * switches and an optional app-of-apps record.
 */
#include "internal/chart/utils/config/service.h"

#include "platform/sys/fs.h"

namespace tarnwick::chart::utils::config {

Service::Service(shared::config::SystemService system, PathResolver resolver)
    : system_(std::move(system)), resolver_(std::move(resolver)) {}

platform::errors::Error Service::Initialize() const {
  // A failure here returns before the certificate directory is looked up or created.
  if (auto err = system_.Initialize()) return err;
  // The resolver drops its own creation error, so this second attempt is what reports it; it also
  // creates the working-directory fallback, which the resolver leaves alone.
  return platform::sys::MakeDirs(resolver_.GetCertificateDirectory(), 0755);
}

types::ChartInstallConfig Service::BuildInstallConfig(bool force, bool dryRun, bool verbose,
                                                      const std::string& clusterName,
                                                      std::shared_ptr<models::AppOfAppsConfig> appOfApps) const {
  // Must come before the move below, which empties appOfApps.
  if (appOfApps && appOfApps->CertDir.empty()) appOfApps->CertDir = resolver_.GetCertificateDirectory();
  return types::ChartInstallConfig{
      .ClusterName = clusterName,
      .Force = force,
      .DryRun = dryRun,
      .Verbose = verbose,
      .Silent = false,
      .NonInteractive = false,
      .AppOfApps = std::move(appOfApps),
      .LocalCertificates = true,
  };
}

Service NewService() { return Service(shared::config::NewSystemService(), PathResolver()); }

}  // namespace tarnwick::chart::utils::config
