#include "internal/doctor/service.h"

#include <gtest/gtest.h>

#include <set>

#include "internal/shared/executor/executor.h"
#include "support/fake_executor.h"

namespace tarnwick::doctor {
namespace {

using tarnwick::testing::FakeExecutor;

const char* const kListing = "json";

// A cluster that claims the API port 6550 on the host.
const char* const kClusterClaiming6550 =
    R"([{"name": "dev", "serversCount": 1, "serversRunning": 1, "agentsCount": 0, "agentsRunning": 0,)"
    R"( "nodes": [{"name": "k3d-dev-server-0", "role": "server", "runtimeLabels": {"k3d.server.api.port": "6550"}}]}])";

class DoctorTest : public ::testing::Test {
 protected:
  DoctorTest() { exec_->AnyOrder(); }

  Doctor Make(std::set<std::string> installed, std::function<bool(int)> portAvailable = [](int) { return true; }) {
    return Doctor({.Executor = exec_,
                   .LookPath = [installed](const std::string& p) { return installed.contains(p) ? "/opt/bin/" + p : ""; },
                   .PortAvailable = std::move(portAvailable),
                   .OnPlatform = Platform::Linux});
  }

  void ExpectVersions(const std::set<std::string>& installed) {
    const std::map<std::string, std::string> outputs = {
        {"docker", "Docker version 27.3.1, build ce12230\n"},
        {"kubectl", "Client Version: v1.31.0\nKustomize Version: v5.4.2\n"},
        {"k3d", "k3d version v5.8.3\nk3s version v1.31.5-k3s1 (default)\n"},
        {"git", "git version 2.39.5\n"},
        {"helm", "v3.16.0+g0d05f09\n"},
        {"mkcert", "v1.4.4\n"},
        {"bash", "GNU bash, version 5.2.15(1)-release (x86_64-pc-linux-gnu)\n"},
        {"telepresence", "OSS Client : v2.20.0\n"},
        {"skaffold", "v2.13.0\n"},
        {"jq", "jq-1.6\n"},
    };
    for (const auto& spec : Tools()) {
      if (!installed.contains(spec.Name)) continue;
      std::vector<std::string> argv{spec.Name};
      argv.insert(argv.end(), spec.VersionArgs.begin(), spec.VersionArgs.end());
      exec_->Expect(argv).Stdout(outputs.at(spec.Name));
    }
  }

  std::shared_ptr<FakeExecutor> exec_ = std::make_shared<FakeExecutor>();
};

std::set<std::string> AllTools() {
  std::set<std::string> all;
  for (const auto& spec : Tools()) all.insert(spec.Name);
  return all;
}

TEST_F(DoctorTest, EverythingPresentIsReportedWithVersionsPortsContextsAndApplications) {
  ExpectVersions(AllTools());
  exec_->Expect({"docker", "info", "--format", "{{.ServerVersion}}"}).Stdout("27.3.1\n");
  exec_->Expect({"k3d", "cluster", "list", "--output", "json"}).Stdout(kClusterClaiming6550);
  exec_->Expect({"kubectl", "config", "get-contexts", "-o", "name"}).Stdout("k3d-dev\nprod\n");
  exec_->Expect({"kubectl", "config", "current-context"}).Stdout("k3d-dev\n");
  exec_->Expect({"kubectl", "--context", "k3d-dev", "get", "--raw", "/readyz"}).Stdout("ok");
  exec_->Expect({"kubectl", "--context", "k3d-dev", "-n", "argocd", "get", "applications.argoproj.io", "-o", kListing})
      .Stdout(R"({"items": [
        {"metadata": {"name": "web"}, "status": {"health": {"status": "Healthy"}, "sync": {"status": "Synced"}}},
        {"metadata": {"name": "api"}, "status": {"health": {"status": "Degraded"}, "sync": {"status": "OutOfSync"}}}]})");

  // Port 80 is taken by another program, 6550 by the existing cluster.
  auto report = Make(AllTools(), [](int port) { return port != 80; }).Examine(platform::context::Background());
  ASSERT_TRUE(report) << report.error().Message();

