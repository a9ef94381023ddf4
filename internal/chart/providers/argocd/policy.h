#pragma once
// The wait's policy: from the records of one listing, what is expected and
// the clock, whether the wait is done, keeps waiting or gives up. Pure: no
// calls, no output, no time of its own.

#include <cstddef>
#include <string>
#include <vector>

#include "internal/chart/providers/argocd/reader.h"
#include "platform/clock/clock.h"

namespace tarnwick::chart::providers::argocd {

// What the wait expects besides every listed application being ready.
struct Expectation {
  std::size_t Total = 0;              // applications the caller expects; 0: unknown
  std::vector<std::string> Planned;   // names Argo CD's app-of-apps plans
};

enum class WaitVerdict { Done, KeepWaiting, GiveUp };

// How the applications stand, and what to do about it.
struct WaitState {
  WaitVerdict Verdict = WaitVerdict::KeepWaiting;
  std::size_t Ready = 0;
  // Applications waited for: those listed (but not being deleted), the
  // planned ones not listed yet, and at least Expectation::Total.
  std::size_t Total = 0;
  std::vector<ApplicationRecord> NotReady;  // listed, not ready, not being deleted; in listing order
  std::vector<std::string> Unlisted;        // planned, not listed yet
  std::vector<std::string> Deleting;        // listed, being deleted: not waited for
  std::size_t UnnamedMissing = 0;           // expected by count beyond those listed or planned
};

// Done: at least one application is waited for and every one is ready.
// GiveUp: not done and now has reached giveUpAt. KeepWaiting otherwise (an
// empty listing, a Degraded application: it may still recover).
WaitState Decide(const std::vector<ApplicationRecord>& apps, const Expectation& expected,
                 platform::clock::MonoTime now, platform::clock::MonoTime giveUpAt);

}  // namespace tarnwick::chart::providers::argocd
