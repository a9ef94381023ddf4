#pragma once
// A Clock whose time moves only when told to or when someone sleeps on it.
// Sleep advances the time by the requested amount at once (unless the context
// has ended), so a one-hour wait runs in microseconds and its arithmetic is
// exact. An optional hook runs after every sleep: tests use it to change the
// world (a tool's answer, a cancelled context) at a given fake time.

#include <functional>
#include <mutex>
#include <vector>

#include "platform/clock/clock.h"

namespace tarnwick::testing {

class FakeClock : public platform::clock::Clock {
 public:
  using Duration = platform::clock::Duration;

  explicit FakeClock(platform::clock::WallTime start = platform::clock::WallTime{} + std::chrono::hours(24 * 365 * 56))
      : wall_(start) {}

  platform::clock::WallTime Now() const override {
    std::lock_guard lock(mu_);
    return wall_ + elapsed_;
  }
  platform::clock::MonoTime Monotonic() const override {
    std::lock_guard lock(mu_);
    return platform::clock::MonoTime{} + elapsed_;
  }
  platform::errors::Error Sleep(const platform::context::Context& ctx, Duration d) override {
    if (auto err = ctx.Err()) return err;
    std::function<void(Duration)> hook;
    {
      std::lock_guard lock(mu_);
      if (d > Duration::zero()) elapsed_ += d;
      sleeps_.push_back(d);
      hook = on_sleep_;
    }
    if (hook) hook(elapsed());
    return ctx.Err();
  }

  void Advance(Duration d) {
    std::lock_guard lock(mu_);
    elapsed_ += d;
  }
  // Time moved since the clock was made.
  Duration elapsed() const {
    std::lock_guard lock(mu_);
    return elapsed_;
  }
  std::vector<Duration> sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }
  // Runs after every Sleep with the new elapsed time.
  void OnSleep(std::function<void(Duration elapsed)> hook) {
    std::lock_guard lock(mu_);
    on_sleep_ = std::move(hook);
  }

 private:
  mutable std::mutex mu_;
  platform::clock::WallTime wall_;
  Duration elapsed_{0};
  std::vector<Duration> sleeps_;
  std::function<void(Duration)> on_sleep_;
};

}  // namespace tarnwick::testing
