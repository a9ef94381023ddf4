/*
 * Sorts one listing into ready, not ready and deleting, adds what is expected but absent, and
 * derives the verdict from the totals and the clock.
 */
#include "internal/chart/providers/argocd/policy.h"

#include <algorithm>

namespace tarnwick::chart::providers::argocd {

WaitState Decide(const std::vector<ApplicationRecord>& apps, const Expectation& expected,
                 platform::clock::MonoTime now, platform::clock::MonoTime giveUpAt) {
  WaitState state;
  std::size_t counted = 0;
  for (const auto& app : apps) {
    if (app.BeingDeleted) {
      state.Deleting.push_back(app.Name);
      continue;
    }
    ++counted;
    if (IsReady(app)) {
      ++state.Ready;
    } else {
      state.NotReady.push_back(app);
    }
  }
  for (const auto& name : expected.Planned) {
    // Applications being deleted count as listed here, so a planned one is not reported as
    // unlisted.
    const bool listed = std::any_of(apps.begin(), apps.end(), [&](const ApplicationRecord& a) { return a.Name == name; });
    if (!listed) state.Unlisted.push_back(name);
  }
  const std::size_t seen = counted + state.Unlisted.size();
  // Comparing first avoids unsigned wraparound. Expecting 10 with 6 counted and 2 unlisted leaves
  // 2 unnamed.
  state.UnnamedMissing = expected.Total > seen ? expected.Total - seen : 0;
  state.Total = seen + state.UnnamedMissing;
  // Readiness is tested before the deadline, so finishing exactly at giveUpAt is still Done.
  if (state.Total > 0 && state.Ready == state.Total) {
    state.Verdict = WaitVerdict::Done;
  } else if (now >= giveUpAt) {
    state.Verdict = WaitVerdict::GiveUp;
  }
  return state;
}

}  // namespace tarnwick::chart::providers::argocd
