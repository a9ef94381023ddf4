/*
 * Installs the app-of-apps chart from a Git repository and answers whether it is installed. An
 * installation clones the repository, or only describes the clone in a dry run, picks the values
 * file and certificates, and passes a prepared copy of the configuration to HelmManager. The clone
 * has to exist until helm returns and is removed on the way out. Clone failures are sorted into
 * those worth a retry and those that are not.
 */
#include "internal/chart/services/appofapps.h"

#include <optional>

#include "internal/chart/utils/errors/chart_errors.h"
#include "internal/shared/errors/handler.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/sys/signals.h"
#include "platform/term/style.h"

namespace tarnwick::chart::services {

namespace chart_errors = utils::errors;
namespace sys = platform::sys;
namespace term = platform::term;
using platform::errors::Sprintf;

AppOfApps::AppOfApps(std::shared_ptr<providers::helm::HelmManager> helm,
                     std::shared_ptr<providers::git::Repository> gitRepo, utils::config::PathResolver pathResolver,
                     std::shared_ptr<term::IOStreams> io)
    : helm_(std::move(helm)), gitRepo_(std::move(gitRepo)), pathResolver_(std::move(pathResolver)), io_(std::move(io)) {}

std::shared_ptr<AppOfApps> NewAppOfApps(std::shared_ptr<providers::helm::HelmManager> helm,
                                        std::shared_ptr<providers::git::Repository> gitRepo,
                                        utils::config::PathResolver pathResolver,
                                        std::shared_ptr<term::IOStreams> io) {
  return std::make_shared<AppOfApps>(std::move(helm), std::move(gitRepo), std::move(pathResolver), std::move(io));
}

term::IOStreams& AppOfApps::io() const { return *io_; }

std::expected<ChartInfo, Error> AppOfApps::GetStatus(const Context& ctx, const std::string& ns) {
  return helm_->GetChartStatus(ctx, std::string(providers::helm::AppOfAppsReleaseName), ns);
}

std::expected<bool, Error> AppOfApps::IsInstalled(const Context& ctx, const std::string& ns) {
  return helm_->IsChartInstalled(ctx, std::string(providers::helm::AppOfAppsReleaseName), ns);
}

// config is a copy, but record below refers to the object its pointer shares with the caller. What
// is written to record therefore outlasts this call, which is why the paths of one attempt go into
// prepared instead.
Error AppOfApps::Install(const Context& ctx, ChartInstallConfig config) {
  if (!config.AppOfApps) return chart_errors::NewValidationError("app-of-apps", "nil", "configuration is required");
  auto& record = *config.AppOfApps;
  if (record.GitHubRepo.empty()) {
    return chart_errors::NewValidationError("GitHubRepo", "empty",
                                            "GitHub repository URL is required for app-of-apps installation");
  }
  if (record.GitHubBranch.empty()) record.GitHubBranch = "main";
  term::Info(io(), Sprintf("Using branch '%s'...\n", record.GitHubBranch));

  // This attempt's own record: the clone's chart directory and the values
  // file in effect, leaving the configured ones for the next attempt.
  auto prepared = std::make_shared<models::AppOfAppsConfig>(record);
  // Set on the copy only. The default is not joined with the clone's directory, so it does not
  // name a file in the repository.
  if (prepared->ValuesFile.empty()) prepared->ValuesFile = "./helm-values.yaml";

  // TempDir stays empty in a dry run, and the code below uses that to tell whether there is a
  // directory to remove.
  providers::git::CloneResult clone;
  if (config.DryRun) {
    // Nothing to clone in a dry run: say what would run, and let helm's own
    // dry run follow.
    std::string placeholder = sys::JoinPath(sys::TempDir(), "tarnwick-chart-*");
    io().Print("Would run: " + providers::git::Repository::DescribeClone(record, placeholder) + "\n");
    clone.ChartPath = sys::JoinPath(placeholder, record.ChartPath);
  } else {
    auto cloned = gitRepo_->CloneChartRepository(ctx, record);
    if (!cloned) {
      // The specific errors are tested before the general case: a wrong branch gets an error
      // naming that branch, while anything unrecognised is marked recoverable with
      // CloneRetryAfter.
      if (platform::errors::As<shared::errors::BranchNotFoundError>(cloned.error())) {
        return shared::errors::NewBranchNotFoundError(record.GitHubBranch);
      }
      // A missing repository or refused credentials stay so: not retried.
      if (platform::errors::As<providers::git::RepositoryAccessError>(cloned.error())) {
        return chart_errors::NewChartError("clone", "Git repository", cloned.error())->WithCluster(config.ClusterName);
      }
      return chart_errors::NewRecoverableChartError("clone", "Git repository", cloned.error(), CloneRetryAfter)
          ->WithCluster(config.ClusterName);
    }
    clone = *cloned;
  }
  // Removes the clone on each return below and on an exception. It holds references, so clone must
  // be declared before it and TempDir must not change afterwards. In a dry run Cleanup is called
  // with an empty path.
  struct RemoveClone {
    providers::git::Repository& repo;
    const std::string& dir;
    ~RemoveClone() { repo.Cleanup(dir); }
  } removeClone{*gitRepo_, clone.TempDir};
  // A forced exit (a second Ctrl-C) skips unwinding; the hook removes the
  // clone then.
  std::optional<platform::sys::EmergencyHook> removeOnForcedExit;
  // Set only when a directory was made. The path is copied into the hook, so it does not depend on
  // this function's variables.
  if (!clone.TempDir.empty()) removeOnForcedExit.emplace([dir = clone.TempDir] { sys::RemoveAll(dir); });

  // The certificates made for this installation: in --cert-dir when given.
  utils::config::CertificateFiles certificates;
  // Otherwise both paths stay empty, and the manager then adds no certificate arguments.
  if (config.LocalCertificates) {
    certificates = record.CertDir.empty()
                       ? pathResolver_.GetCertificateFiles()
                       : utils::config::CertificateFiles{.CertFile = sys::JoinPath(record.CertDir, "localhost.pem"),
                                                         .KeyFile = sys::JoinPath(record.CertDir, "localhost-key.pem")};
  }
  // Replaces the path inside the repository with the one in the clone. Written to record, it would
  // make the next attempt look for this attempt's directory in a new clone.
  prepared->ChartPath = clone.ChartPath;

  if (config.Verbose) {
    term::Info(io(), Sprintf("   Chart path: %s\n", prepared->ChartPath));
    term::Info(io(), Sprintf("   Values file: %s\n", prepared->ValuesFile));
  }

  // Copying config copies only the pointer, so attempt is given prepared and the shared record
  // stays as configured.
  ChartInstallConfig attempt = config;
  attempt.AppOfApps = prepared;
  // Returns only after helm has ended, so the chart directory is still there while helm reads it.
  if (Error err = helm_->InstallAppOfAppsFromLocal(ctx, attempt, certificates.CertFile, certificates.KeyFile)) {
    return chart_errors::WrapAsChartError("installation", "app-of-apps", err)->WithCluster(config.ClusterName);
  }
  return {};
}

}  // namespace tarnwick::chart::services
