#include "internal/chart/providers/helm/manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <stdexcept>

#include "internal/chart/utils/errors/chart_errors.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/text/strings.h"
#include "support/fake_executor.h"
#include "support/scoped_env.h"

namespace tarnwick::chart::providers::helm {
namespace {

using ::testing::HasSubstr;
using platform::context::Background;
using tarnwick::testing::FakeExecutor;
using tarnwick::testing::ScopedTmpDir;
using Argv = std::vector<std::string>;

const Argv kRepoAdd = {"helm", "repo", "add", "argo", "https://argoproj.github.io/argo-helm"};
const Argv kRepoUpdate = {"helm", "repo", "update"};

Argv Upgrade(const std::string& tmp, bool dryRun = false) {
  Argv argv = {"helm",      "upgrade", "--install", "argo-cd", "argo/argo-cd", "--version=8.2.7", "--namespace",
               "argocd",    "--create-namespace", "--wait", "--timeout", "5m", "-f",
               FakeExecutor::Glob(tmp + "/argocd-values-*.yaml")};
  if (dryRun) argv.push_back("--dry-run");
  return argv;
}

utils::types::ChartInstallConfig Config(bool silent = true) {
  utils::types::ChartInstallConfig config;
  config.ClusterName = "dev";
  config.Silent = silent;
  return config;
}

class HelmManagerTest : public ::testing::Test {
 protected:
  ScopedTmpDir tmp_{"helm-manager-test-"};
  std::shared_ptr<FakeExecutor> exec_ = std::make_shared<FakeExecutor>();
  std::shared_ptr<platform::term::IOStreams> io_ = platform::term::IOStreams::ForTest();
  HelmManager helm_{exec_, io_};
};

TEST_F(HelmManagerTest, ArgoCDIsInstalledFromATemporaryValuesFileThatIsGoneAfterwards) {
  std::string seenPath;
  std::string seenContent;
  exec_->Expect(kRepoAdd);
  exec_->Expect(kRepoUpdate);
  exec_->Expect(Upgrade(tmp_.path())).Do([&](const shared::executor::ExecuteOptions& options) {
    seenPath = options.Args.at(12);
    ASSERT_FALSE(platform::sys::ReadFile(seenPath, seenContent));
  });

  EXPECT_FALSE(helm_.InstallArgoCDWithProgress(Background(), Config()));
  EXPECT_EQ(seenContent, ArgoCDValues());
  EXPECT_TRUE(tmp_.Entries().empty());
  EXPECT_EQ(io_->OutText(), "INFO: Installing ArgoCD...\n");
}

TEST_F(HelmManagerTest, ArgoCDValuesCarryTheInstanceNameHealthCheckAndExecTimeout) {
  std::string_view text = ArgoCDValues();
  EXPECT_TRUE(text.starts_with("# global:\n#   imagePullSecrets:\n#     - name: docker-pat-secret\n\n"));
  EXPECT_TRUE(text.ends_with("\"180s\"\n"));
  YAML::Node values = YAML::Load(std::string(text));
  EXPECT_EQ(values["fullnameOverride"].as<std::string>(), "argocd");
  EXPECT_FALSE(values["global"]);  // the pull secret is only a comment
  EXPECT_EQ(values["repoServer"]["env"][0]["name"].as<std::string>(), "ARGOCD_EXEC_TIMEOUT");
  EXPECT_EQ(values["repoServer"]["env"][0]["value"].Tag(), "!");  // quoted: a string, not a number
  EXPECT_EQ(values["configs"]["cm"]["resource.customizations.health.argoproj.io_Application"].as<std::string>(),
            "hs = {}\n"
            "hs.status = \"Progressing\"\n"
            "hs.message = \"\"\n"
            "if obj.status ~= nil then\n"
            "  if obj.status.health ~= nil then\n"
            "    hs.status = obj.status.health.status\n"
            "    if obj.status.health.message ~= nil then\n"
            "      hs.message = obj.status.health.message\n"
            "    end\n"
            "  end\n"
            "end\n"
            "return hs\n");
}

// Helm's words stay beside the message, in the executor's error, so a
// reporter shows them once; the message names the failed step.
TEST_F(HelmManagerTest, FailedUpgradeKeepsHelmsStandardErrorBesideAndLeavesNoValuesFile) {
  const std::string helmSaid = "Error: UPGRADE FAILED: timed out waiting for the condition";
  exec_->Expect(kRepoAdd);
  exec_->Expect(kRepoUpdate);
  auto& upgrade = exec_->Expect(Upgrade(tmp_.path()));
  upgrade.result.ExitCode = 1;
  upgrade.error = platform::errors::Make<shared::executor::ToolFailure>(
      "helm upgrade --install argo-cd", 1, platform::errors::New("exit status 1"), helmSaid);
  Error err = helm_.InstallArgoCDWithProgress(Background(), Config());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(),
            "failed to install ArgoCD: command failed: helm upgrade --install argo-cd (exit code: 1): exit status 1");
  const auto* failure = platform::errors::As<shared::executor::ToolFailure>(err);
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->Stderr, helmSaid);
  EXPECT_TRUE(tmp_.Entries().empty());
  exec_->Verify();
}