  ASSERT_EQ(report->Tools.size(), 10u);
  std::map<std::string, std::string> versions;
  for (const auto& tool : report->Tools) {
    EXPECT_EQ(tool.Path, "/opt/bin/" + tool.Name);
    EXPECT_EQ(tool.Error, "") << tool.Name;
    EXPECT_EQ(tool.InstallHint, "") << tool.Name;
    versions[tool.Name] = tool.Version;
  }
  EXPECT_EQ(versions, (std::map<std::string, std::string>{
                          {"docker", "27.3.1"}, {"kubectl", "v1.31.0"}, {"k3d", "v5.8.3"}, {"git", "2.39.5"},
                          {"helm", "v3.16.0+g0d05f09"}, {"mkcert", "v1.4.4"}, {"bash", "5.2.15"},
                          {"telepresence", "v2.20.0"}, {"skaffold", "v2.13.0"}, {"jq", "1.6"}}));
  EXPECT_TRUE(report->Docker.Reachable);
  EXPECT_EQ(report->Docker.ServerVersion, "27.3.1");

  ASSERT_EQ(report->Ports.size(), 3u);
  EXPECT_EQ(report->Ports[0].Purpose, "Kubernetes API");
  EXPECT_FALSE(report->Ports[0].PreferredFree);  // claimed by dev
  EXPECT_EQ(report->Ports[0].Chosen, 6551);
  EXPECT_FALSE(report->Ports[1].PreferredFree);  // another program listens
  EXPECT_EQ(report->Ports[1].Chosen, 8080);
  EXPECT_TRUE(report->Ports[2].PreferredFree);
  EXPECT_EQ(report->Ports[2].Chosen, 443);
  EXPECT_EQ(report->PortsNote, "");

  EXPECT_EQ(report->Kubeconfig.Contexts, (std::vector<std::string>{"k3d-dev", "prod"}));
  EXPECT_EQ(report->Kubeconfig.Current, "k3d-dev");
  ASSERT_TRUE(report->Cluster);
  EXPECT_TRUE(report->Cluster->APIReachable);
  EXPECT_EQ(report->Cluster->ArgoCDInstalled, true);
  ASSERT_EQ(report->Cluster->Applications.size(), 2u);
  EXPECT_TRUE(report->Cluster->Applications[0].Ready());
  EXPECT_FALSE(report->Cluster->Applications[1].Ready());

  // An unhealthy application is news, not a missing requirement.
  EXPECT_TRUE(Problems(*report).empty());
  // Every probe only asks: marked read-only, so it runs under the query limit
  // (and for real in a dry run).
  for (const auto& options : exec_->Options()) {
    EXPECT_TRUE(options.ReadOnly || shared::executor::IsReadOnlyCall(options.Command, options.Args)) << options.Command;
  }
}

TEST_F(DoctorTest, MissingToolsAndAStoppedDaemonAreProblemsWithInstructions) {
  ExpectVersions({"docker", "kubectl"});
  exec_->Expect({"docker", "info", "--format", "{{.ServerVersion}}"})
      .Fails(1, "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?\n");
  exec_->Expect({"kubectl", "config", "get-contexts", "-o", "name"}).Stdout("");
  exec_->Expect({"kubectl", "config", "current-context"}).Fails(1, "error: current-context is not set\n");

  auto report = Make({"docker", "kubectl"}).Examine(platform::context::Background());
  ASSERT_TRUE(report) << report.error().Message();

  // No k3d: nothing asked of it, and the port answer says what it lacks.
  EXPECT_EQ(report->PortsNote, "k3d is missing: ports claimed by existing clusters are not counted");
  EXPECT_FALSE(report->Docker.Reachable);
  EXPECT_EQ(report->Docker.Error,
            "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?");
  EXPECT_FALSE(report->Docker.StartHint.empty());
  EXPECT_TRUE(report->Kubeconfig.Contexts.empty());
  EXPECT_EQ(report->Kubeconfig.Current, "");
  EXPECT_EQ(report->Kubeconfig.Error, "");  // no current context is not a fault
  EXPECT_FALSE(report->Cluster);

  std::vector<std::string> items;
  for (const auto& p : Problems(*report)) items.push_back(p.Item + " " + p.Reason.substr(0, 15));
  EXPECT_EQ(items, (std::vector<std::string>{"k3d not found", "git not found", "helm not found", "mkcert not found",
                                             "bash not found", "telepresence not found", "skaffold not found",
                                             "jq not found", "docker daemon does not answer"}));
  for (const auto& tool : report->Tools) {
    if (tool.Found()) continue;
    EXPECT_EQ(tool.InstallHint, InstallHint(tool.Name, Platform::Linux));
    EXPECT_FALSE(tool.InstallHint.empty()) << tool.Name;
  }
}

