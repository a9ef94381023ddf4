/*
 * Implements Clock on the standard system and steady clocks, with one instance created on the
 * first RealClock call and shared by all callers.
 */
#include "platform/clock/clock.h"

namespace platform::clock {

namespace {

class SystemClock : public Clock {
 public:
  WallTime Now() const override { return std::chrono::system_clock::now(); }
  MonoTime Monotonic() const override { return std::chrono::steady_clock::now(); }
  errors::Error Sleep(const context::Context& ctx, Duration d) override {
    // Returns without waiting, yet still reports an ended context.
    if (d <= Duration::zero()) return ctx.Err();
    return context::Sleep(ctx, d);
  }
};

}  // namespace

std::shared_ptr<Clock> RealClock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace platform::clock