TEST_F(HelmManagerTest, RepositoryAddAlreadyExistsIsToleratedOnlyWithProgress) {
  const std::string exists = "Error: repository name (argo) already exists, please specify a different name";
  exec_->Expect(kRepoAdd).Fails(1, exists);
  exec_->Expect(kRepoUpdate);
  exec_->Expect(Upgrade(tmp_.path()));
  EXPECT_FALSE(helm_.InstallArgoCDWithProgress(Background(), Config()));
  exec_->Verify();

  exec_->Expect(kRepoAdd).Fails(1, exists);
  Error err = helm_.InstallArgoCD(Background(), Config());
  EXPECT_THAT(err.Message(), HasSubstr("failed to add ArgoCD repository: command failed: helm repo add argo"));

  exec_->Expect(kRepoAdd).Fails(1, "Error: looks like \"https://argoproj.github.io/argo-helm\" is not a valid chart repository");
  err = helm_.InstallArgoCDWithProgress(Background(), Config());
  EXPECT_THAT(err.Message(), HasSubstr("failed to add ArgoCD repository: "));

  exec_->Expect(kRepoAdd);
  exec_->Expect(kRepoUpdate).Fails(1);
  err = helm_.InstallArgoCDWithProgress(Background(), Config());
  EXPECT_THAT(err.Message(), HasSubstr("failed to update Helm repositories: command failed: helm repo update"));
  EXPECT_TRUE(tmp_.Entries().empty());
}

TEST_F(HelmManagerTest, DryRunAppendsDryRunAndVerboseNarratesTheUpgrade) {
  auto config = Config(false);
  config.DryRun = true;
  config.Verbose = true;
  exec_->Expect(kRepoAdd);
  exec_->Expect(kRepoUpdate);
  std::string path;
  exec_->Expect(Upgrade(tmp_.path(), true)).Do([&](const auto& options) { path = options.Args.at(12); });
  EXPECT_FALSE(helm_.InstallArgoCDWithProgress(Background(), config));
  EXPECT_EQ(io_->OutText(),
            "Installing ArgoCD...\n"
            "INFO:    Version: 8.2.7\n"
            "INFO:    Namespace: argocd\n"
            "INFO:    Values file: " + path + "\n"
            "INFO: 🔍 Running in dry-run mode...\n"
            "DEBUG: Executing: helm upgrade --install argo-cd argo/argo-cd --version=8.2.7 --namespace argocd "
            "--create-namespace --wait --timeout 5m -f " + path + " --dry-run\n");
}

TEST_F(HelmManagerTest, AnInterruptReturnsTheContextsOwnErrorAndADeadlineNamesTheTimeBudget) {
  auto [ctx, cancel] = platform::context::WithCancel(Background());
  exec_->Expect(kRepoAdd);
  exec_->Expect(kRepoUpdate);
  exec_->Expect(Upgrade(tmp_.path())).Fails(-1).Do([&, c = cancel](const auto&) { c(); });
  Error err = helm_.InstallArgoCDWithProgress(ctx, Config());
  EXPECT_TRUE(err.SameAs(platform::context::Canceled())) << err.Message();
  EXPECT_TRUE(tmp_.Entries().empty());

  auto [expired, release] = platform::context::WithTimeout(Background(), std::chrono::nanoseconds(1));
  while (!expired.Done()) {
  }
  exec_->Expect(kRepoAdd);
  exec_->Expect(kRepoUpdate);
  exec_->Expect(Upgrade(tmp_.path())).Fails(-1, "Error: context deadline exceeded");
  err = helm_.InstallArgoCDWithProgress(expired, Config());
  EXPECT_EQ(err.Message(),
            "failed to install ArgoCD: the installation's time budget (--wait-timeout) ran out while Helm was "
            "installing release argo-cd in namespace argocd; give the installation more time with a larger "
            "--wait-timeout (for example --wait-timeout 2h), or check what the cluster is waiting for: "
            "kubectl get pods -n argocd");
  EXPECT_TRUE(platform::errors::Is(err, platform::context::DeadlineExceeded()));
  ASSERT_NE(platform::errors::As<TimeBudgetError>(err), nullptr);
  EXPECT_TRUE(tmp_.Entries().empty());

  // The same when the budget runs out before the upgrade.
  exec_->Expect(kRepoAdd);
  exec_->Expect(kRepoUpdate).Fails(-1);
  EXPECT_THAT(helm_.InstallArgoCDWithProgress(expired, Config()).Message(),
              ::testing::StartsWith("failed to update Helm repositories: the installation's time budget "
                                    "(--wait-timeout) ran out while Helm was updating its chart repositories;"));
  release();
}

