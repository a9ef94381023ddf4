#pragma once
// Time as the program sees it: the wall clock (shown to users), a monotonic
// clock (for limits and intervals) and a sleep that wakes when its context
// ends. Code that waits or measures takes a Clock, so tests can run an hour of
// waiting in microseconds with a fake one.

#include <chrono>
#include <memory>

#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace platform::clock {

using Duration = std::chrono::nanoseconds;
using WallTime = std::chrono::system_clock::time_point;
using MonoTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  // The current wall-clock time.
  virtual WallTime Now() const = 0;
  // A point on a clock that never jumps; only differences mean anything.
  virtual MonoTime Monotonic() const = 0;
  // Waits d, or until ctx ends. Returns ctx.Err() when the context ended
  // first (or had already ended), else no error. A d of zero or less only
  // checks the context.
  virtual errors::Error Sleep(const context::Context& ctx, Duration d) = 0;

  // Monotonic time passed since start.
  Duration Since(MonoTime start) const { return Monotonic() - start; }
};

// The system's clocks and a real, cancellable sleep. One shared instance.
std::shared_ptr<Clock> RealClock();

}  // namespace platform::clock
