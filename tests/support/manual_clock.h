#pragma once
// A Clock whose time moves only when the test says so. Unlike FakeClock,
// Sleep blocks: it returns once Advance has moved the time past its wake-up
// point, or once its context ends. Tests use it where the order of two
// events matters ("the result comes before the budget runs out") and must
// not depend on which thread happens to run first.
//
// Sleeps shorter than `instant` (none by default) pass at once and move the
// time, as FakeClock's do, so short pauses in the code under test need no
// attention.

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/clock/clock.h"

namespace tarnwick::testing {

class ManualClock : public platform::clock::Clock {
 public:
  using Duration = platform::clock::Duration;

  explicit ManualClock(Duration instant = Duration::zero()) : instant_(instant) {}

  platform::clock::WallTime Now() const override {
    std::lock_guard lock(mu_);
    return platform::clock::WallTime{} + std::chrono::hours(24 * 365 * 56) + now_;
  }
  platform::clock::MonoTime Monotonic() const override {
    std::lock_guard lock(mu_);
    return platform::clock::MonoTime{} + now_;
  }

  platform::errors::Error Sleep(const platform::context::Context& ctx, Duration d) override {
    if (auto err = ctx.Err()) return err;
    std::unique_lock lock(mu_);
    sleeps_.push_back(d);
    if (d < instant_) {
      if (d > Duration::zero()) now_ += d;
      return {};
    }
    const Duration wake = now_ + d;
    ++sleeping_;
    changed_.notify_all();
    // A context ending has to wake this wait.
    lock.unlock();
    auto sub = ctx.OnDone([this] {
      std::lock_guard l(mu_);
      changed_.notify_all();
    });
    lock.lock();
    changed_.wait(lock, [&] { return now_ >= wake || ctx.Done(); });
    --sleeping_;
    changed_.notify_all();
    lock.unlock();
    sub.Reset();
    return ctx.Err();
  }

  // Moves the time on, waking every sleeper whose time has come.
  void Advance(Duration d) {
    std::lock_guard lock(mu_);
    now_ += d;
    changed_.notify_all();
  }
  // Blocks until at least n sleeps are waiting (not time based).
  void AwaitSleepers(int n) {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [&] { return sleeping_ >= n; });
  }
  std::vector<Duration> sleeps() const {
    std::lock_guard lock(mu_);
    return sleeps_;
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  Duration instant_;
  Duration now_{0};
  int sleeping_ = 0;
  std::vector<Duration> sleeps_;
};

}  // namespace tarnwick::testing