TEST_F(HelmManagerTest, AnExceptionDuringTheUpgradeStillRemovesTheValuesFile) {
  exec_->Expect(kRepoAdd);
  exec_->Expect(kRepoUpdate);
  exec_->Expect(Upgrade(tmp_.path())).Do([](const auto&) { throw std::runtime_error("boom"); });
  EXPECT_THROW(helm_.InstallArgoCD(Background(), Config()), std::runtime_error);
  EXPECT_TRUE(tmp_.Entries().empty());
}

TEST_F(HelmManagerTest, ChartIsInstalledOnlyWhenALineEqualsTheRelease) {
  struct Case {
    std::string release;
    std::string out;
    bool want;
  };
  for (const auto& c : std::vector<Case>{
           {"argo-cd", "argo-cd\n", true},
           {"argo-cd", "  argo-cd  \nother\n", true},
           {"argo", "argo-cd\n", false},
           {"argo-cd", "", false},
           {"", "", true},  // an empty name matches the empty line of an empty listing
           {"", "argo-cd\n", false},
       }) {
    Argv argv = {"helm", "list", "-q", "-n", "argocd"};
    if (!c.release.empty()) argv.insert(argv.end(), {"-f", c.release});
    exec_->Expect(argv).Stdout(c.out);
    auto installed = helm_.IsChartInstalled(Background(), c.release, "argocd");
    ASSERT_TRUE(installed.has_value());
    EXPECT_EQ(*installed, c.want) << "release '" << c.release << "' in '" << c.out << "'";
  }
  exec_->Expect({"helm", "list", "-q", "-n", "argocd", "-f", "argo-cd"}).Fails(1);
  auto failed = helm_.IsChartInstalled(Background(), "argo-cd", "argocd");
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().Message(), HasSubstr("exit status 1"));
}

TEST_F(HelmManagerTest, HelmPresenceAndReleaseStatus) {
  exec_->Expect({"helm", "version", "--short"});
  EXPECT_FALSE(helm_.IsHelmInstalled(Background()));
  exec_->Expect({"helm", "version", "--short"}).Missing();
  EXPECT_TRUE(helm_.IsHelmInstalled(Background()).SameAs(utils::errors::ErrHelmNotAvailable));

  exec_->Expect({"helm", "status", "argo-cd", "-n", "argocd", "--output", "json"}).Stdout("{\"info\":{}}");
  auto status = helm_.GetChartStatus(Background(), "argo-cd", "argocd");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(status->Name, "argo-cd");
  EXPECT_EQ(status->Namespace, "argocd");
  EXPECT_EQ(status->Status, "deployed");
  EXPECT_EQ(status->Version, "1.0.0");
  EXPECT_EQ(status->AppVersion, "");

  exec_->Expect({"helm", "status", "gone", "-n", "argocd", "--output", "json"}).Fails(1, "Error: release: not found");
  auto missing = helm_.GetChartStatus(Background(), "gone", "argocd");
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().Message().starts_with("failed to get chart status: command failed: helm status gone"));
}

