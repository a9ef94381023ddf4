#pragma once
// Where interrupt and termination signals come from, for code that claims
// them for a while (an intercept that must clean up, a foreground tool that
// must not end this process). Taking them through an InterruptSource lets a
// test deliver an "interrupt" by a call instead of a real signal.

#include <functional>
#include <memory>

namespace platform::sys {

// Holds a claim on interrupts; dropping it gives them back (to an older claim
// or to the default behaviour). Once it is gone its handler never runs again.
class InterruptClaim {
 public:
  virtual ~InterruptClaim() = default;
};

class InterruptSource {
 public:
  virtual ~InterruptSource() = default;
  // While the claim lives, handler receives the process's first interrupt,
  // termination or hang-up signal (with its number: SIGINT, SIGTERM, SIGHUP),
  // on a thread other than the caller's. It never receives a second one: any
  // later signal is a forced exit that kills every child and ends the process
  // with status 130, so a claim cannot keep the user from stopping the
  // program. The handler must only record and notify: it runs where further
  // signals are received.
  virtual std::unique_ptr<InterruptClaim> Claim(std::function<void(int)> handler) = 0;
};

// The real signals through the process's watcher thread (InterruptScope).
std::shared_ptr<InterruptSource> SystemInterrupts();

}  // namespace platform::sys
