/*
 * Checks Decide, which turns a listing, an expectation and two points in time into a verdict and
 * counts. Nothing here sleeps or runs a command: each case hands in its records and the current
 * time, so the clock is only a value. The first test walks through the verdicts, the second looks
 * at the lists that explain them.
 */
#include "internal/chart/providers/argocd/policy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tarnwick::chart::providers::argocd {
namespace {

using ::testing::ElementsAre;
using std::chrono::seconds;

ApplicationRecord App(std::string name, std::string health, std::string sync, bool deleting = false) {
  ApplicationRecord app;
  app.Name = std::move(name);
  app.Health = std::move(health);
  app.Sync = std::move(sync);
  app.BeingDeleted = deleting;
  return app;
}

// The total is the larger of the expected count and the distinct names listed or planned, without
// those being deleted: `a` listed with `a` and `c` planned gives 2, while one listed and 3
// expected gives 3.
TEST(WaitPolicy, DecidesFromTheRecordsWhatIsExpectedAndTheClock) {
  const platform::clock::MonoTime t0{};
  const auto ready = App("a", "Healthy", "Synced");
  struct Case {
    std::string name;
    std::vector<ApplicationRecord> apps;
    Expectation expected;
    platform::clock::MonoTime now;
    WaitVerdict verdict;
    std::size_t readyCount;
    std::size_t total;
  };
  const std::vector<Case> cases = {
      {"nothing listed", {}, {}, t0, WaitVerdict::KeepWaiting, 0, 0},
      {"nothing listed at the limit", {}, {}, t0 + seconds(60), WaitVerdict::GiveUp, 0, 0},
      {"all ready", {ready, App("b", "Healthy", "Synced")}, {}, t0, WaitVerdict::Done, 2, 2},
      {"all ready at the limit is still done", {ready}, {}, t0 + seconds(60), WaitVerdict::Done, 1, 1},
      {"Degraded may recover", {ready, App("b", "Degraded", "Synced")}, {}, t0, WaitVerdict::KeepWaiting, 1, 2},
      {"Missing is not ready", {App("b", "Missing", "Synced")}, {}, t0, WaitVerdict::KeepWaiting, 0, 1},
      {"not reconciled is not ready", {App("b", "", "")}, {}, t0, WaitVerdict::KeepWaiting, 0, 1},
      {"planned but not listed", {ready}, {0, {"a", "c"}}, t0, WaitVerdict::KeepWaiting, 1, 2},
      {"fewer than the caller expects", {ready}, {3, {}}, t0, WaitVerdict::KeepWaiting, 1, 3},
      {"being deleted is not waited for", {ready, App("old", "Progressing", "OutOfSync", true)}, {}, t0,
       WaitVerdict::Done, 1, 1},
      {"only deletions are nothing to wait for", {App("old", "Healthy", "Synced", true)}, {}, t0,
       WaitVerdict::KeepWaiting, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The limit is 60 s after t0, and reaching it exactly already counts as the end; applications
    // that are all ready at that moment still give Done.
    WaitState state = Decide(c.apps, c.expected, c.now, t0 + seconds(60));
    EXPECT_EQ(state.Verdict, c.verdict);
    EXPECT_EQ(state.Ready, c.readyCount);
    EXPECT_EQ(state.Total, c.total);
  }
}

TEST(WaitPolicy, SaysWhatIsMissingAndWhatIsSkipped) {
  WaitState state = Decide({App("a", "Healthy", "Synced"), App("b", "Degraded", "Synced"),
                            App("old", "", "", true)},
                           {5, {"a", "b", "c"}}, {}, platform::clock::MonoTime{} + seconds(1));
  // `a` is ready and `old` is on its way out, so `b` alone is left.
  ASSERT_EQ(state.NotReady.size(), 1u);
  EXPECT_EQ(state.NotReady[0].Name, "b");
  EXPECT_THAT(state.Unlisted, ElementsAre("c"));
  EXPECT_THAT(state.Deleting, ElementsAre("old"));
  EXPECT_EQ(state.UnnamedMissing, 2u);  // 5 expected, 3 seen
  EXPECT_EQ(state.Total, 5u);
}

}  // namespace
}  // namespace tarnwick::chart::providers::argocd