class AppOfAppsHelmTest : public HelmManagerTest {
 protected:
  void SetUp() override {
    record_->ChartPath = tmp_.path() + "/clone/manifests/app-of-apps";
    record_->ValuesFile = "helm-values-tmp.yaml";
    config_.AppOfApps = record_;
    cert_ = tmp_.path() + "/localhost.pem";
    key_ = tmp_.path() + "/localhost-key.pem";
  }
  Argv Upgrade(bool withCerts, bool dryRun = false) const {
    Argv argv = {"helm",   "upgrade", "--install", "app-of-apps", record_->ChartPath, "--namespace", "argocd",
                 "--wait", "--timeout", "60m",     "-f",          "helm-values-tmp.yaml"};
    if (withCerts) {
      argv.insert(argv.end(), {"--set-file", "deployment.oss.ingress.localhost.tls.cert=" + cert_, "--set-file",
                               "deployment.oss.ingress.localhost.tls.key=" + key_});
    }
    if (dryRun) argv.push_back("--dry-run");
    return argv;
  }

  std::shared_ptr<models::AppOfAppsConfig> record_ = models::NewAppOfAppsConfig();
  utils::types::ChartInstallConfig config_ = Config();
  std::string cert_;
  std::string key_;
};

TEST_F(AppOfAppsHelmTest, CertificatePairIsPassedOnlyWhenBothFilesExist) {
  exec_->Expect(Upgrade(false));
  EXPECT_FALSE(helm_.InstallAppOfAppsFromLocal(Background(), config_, cert_, key_));

  ASSERT_FALSE(platform::sys::WriteFileAtomic(cert_, "cert", 0644));
  exec_->Expect(Upgrade(false));
  EXPECT_FALSE(helm_.InstallAppOfAppsFromLocal(Background(), config_, cert_, key_));

  ASSERT_FALSE(platform::sys::WriteFileAtomic(key_, "key", 0600));
  exec_->Expect(Upgrade(true));
  EXPECT_FALSE(helm_.InstallAppOfAppsFromLocal(Background(), config_, cert_, key_));

  exec_->Expect(Upgrade(false));
  EXPECT_FALSE(helm_.InstallAppOfAppsFromLocal(Background(), config_, "", key_));

  config_.DryRun = true;
  exec_->Expect(Upgrade(true, true));
  EXPECT_FALSE(helm_.InstallAppOfAppsFromLocal(Background(), config_, cert_, key_));
}

TEST_F(AppOfAppsHelmTest, AReleaseStuckPendingIsNamedWithItsRecoveryOrRecoveredUnderForce) {
  const std::string pending = "Error: UPGRADE FAILED: another operation (install/upgrade/rollback) is in progress";
  const Argv status = {"helm", "status", "app-of-apps", "-n", "argocd", "--output", "json"};
  struct Case {
    std::string name;
    std::string statusJson;
    bool force;
    Argv recovery;  // the command said or run
  };
  const Argv rollback = {"helm", "rollback", "app-of-apps", "-n", "argocd"};
  const Argv uninstall = {"helm", "uninstall", "app-of-apps", "-n", "argocd"};
  for (const auto& c : std::vector<Case>{
           {"interrupted upgrade", R"({"info":{"status":"pending-upgrade"},"version":4})", false, rollback},
           {"interrupted first install", R"({"info":{"status":"pending-install"},"version":1})", false, uninstall},
           {"interrupted upgrade, --force", R"({"info":{"status":"pending-upgrade"},"version":4})", true, rollback},
           {"interrupted first install, --force", R"({"info":{"status":"pending-install"},"version":1})", true,
            uninstall},
       }) {
    SCOPED_TRACE(c.name);
    auto io = platform::term::IOStreams::ForTest();
    HelmManager helm(exec_, io);
    config_.Force = c.force;
    exec_->Expect(Upgrade(false)).Fails(1, pending);
    exec_->Expect(status).Stdout(c.statusJson);
    const std::string said = platform::text::Join(c.recovery, " ");
    if (c.force) {
      exec_->Expect(c.recovery);
      exec_->Expect(Upgrade(false));
    }
    Error err = helm.InstallAppOfAppsFromLocal(Background(), config_, cert_, key_);
    exec_->Verify();
    if (c.force) {
      EXPECT_FALSE(err) << err.Message();
      EXPECT_THAT(io->OutText(), HasSubstr("WARNING: Helm release app-of-apps in namespace argocd is stuck in a "
                                           "pending state"));
      EXPECT_THAT(io->OutText(), HasSubstr("recovering it because of --force: " + said));
      continue;
    }
    ASSERT_TRUE(err);
    const auto* stuck = platform::errors::As<ReleasePendingError>(err);
    ASSERT_NE(stuck, nullptr);
    EXPECT_EQ(stuck->Recovery, said);
    EXPECT_THAT(err.Message(), HasSubstr("Helm release app-of-apps in namespace argocd is stuck in a pending state"));
    EXPECT_THAT(err.Message(), HasSubstr("recover it with: " + said + " (or run the installation again with "
                                         "--force"));
  }
}

