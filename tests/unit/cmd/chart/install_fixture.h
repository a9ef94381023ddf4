#pragma once
// What the chart install and bootstrap command tests share: a test factory
// working in a private directory (also HOME and TMPDIR) that holds the
// user's helm-values.yaml, with the chart tools installed, and the tool
// calls of one installation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "internal/chart/providers/argocd/applications.h"
#include "internal/chart/providers/argocd/reader.h"
#include "internal/chart/utils/config/settings.h"
#include "platform/sys/fs.h"
#include "support/scoped_env.h"
#include "support/test_factory.h"

namespace tarnwick::cmd::install_test {

namespace cli = platform::cli;
namespace sys = platform::sys;
using ::testing::HasSubstr;
using tarnwick::testing::FakeExecutor;
using tarnwick::testing::ScopedEnv;
using tarnwick::testing::ScopedTmpDir;
using tarnwick::testing::TestFactory;
using Argv = std::vector<std::string>;

inline const Argv kList = {"k3d", "cluster", "list", "--output", "json"};
inline const Argv kHelmVersion = {"helm", "version"};
inline const std::string kOSS(tarnwick::chart::utils::config::DefaultOSSRepositoryURL);

inline std::string clusterList(const std::vector<std::string>& names) {
  std::string json = "[";
  for (const auto& name : names) {
    if (json.size() > 1) json += ",";
    json += R"({"name":")" + name +
            R"(","serversCount":1,"serversRunning":1,"agentsCount":1,"agentsRunning":1,"nodes":[)"
            R"({"name":"k3d-)" + name + R"(-server-0","role":"server","created":"2026-01-02T03:04:05Z"}]})";
  }
  return json + "]";
}

inline size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A test factory working in a private directory (also HOME and TMPDIR)
// holding the user's helm-values.yaml, with the chart tools installed.
class InstallCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
    ASSERT_FALSE(sys::WriteFileAtomic("helm-values.yaml", kValues, 0644));
    t_.installed.insert({"git", "helm", "mkcert"});
  }
  void TearDown() override { ASSERT_EQ(::chdir(previous_.c_str()), 0); }

  // kubectl's current context is another one: the installation reads it and
  // switches; helm and kubectl then name the cluster's context on every call.
  void expectInstallation(const std::string& cluster) {
    const std::string context = "k3d-" + cluster;
    exec().Expect({"kubectl", "config", "current-context"}).Stdout("k3d-previous\n");
    exec().Expect({"kubectl", "config", "use-context", context});
    exec().Expect({"helm", "--kube-context", context, "repo", "add", "argo", "https://argoproj.github.io/argo-helm"});
    exec().Expect({"helm", "--kube-context", context, "repo", "update"});
    exec().Expect(argoUpgrade(context));
    exec().Expect({"git", "clone", "--depth", "1", "--single-branch", "--no-tags", "--branch", "main", "--", kOSS,
                   FakeExecutor::Glob(tmp_.path() + "/tarnwick-chart-*")})
        .Do([](const shared::executor::ExecuteOptions& options) {
          ASSERT_FALSE(sys::MakeDirs(options.Args.back() + "/manifests/app-of-apps", 0755));
        });
    exec().Expect({"helm", "--kube-context", context, "upgrade", "--install", "app-of-apps",
                   FakeExecutor::Glob(tmp_.path() + "/tarnwick-chart-*/manifests/app-of-apps"), "--namespace",
                   "argocd", "--wait", "--timeout", "60m", "-f", "helm-values-tmp.yaml"});
  }
  Argv argoUpgrade(const std::string& context = "k3d-dev") const {
    return {"helm",        "--kube-context", context, "upgrade", "--install", "argo-cd", "argo/argo-cd",
            "--version=8.2.7", "--namespace", "argocd", "--create-namespace", "--wait", "--timeout", "5m", "-f",
            FakeExecutor::Glob(tmp_.path() + "/argocd-values-*.yaml")};
  }
  void expectAllHealthy(const std::string& context = "k3d-dev") {
    Argv listing = {"kubectl", "--context", context};
    for (const auto& a : tarnwick::chart::providers::argocd::RecordListingArgs()) listing.push_back(a);
    exec().Expect(listing).Stdout(R"({"items":[{"metadata":{"name":"grafana"},"status":{"health":{"status":"Healthy"},"sync":{"status":"Synced"}}}]})");
    // The app-of-apps' plan, asked before the wait says done; none yet.
    Argv plan = {"kubectl", "--context", context};
    for (const auto& a : tarnwick::chart::providers::argocd::PlanArgs()) plan.push_back(a);
    exec().Expect(plan).Fails(1);
  }
  std::string values() const {
    std::string text;
    EXPECT_FALSE(sys::ReadFile(tmp_.path() + "/helm-values.yaml", text));
    return text;
  }
  // Nothing but the user's file, the certificate and log directories.
  void expectNothingLeft() {
    EXPECT_EQ(values(), kValues);
    for (const auto& entry : tmp_.Entries()) {
      EXPECT_TRUE(entry == "helm-values.yaml" || entry == ".config" || entry == "tarnwick-deployment-logs") << entry;
    }
  }
  // The executor the helpers script: the fixture's factory's, or the one
  // a case made for itself.
  FakeExecutor& exec() { return scripting_ ? *scripting_ : *t_.exec; }

  static constexpr const char* kValues = "deployment:\n  oss:\n    enabled: true\n";
  std::string previous_ = sys::WorkingDir();
  ScopedTmpDir tmp_{"chart-cmd-test-"};
  ScopedEnv home_{"HOME", tmp_.path()};
  TestFactory t_;
  FakeExecutor* scripting_ = nullptr;
};

}  // namespace tarnwick::cmd::install_test
