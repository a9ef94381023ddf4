/*
 * Runs the status command through a TestFactory whose executor answers the k3d, kubectl and helm
 * commands with canned JSON, then checks the exit status and both output streams. Cluster makes
 * the k3d listing, App one application record and Apps a list of them; ExpectPlatform registers
 * the full set of replies for a running cluster. Cases that stop early or fail register their own
 * replies instead. Each run gets its own factory, so no reply or captured text carries over to the
 * next.
 */
#include "cmd/status/status.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/test_factory.h"

namespace tarnwick::cmd::status {
namespace {

using ::testing::HasSubstr;
using tarnwick::testing::TestFactory;
using Argv = std::vector<std::string>;

// The cluster argument dev appears as the context k3d-dev in the helm and kubectl calls, so these
// lists fit only runs on that cluster.
const Argv kList = {"k3d", "cluster", "list", "--output", "json"};
const Argv kKubeconfig = {"kubectl", "config", "view", "-o", "json"};
const Argv kRelease = {"helm", "--kube-context", "k3d-dev", "list", "-n", "argocd", "-f", "^argo-cd$", "-o", "json"};
const Argv kApps = {"kubectl", "--context", "k3d-dev", "-n", "argocd", "get", "applications.argoproj.io", "-o", "json"};

std::string Cluster(bool running = true) {
  return std::string(R"([{"name":"dev","serversCount":1,"serversRunning":)") + (running ? "1" : "0") +
         R"(,"agentsCount":1,"agentsRunning":)" + (running ? "1" : "0") + R"(,"nodes":[]}])";
}

const std::string kConfig =
    R"({"current-context":"k3d-dev","contexts":[{"name":"k3d-dev","context":{"cluster":"k3d-dev"}}],)"
    R"("clusters":[{"name":"k3d-dev","cluster":{"server":"https://0.0.0.0:6550"}}]})";

// Sync status and operation phase are fixed at Synced and Succeeded, so health alone decides
// whether an application made here counts as ready. The arguments are pasted in without escaping,
// so a quote or backslash in them would break the JSON.
std::string App(const std::string& name, const std::string& health, const std::string& message = "") {
  return R"({"metadata":{"name":")" + name + R"("},"status":{"health":{"status":")" + health + R"(","message":")" +
         message + R"("},"sync":{"status":"Synced"},"operationState":{"phase":"Succeeded","finishedAt":"2026-12-18T02:00:00Z"}}})";
}

// The comma goes before each item except the first, so an empty vector still yields a valid
// document with an empty array.
std::string Apps(const std::vector<std::string>& items) {
  std::string out = R"({"items":[)";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]}";
}

void ExpectPlatform(TestFactory& t, const std::string& apps) {
  t.exec->Expect(kList).Stdout(Cluster());
  t.exec->Expect(kKubeconfig).Stdout(kConfig);
  // The document test expects chartVersion 8.2.7, which is this chart string without its argo-cd-
  // prefix.
  t.exec->Expect(kRelease).Stdout(R"([{"name":"argo-cd","chart":"argo-cd-8.2.7","status":"deployed"}])");
  t.exec->Expect(kApps).Stdout(apps);
}

