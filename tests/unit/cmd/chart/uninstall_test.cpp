// chart uninstall through the whole program, against a strict fake of the tools.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cmd/chart/chart.h"
#include "support/test_factory.h"

namespace tarnwick::cmd::chart {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using tarnwick::testing::TestFactory;
using Argv = std::vector<std::string>;

const Argv kList = {"k3d", "cluster", "list", "--output", "json"};
// The argument dev becomes the context k3d-dev, which helm takes as --kube-context and kubectl as
// --context. The calls below name it too, so a removal cannot land on whatever context happens to
// be current.
const Argv kReleases = {"helm", "--kube-context", "k3d-dev", "list", "-n", "argocd", "-o", "json"};
const Argv kNamespace = {"kubectl", "--context", "k3d-dev", "get", "namespace", "argocd"};
const Argv kRemoveAppOfApps = {"helm", "--kube-context", "k3d-dev", "uninstall", "app-of-apps", "-n", "argocd"};
const Argv kApps = {"kubectl", "--context", "k3d-dev", "-n", "argocd", "get", "applications.argoproj.io", "-o", "json"};
const Argv kRemoveArgoCD = {"helm", "--kube-context", "k3d-dev", "uninstall", "argo-cd", "-n", "argocd"};
// With --ignore-not-found=true kubectl exits 0 even when the namespace has already gone. The
// command printed for removal by hand leaves this flag out.
const Argv kDeleteNamespace = {"kubectl", "--context", "k3d-dev", "delete", "namespace", "argocd",
                               "--ignore-not-found=true"};
const std::string kDev = R"([{"name":"dev","serversCount":1,"serversRunning":1,"agentsCount":0,"agentsRunning":0,"nodes":[]}])";
const std::string kBoth = R"([{"name":"app-of-apps","chart":"app-of-apps-0.1.0"},{"name":"argo-cd","chart":"argo-cd-8.2.7"}])";

// Scripts the three reads that come before a plan: the k3d clusters, the helm releases in argocd
// and the namespace itself. Call it before scripting the removals.
void ExpectLook(TestFactory& t, const std::string& releases, bool namespaceExists) {
  t.exec->Expect(kList).Stdout(kDev);
  t.exec->Expect(kReleases).Stdout(releases);
  if (namespaceExists) {
    t.exec->Expect(kNamespace).Stdout("argocd   Active   1h\n");
  } else {
    // kubectl exits 1 for a namespace that is not there. Uninstall must take this as an answer and
    // not as a failure: the bare cluster below still ends with status 0.
    t.exec->Expect(kNamespace).Fails(1, "Error from server (NotFound): namespaces \"argocd\" not found");
  }
}

TEST(ChartUninstall, RemovesInOrderWaitingForTheApplicationsThenHasNothingLeftToRemove) {
  TestFactory t;
  ExpectLook(t, kBoth, true);
  t.exec->Expect(kRemoveAppOfApps);
  // An application with a deletionTimestamp is on its way out but still counts as there, so this
  // look has to be followed by another.
  t.exec->Expect(kApps).Stdout(R"({"items":[{"metadata":{"name":"grafana","deletionTimestamp":"x"}}]})");
  t.exec->Expect(kApps).Stdout(R"({"items":[]})");
  // Argo CD goes after the list of applications is empty, because it is what removes them.
  // Uninstalled earlier, it would leave them with nothing to finish their deletion.
  t.exec->Expect(kRemoveArgoCD);
  t.exec->Expect(kDeleteNamespace);
  EXPECT_EQ(t.Run({"chart", "uninstall", "dev", "--yes"}), 0);
  // Two looks with one wait between them: grafana at 0 s, an empty list at 2 s. The first look is
  // not preceded by a wait.
  EXPECT_EQ(t.clock->elapsed(), std::chrono::seconds(2));
  const std::string out = t.io->OutText();
  EXPECT_THAT(out, HasSubstr("Removing the Tarnwick platform from dev (the cluster stays):\n"
                             "  1. uninstall the app-of-apps release (Argo CD removes its applications with it)\n"
                             "  2. wait up to 5m0s for the Argo CD applications to be gone\n"
                             "  3. uninstall the Argo CD release (argo-cd)\n"
                             "  4. delete the argocd namespace\n"));
  EXPECT_THAT(out, HasSubstr("SUCCESS: Tarnwick platform removed from dev; the cluster stays\n"));
  EXPECT_EQ(t.io->ErrText(), "");
  t.exec->Verify();

  // The second time (or on a bare cluster) there is nothing to remove.
  TestFactory again;
  // No release and no namespace: no removal is scripted, and the run must end with status 0.
  ExpectLook(again, "[]", false);
  EXPECT_EQ(again.Run({"chart", "uninstall", "dev", "--yes"}), 0);
  EXPECT_THAT(again.io->OutText(), HasSubstr("INFO: Nothing to remove: dev has no Tarnwick platform"));
}

TEST(ChartUninstall, AFailedStepStopsNamingWhatIsLeftAndHowToRemoveItByHand) {
  TestFactory t;
  ExpectLook(t, kBoth, true);
  t.exec->Expect(kRemoveAppOfApps);
  t.exec->Expect(kApps).Stdout(R"({"items":[]})");
  // The third step fails, so the namespace deletion is deliberately not scripted: the run has to
  // stop here.
  t.exec->Expect(kRemoveArgoCD).Fails(1, "Error: uninstall: Release not loaded: argo-cd: query: failed");
  EXPECT_EQ(t.Run({"chart", "uninstall", "dev", "--yes"}), 1);
  const std::string err = t.io->ErrText();
  EXPECT_THAT(err, HasSubstr("Error: uninstalling the Argo CD release failed: command failed: helm --kube-context "
                             "k3d-dev uninstall argo-cd -n argocd (exit code: 1)"));
  EXPECT_THAT(err, HasSubstr("\n  Still on dev, with the command that removes it by hand:\n"
                             "  - argo-cd: helm --kube-context k3d-dev uninstall argo-cd -n argocd\n"
                             "  - namespace: kubectl --context k3d-dev delete namespace argocd\n"));
  // The colon matters. Entries of the list of leftovers read "name: command", and app-of-apps was
  // removed before the failure.
  EXPECT_THAT(err, Not(HasSubstr("app-of-apps:")));
}

// One look every 2 s up to the 5m0s limit is 300 / 2 = 150 waits, hence 151 looks, at 0, 2, ...
// 300 s. A changed interval or budget changes the loop's count.
TEST(ChartUninstall, ApplicationsThatStayBeyondTheBudgetStopTheRun) {
  TestFactory t;
  ExpectLook(t, R"([{"name":"app-of-apps"}])", false);
  t.exec->Expect(kRemoveAppOfApps);
  // Every two seconds for five minutes, and the last look at the limit.
  for (int i = 0; i <= 150; ++i) t.exec->Expect(kApps).Stdout(R"({"items":[{"metadata":{"name":"stuck"}}]})");
  EXPECT_EQ(t.Run({"chart", "uninstall", "dev", "-y"}), 1);
  EXPECT_THAT(t.io->ErrText(), HasSubstr("Error: waiting for the applications to be gone (stuck still there after "
                                         "5m0s) failed: time is up\n"));
  EXPECT_THAT(t.io->ErrText(), HasSubstr("  - applications: kubectl --context k3d-dev -n argocd delete "
                                         "applications.argoproj.io --all"));
}

TEST(ChartUninstall, DryRunQuestionsAndTheTarget) {
  struct Case {
    std::string name;
    Argv args;
    bool look;  // the platform is found
    int status;
    std::string out;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"dry run shows the plan only", {"chart", "uninstall", "dev", "--dry-run"}, true, 0,
       "Would remove the Tarnwick platform from dev (the cluster stays):\n  1. uninstall the app-of-apps", ""},
      {"non-interactive needs --yes", {"chart", "uninstall", "dev", "--non-interactive"}, true, 1, "",
       "Error: --non-interactive needs --yes: removing the platform cannot be undone\n"},
      {"declined", {"chart", "uninstall", "dev"}, true, 1, "INFO: Uninstall cancelled.\n",
       "Error: uninstall cancelled by user\n"},
      {"no target named", {"chart", "uninstall"}, false, 1, "",
       "Error: name the cluster (tarnwick chart uninstall NAME) or its context (--context CTX)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFactory t;
    // Without a target there is no cluster to look at, so the refusal must come before the first
    // tool call.
    if (c.look) ExpectLook(t, kBoth, true);
    // Of these cases one reaches the question. A dry run ends with the plan, and --non-interactive
    // without --yes is refused instead of asked.
    if (c.name == "declined") t.prompter->ExpectConfirm("Remove the Tarnwick platform from 'dev'?").No();
    EXPECT_EQ(t.Run(c.args), c.status);
    EXPECT_THAT(t.io->OutText(), HasSubstr(c.out));
    EXPECT_THAT(t.io->ErrText(), HasSubstr(c.err));
  }
}

}  // namespace
}  // namespace tarnwick::cmd::chart