TEST_F(DoctorTest, AFailingVersionQueryMakesTheToolBroken) {
  // helm is found, but it does not run.
  for (const auto& spec : Tools()) {
    std::vector<std::string> argv{spec.Name};
    argv.insert(argv.end(), spec.VersionArgs.begin(), spec.VersionArgs.end());
    auto& e = exec_->Expect(argv).Stdout("v1.0.0\n");
    if (spec.Name == "helm") e.Fails(126, "helm: cannot execute binary file\n");
  }
  exec_->Expect({"docker", "info", "--format", "{{.ServerVersion}}"}).Stdout("27.3.1\n");
  exec_->Expect({"k3d", "cluster", "list", "--output", "json"}).Stdout("[]");
  exec_->Expect({"kubectl", "config", "get-contexts", "-o", "name"}).Stdout("k3d-dev\n");
  exec_->Expect({"kubectl", "config", "current-context"}).Stdout("k3d-dev\n");
  // The API does not answer: Argo CD is not asked.
  exec_->Expect({"kubectl", "--context", "k3d-dev", "get", "--raw", "/readyz"})
      .Fails(1, "The connection to the server 127.0.0.1:6550 was refused - did you specify the right host or port?\n");

  auto report = Make(AllTools()).Examine(platform::context::Background());
  ASSERT_TRUE(report);
  const auto problems = Problems(*report);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].Item, "helm");
  EXPECT_EQ(problems[0].Reason, "does not work: helm: cannot execute binary file");
  ASSERT_TRUE(report->Cluster);
  EXPECT_FALSE(report->Cluster->APIReachable);
  EXPECT_FALSE(report->Cluster->ArgoCDInstalled.has_value());
  EXPECT_EQ(report->Cluster->APIError,
            "The connection to the server 127.0.0.1:6550 was refused - did you specify the right host or port?");
}

// Tools that flood their answers are repeated no further than a line each
// (and the kubeconfig's contexts no further than a short list).
TEST_F(DoctorTest, FloodedAnswersAreBounded) {
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += "flood line " + std::string(90, 'x') + "\n";
  for (const auto& spec : Tools()) {
    std::vector<std::string> argv{spec.Name};
    argv.insert(argv.end(), spec.VersionArgs.begin(), spec.VersionArgs.end());
    exec_->Expect(argv).Stdout(spec.Name == "docker" ? flood : "v1.0.0\n");
  }
  exec_->Expect({"docker", "info", "--format", "{{.ServerVersion}}"}).Stdout(flood);
  exec_->Expect({"k3d", "cluster", "list", "--output", "json"}).Stdout("[]");
  exec_->Expect({"kubectl", "config", "get-contexts", "-o", "name"}).Stdout(flood);
  exec_->Expect({"kubectl", "config", "current-context"}).Stdout(flood);
  exec_->Expect({"kubectl", "--context", FakeExecutor::Glob("flood line *"), "get", "--raw", "/readyz"})
      .Fails(1, "refused\n");

  auto report = Make(AllTools()).Examine(platform::context::Background());
  ASSERT_TRUE(report);
  const std::string text = RenderText(*report, false);
  EXPECT_LT(text.size(), 8000u) << "the report does not grow with the tools' output";
  EXPECT_LT(RenderJSON(*report).size(), 12000u);
  EXPECT_EQ(report->Kubeconfig.Contexts.size(), kMaxContextsShown);
  EXPECT_EQ(report->Kubeconfig.ContextsOmitted, 20000u - kMaxContextsShown);
  EXPECT_NE(text.find(" and 19980 more\n"), std::string::npos) << text;
  EXPECT_LE(report->Docker.ServerVersion.size(), kMaxShownColumns + 3);  // the cut's ellipsis
}