TEST(StatusCommand, TheScreenAndItsExitStatus) {
  struct Case {
    std::string name;
    std::function<void(TestFactory&)> expect;
    int status;
    std::string out;  // a part of standard output
    std::string err;
  };
  const std::vector<Case> cases = {
      {"all healthy", [](TestFactory& t) { ExpectPlatform(t, Apps({App("grafana", "Healthy"), App("loki", "Healthy")})); },
       0, "\n2 of 2 applications healthy and synced\n", ""},
      {"one degraded",
       [](TestFactory& t) { ExpectPlatform(t, Apps({App("grafana", "Healthy"), App("loki", "Degraded", "no pods")})); },
       2, "loki     Degraded  Synced  2026-12-18T02:00:00Z  no pods\n",
       "Error: not ready: 1 of 2 applications healthy and synced\n"},
      {"no application yet", [](TestFactory& t) { ExpectPlatform(t, Apps({})); }, 2,
       "No Argo CD applications yet.", "Error: not ready: no Argo CD application is listed yet\n"},
      {"Argo CD not installed",
       [](TestFactory& t) {
         t.exec->Expect(kList).Stdout(Cluster());
         t.exec->Expect(kKubeconfig).Stdout(kConfig);
         t.exec->Expect(kRelease).Stdout("[]");
         // An empty helm listing together with a missing resource type reads as Argo CD not being
         // installed, a not-ready result with status 2.
         t.exec->Expect(kApps).Fails(1, "error: the server doesn't have a resource type \"applications\"");
       },
       2, "Argo CD:  not installed (install the platform with: tarnwick chart install dev)",
       "Error: not ready: Argo CD is not installed\n"},
      {"kubectl cannot reach the cluster",
       [](TestFactory& t) {
         t.exec->Expect(kList).Stdout(Cluster());
         t.exec->Expect(kKubeconfig).Stdout(kConfig);
         t.exec->Expect(kRelease).Stdout("[]");
         // The release list and kubectl's exit code are the same as in the case above, so only the
         // error text separates them: a refused connection ends with status 1 instead of 2.
         t.exec->Expect(kApps).Fails(1, "The connection to the server 0.0.0.0:6550 was refused");
       },
       1, "", "Error: command failed: kubectl --context k3d-dev -n argocd get applications.argoproj.io -o json"},
      {"no such cluster", [](TestFactory& t) { t.exec->Expect(kList).Stdout("[]"); }, 1, "",
       "Error: cluster 'dev' not found\n"},
      {"a stopped cluster",
       [](TestFactory& t) {
         // With running false, servers and agents both report 0 of 1. No helm or application reply
         // is registered, as the command is expected to end once it knows the cluster is stopped.
         t.exec->Expect(kList).Stdout(Cluster(false));
         t.exec->Expect(kKubeconfig).Stdout(kConfig);
       },
       1, "", "Error: cluster 'dev' is stopped: start it with: k3d cluster start dev\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFactory t;
    c.expect(t);
    EXPECT_EQ(t.Run({"status", "dev"}), c.status);
    EXPECT_THAT(t.io->OutText(), HasSubstr(c.out));
    EXPECT_THAT(t.io->ErrText(), HasSubstr(c.err));
    // An empty string is a substring of any text, so the check above proves nothing for the
    // healthy case; silence on standard error needs this exact comparison.
    if (c.err.empty()) {
      EXPECT_EQ(t.io->ErrText(), "");
    }
  }
}

TEST(StatusCommand, TheDocumentFormsCarryTheSameFieldsAndNothingElse) {
  for (const std::string format : {"json", "yaml"}) {
    SCOPED_TRACE(format);
    TestFactory t;
    // The loki record has no status at all, which gives the null health and the not-reconciled
    // message below and makes the count 1 of 2.
    ExpectPlatform(t, Apps({App("grafana", "Healthy"), R"({"metadata":{"name":"loki"}})"}));
    EXPECT_EQ(t.Run({"status", "dev", "-o", format}), 2);
    const std::string out = t.io->OutText();
    if (format == "json") {
      EXPECT_THAT(out, HasSubstr(R"("context": "k3d-dev")"));
      EXPECT_THAT(out, HasSubstr(R"("server": "https://0.0.0.0:6550")"));
      EXPECT_THAT(out, HasSubstr(R"("chartVersion": "8.2.7")"));
      EXPECT_THAT(out, HasSubstr(R"("message": "not reconciled by Argo CD yet")"));
      EXPECT_THAT(out, HasSubstr(R"("health": null)"));
      EXPECT_THAT(out, HasSubstr("\"summary\": {\n    \"ready\": 1,\n    \"total\": 2,\n    \"allReady\": false"));
    } else {
      EXPECT_THAT(out, HasSubstr("  context: \"k3d-dev\"\n"));
      EXPECT_THAT(out, HasSubstr("message: \"not reconciled by Argo CD yet\""));
      EXPECT_THAT(out, HasSubstr("summary:\n  ready: 1\n  total: 2\n  allReady: false\n"));
    }
    EXPECT_THAT(out, ::testing::Not(HasSubstr("INFO")));
    EXPECT_EQ(t.io->ErrText(), "Error: not ready: 1 of 2 applications healthy and synced\n");
  }
}

TEST(StatusCommand, WatchOffATerminalPrintsALinePerChangeAndCtrlCEndsItWithStatus0) {
  TestFactory t;
  ExpectPlatform(t, Apps({App("grafana", "Healthy"), App("loki", "Progressing")}));
  // The first listing comes from ExpectPlatform. This one repeats it unchanged and the next turns
  // loki healthy, so there is exactly one change to print.
  t.exec->Expect(kApps).Stdout(Apps({App("grafana", "Healthy"), App("loki", "Progressing")}));
  t.exec->Expect(kApps).Stdout(Apps({App("grafana", "Healthy"), App("loki", "Healthy")}));
  int sleeps = 0;
  // Interrupting in the third sleep leaves room for the three listings registered above. The six
  // seconds checked below are those three sleeps, two seconds each on average.
  t.clock->OnSleep([&](auto) {
    if (++sleeps == 3) t.Interrupt();
  });
  EXPECT_EQ(t.Run({"status", "dev", "--watch"}), 0);
  const std::string out = t.io->OutText();
  EXPECT_THAT(out, HasSubstr("\n1 of 2 applications healthy and synced\n"
                             "loki: health: Healthy, sync: Synced\n"
                             "2 of 2 applications healthy and synced\n"));
  // Equal first and last positions mean the text occurs once, since the check above has already
  // shown that it is present.
  EXPECT_EQ(out.find("loki: "), out.rfind("loki: "));  // the unchanged listing printed nothing
  EXPECT_EQ(t.clock->elapsed(), std::chrono::seconds(6));
  EXPECT_EQ(t.io->ErrText(), "");
}

TEST(StatusCommand, FlagsAreCheckedBeforeAnythingRuns) {
  struct Case {
    Argv args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"status", "dev", "--context", "x"}, "Error: a cluster name (dev) and --context cannot be used together\n"},
      {{"status", "-o", "name"}, "Error: unsupported output format \"name\": use json or yaml\n"},
      {{"status", "--watch", "-o", "json"}, "Error: --watch cannot be used with --output\n"},
      {{"status", "a", "b"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // No command reply is registered in this test, so each case must fail on its arguments alone.
    TestFactory t;
    EXPECT_EQ(t.Run(c.args), 1);
    if (!c.err.empty()) {
      EXPECT_EQ(t.io->ErrText(), c.err);
    }
  }
}

}  // namespace
}  // namespace tarnwick::cmd::status
