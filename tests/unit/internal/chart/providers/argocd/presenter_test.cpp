/*
 * Compares the text WaitPresenter writes for a hand-made series of WaitState values. Each Show
 * call stands for one look at the applications and carries the time since the start as an
 * argument, so a printed line can be traced to the call that caused it. Begin comes first, then
 * the Show calls, and Succeed closes the output.
 */
#include "internal/chart/providers/argocd/presenter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_clock.h"

namespace tarnwick::chart::providers::argocd {
namespace {

using std::chrono::seconds;

ApplicationRecord App(std::string name, std::string health, std::string message = "") {
  ApplicationRecord app;
  app.Name = std::move(name);
  app.Health = std::move(health);
  app.Sync = "Synced";
  app.HealthMessage = std::move(message);
  return app;
}

// Total is worked out from ready and notReady, so applications being deleted stay outside the
// count: one ready, `b` not ready and `old` going away make 1/2.
WaitState Waiting(std::vector<ApplicationRecord> notReady, std::size_t ready, std::vector<std::string> deleting = {}) {
  WaitState state;
  state.Ready = ready;
  state.NotReady = std::move(notReady);
  state.Total = ready + state.NotReady.size();
  state.Deleting = std::move(deleting);
  return state;
}

TEST(WaitPresenter, OffATerminalALinePerChangeAndDegradedNamedOnceWhenItTurns) {
  auto io = platform::term::IOStreams::ForTest();
  WaitPresenter presenter(*io, std::make_shared<tarnwick::testing::FakeClock>(), {});
  presenter.Begin();
  presenter.Show(Waiting({App("b", "Progressing")}, 1, {"old"}), seconds(2));
  presenter.Show(Waiting({App("b", "Progressing")}, 1, {"old"}), seconds(4));  // no change: no line
  // The count and the names waited for are the same as before, so only the warning is printed; the
  // repeat at 8 s prints nothing.
  presenter.Show(Waiting({App("b", "Degraded", "no pods")}, 1), seconds(6));
  presenter.Show(Waiting({App("b", "Degraded", "no pods")}, 1), seconds(8));
  presenter.Show(Waiting({}, 2), seconds(10));
  presenter.Succeed();
  EXPECT_EQ(io->OutText(),
            "Installing ArgoCD applications...\n"
            "INFO: old is being deleted: not waited for\n"
            "INFO: ArgoCD: 1/2 applications ready (2s); waiting for b\n"
            "WARNING: b is Degraded: no pods\n"
            "INFO: ArgoCD: 2/2 applications ready (10s)\n"
            "SUCCESS: All ArgoCD applications installed\n");
}

TEST(WaitPresenter, ProgressLinesNameFiveAndCountTheRest) {
  WaitState state;
  for (int i = 1; i <= 7; ++i) state.NotReady.push_back(App("app" + std::to_string(i), "Progressing"));
  // Seven not ready and one unlisted make eight names: five are written out and 3 are counted.
  state.Unlisted = {"late"};
  state.Total = 10;
  state.Ready = 2;
  EXPECT_EQ(ProgressLine(state, "1m0s"),
            "ArgoCD: 2/10 applications ready (1m0s); waiting for app1, app2, app3, app4, app5 and 3 more");
  EXPECT_EQ(ProgressLine(WaitState{}, "4s"), "ArgoCD: no applications listed yet (4s)");
}

TEST(WaitPresenter, SilentHasNoSpinnerEvenOnATerminalButStillItsLines) {
  auto io = platform::term::IOStreams::ForTest();
  // With a terminal set, only Silent can be what keeps the spinner away.
  io->SetStdoutTTY(true);
  WaitPresenter presenter(*io, std::make_shared<tarnwick::testing::FakeClock>(), {.Silent = true});
  presenter.Begin();
  presenter.Show(Waiting({App("b", "Degraded", "no pods")}, 1), seconds(2));
  presenter.Succeed();
  EXPECT_EQ(io->OutText(),
            "INFO: Installing ArgoCD applications...\n"
            "WARNING: b is Degraded: no pods\n"
            "INFO: ArgoCD: 1/2 applications ready (2s); waiting for b\n"
            "SUCCESS: All ArgoCD applications installed\n");
}

}  // namespace
}  // namespace tarnwick::chart::providers::argocd
