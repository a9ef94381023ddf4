/*
 * Turns the command's choices into an installation record, with the Helm values file able to
 * supply the branch. The build step first settles the certificate directory, then fills an
 * app-of-apps record if a repository was given, and passes both on to the service, which assembles
 * the final record. The values file is read afresh on each such build, and nothing is stored in
 * the builder.
 */
#include "internal/chart/utils/config/builder.h"

#include "internal/chart/utils/config/models.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/term/style.h"
#include "platform/yaml/codec.h"

namespace tarnwick::chart::utils::config {

std::string getBranchForDeploymentMode(const std::string& helmValuesPath, std::string_view deploymentMode) {
  std::string path = helmValuesPath.empty() ? "./helm-values.yaml" : helmValuesPath;
  std::string text;
  // A missing file, like broken YAML below, ends as "", which the builder takes as "no branch
  // named" and keeps the given one.
  if (platform::sys::ReadFile(path, text)) return "";
  auto values = platform::yaml::ParseMapping(text);
  if (!values) return "";
  HelmValues view = ReadHelmValues(*values);
  // "saas" reads the OSS branch, in step with GetRepositoryURL, which also gives that mode the OSS
  // repository.
  return deploymentMode == "saas-shared" ? view.SaaSBranch : view.OSSBranch;
}

Builder::Builder(Service service, std::shared_ptr<ui::OperationsUI> operationsUI,
                 std::shared_ptr<platform::term::IOStreams> io)
    : service_(std::move(service)), operationsUI_(std::move(operationsUI)), io_(std::move(io)) {}

std::expected<types::ChartInstallConfig, platform::errors::Error> Builder::BuildInstallConfigWithCustomHelmPath(
    bool force, bool dryRun, bool verbose, bool nonInteractive, const std::string& clusterName,
    const std::string& githubRepo, const std::string& githubBranch, const std::string& certDir,
    const std::string& helmValuesPath, const std::string& deploymentMode, bool branchExplicit) const {
  using platform::errors::Sprintf;
  // Runs even without a repository and in a dry run, so the lookup may create the directory in
  // those cases too.
  std::string resolvedCertDir = certDir.empty() ? service_.GetPathResolver().GetCertificateDirectory() : certDir;

  std::shared_ptr<models::AppOfAppsConfig> appOfApps;
  if (!githubRepo.empty()) {
    appOfApps = models::NewAppOfAppsConfig();
    appOfApps->GitHubRepo = githubRepo;
    appOfApps->GitHubBranch = githubBranch;  // an empty branch must not fall back to "main" here
    appOfApps->CertDir = resolvedCertDir;
    if (!helmValuesPath.empty()) appOfApps->ValuesFile = helmValuesPath;

    // With githubBranch "main" and "develop" in the file, the result is "develop"; with
    // branchExplicit the file is not read and "main" stays.
    std::string branch = branchExplicit ? std::string() : getBranchForDeploymentMode(helmValuesPath, deploymentMode);
    if (branchExplicit) {
      if (verbose) platform::term::Info(*io_, Sprintf("📥 Using branch '%s' from --github-branch\n", githubBranch));
    } else if (!branch.empty()) {
      appOfApps->GitHubBranch = branch;
      if (verbose) platform::term::Info(*io_, Sprintf("📥 Using branch '%s' from Helm values\n", branch));
    } else if (verbose) {
      platform::term::Info(*io_, Sprintf("📥 Using default branch '%s'\n", appOfApps->GitHubBranch));
    }
  }

  types::ChartInstallConfig config = service_.BuildInstallConfig(force, dryRun, verbose, clusterName, appOfApps);
  // The service sets both switches to false, so they have to be set after its call.
  config.Silent = nonInteractive;
  config.NonInteractive = nonInteractive;
  return config;
}


}  // namespace tarnwick::chart::utils::config