// A cluster Helm cannot reach is said with what to check, for the kube
// context it was told to use (a local k3d cluster by its name, a remote one
// by what reaching it takes), and the failure keeps helm's own words.
TEST_F(AppOfAppsHelmTest, AnUnreachableClusterSaysWhatToCheck) {
  const std::string unreachable =
      "Error: Kubernetes cluster unreachable: Get \"https://0.0.0.0:6550/version\": dial tcp 0.0.0.0:6550: connect: "
      "connection refused";
  struct Case {
    std::string context;
    std::string hint;  // a part of the message
    std::string ends;
  };
  for (const auto& c : std::vector<Case>{
           {"k3d-dev", "a stopped cluster starts again with tarnwick cluster start dev)",
            "its API server answers: kubectl --context k3d-dev cluster-info"},
           {"", "a stopped cluster starts again with tarnwick cluster start NAME)",
            "its API server answers: kubectl cluster-info"},
           {"gke_team_shared", "(kube context gke_team_shared): check that its API server answers (kubectl --context "
                               "gke_team_shared cluster-info), that your credentials for it are valid",
            "(a VPN or proxy it needs)"},
       }) {
    SCOPED_TRACE(c.context);
    auto io = platform::term::IOStreams::ForTest();
    HelmManager helm(exec_, io, c.context);
    exec_->Expect(Upgrade(false)).Fails(1, unreachable);
    Error err = helm.InstallAppOfAppsFromLocal(Background(), config_, cert_, key_);
    exec_->Verify();
    ASSERT_TRUE(err);
    ASSERT_NE(platform::errors::As<ClusterUnreachableError>(err), nullptr);
    EXPECT_THAT(err.Message(), HasSubstr("Helm could not reach the cluster"));
    EXPECT_THAT(err.Message(), HasSubstr(c.hint));
    EXPECT_THAT(err.Message(), ::testing::EndsWith(c.ends));
    if (!c.context.starts_with("k3d-") && !c.context.empty()) {
      EXPECT_THAT(err.Message(), ::testing::Not(HasSubstr("k3d")));
    }
    const auto* tool = platform::errors::As<shared::executor::ToolFailure>(err);
    ASSERT_NE(tool, nullptr);
    EXPECT_THAT(tool->Stderr, HasSubstr("connection refused"));
  }
}

TEST_F(AppOfAppsHelmTest, FailuresNameWhatWentWrong) {
  exec_->Expect(Upgrade(false)).Fails(1, "Error: INSTALLATION FAILED: chart requires kubeVersion");
  Error err = helm_.InstallAppOfAppsFromLocal(Background(), config_, cert_, key_);
  EXPECT_TRUE(err.Message().starts_with("failed to install app-of-apps: command failed: helm upgrade --install"));
  EXPECT_TRUE(err.Message().ends_with("(exit code: 1): exit status 1")) << err.Message();

  auto [ctx, cancel] = platform::context::WithCancel(Background());
  exec_->Expect(Upgrade(false)).Fails(-1).Do([c = cancel](const auto&) { c(); });
  EXPECT_TRUE(helm_.InstallAppOfAppsFromLocal(ctx, config_, cert_, key_).SameAs(platform::context::Canceled()));

  auto [expired, release] = platform::context::WithTimeout(Background(), std::chrono::nanoseconds(1));
  while (!expired.Done()) {
  }
  exec_->Expect(Upgrade(false)).Fails(-1);
  EXPECT_THAT(helm_.InstallAppOfAppsFromLocal(expired, config_, cert_, key_).Message(),
              ::testing::StartsWith("failed to install app-of-apps: the installation's time budget (--wait-timeout) "
                                    "ran out while Helm was installing release app-of-apps in namespace argocd;"));
  release();

  record_->ChartPath.clear();
  EXPECT_EQ(helm_.InstallAppOfAppsFromLocal(Background(), config_, cert_, key_).Message(),
            "chart path is required for app-of-apps installation");
  config_.AppOfApps.reset();
  EXPECT_EQ(helm_.InstallAppOfAppsFromLocal(Background(), config_, cert_, key_).Message(),
            "app-of-apps configuration is required");
}

}  // namespace
}  // namespace tarnwick::chart::providers::helm