TEST_F(DoctorTest, ArgoCDWithoutItsResourceTypeIsNotInstalled) {
  ExpectVersions({"kubectl"});
  exec_->Expect({"kubectl", "config", "get-contexts", "-o", "name"}).Stdout("prod\n");
  exec_->Expect({"kubectl", "config", "current-context"}).Stdout("prod\n");
  exec_->Expect({"kubectl", "--context", "prod", "get", "--raw", "/readyz"}).Stdout("ok");
  exec_->Expect({"kubectl", "--context", "prod", "-n", "argocd", "get", "applications.argoproj.io", "-o", kListing})
      .Fails(1, "error: the server doesn't have a resource type \"applications\"\n");
  auto report = Make({"kubectl"}).Examine(platform::context::Background());
  ASSERT_TRUE(report);
  ASSERT_TRUE(report->Cluster);
  EXPECT_EQ(report->Cluster->ArgoCDInstalled, false);
  EXPECT_EQ(report->Cluster->ArgoCDError, "");
}

TEST_F(DoctorTest, AnInterruptedExaminationIsTheInterruptNotAReport) {
  auto exec = std::make_shared<FakeExecutor>(true);
  auto [ctx, cancel] = platform::context::WithCancel(platform::context::Background());
  cancel();
  Doctor doctor({.Executor = exec,
                 .LookPath = [](const std::string& p) { return "/opt/bin/" + p; },
                 .PortAvailable = [](int) { return true; },
                 .OnPlatform = Platform::Linux});
  auto report = doctor.Examine(ctx);
  ASSERT_FALSE(report);
  EXPECT_TRUE(platform::errors::Is(report.error(), platform::context::Canceled()));
}

TEST(ExtractVersion, FindsTheVersionWordInEachToolsOwnWording) {
  const std::pair<const char*, const char*> cases[] = {
      {"Client Version: v1.31.0\nKustomize Version: v5.4.2", "v1.31.0"},
      {"Docker version 27.3.1, build ce12230", "27.3.1"},
      {"jq-1.7.1", "1.7.1"},
      {"GNU bash, version 5.2.15(1)-release", "5.2.15"},
      {"v3.16.0+g0d05f09", "v3.16.0+g0d05f09"},
      {"k3d version v5.8.3-rc.1\nk3s version v1.31.5-k3s1", "v5.8.3-rc.1"},
      {"some build without numbers\nsecond", "some build without numbers"},
      {"", ""},
      {"  \n", ""},
  };
  for (const auto& [output, want] : cases) EXPECT_EQ(ExtractVersion(output), want) << output;
  // Pages of output without a version word are no version answer.
  std::string flood;
  while (flood.size() <= kMaxProbeText) flood += "docker flood line 000001\n";
  EXPECT_EQ(ExtractVersion(flood), "");
  EXPECT_EQ(ShortAnswer(flood), "");
}

TEST(InstallHint, EveryToolHasOneForEachPlatformWithoutItsNameInFront) {
  for (const auto& spec : Tools()) {
    for (Platform p : {Platform::Linux, Platform::MacOS}) {
      const std::string hint = InstallHint(spec.Name, p);
      EXPECT_FALSE(hint.empty()) << spec.Name;
      EXPECT_FALSE(hint.starts_with(spec.Name + ":")) << hint;
      EXPECT_EQ(hint.find("curl"), std::string::npos) << "never a downloaded installer: " << hint;
    }
  }
  EXPECT_NE(InstallHint("jq", Platform::Linux).find("apt-get install jq"), std::string::npos);
  EXPECT_NE(InstallHint("mkcert", Platform::MacOS).find("brew install mkcert"), std::string::npos);
}

}  // namespace
}  // namespace tarnwick::doctor
