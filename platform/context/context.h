#pragma once
// Cancellation, deadlines and request-scoped values passed down every call.
//
// A Context is a cheap handle. Derived contexts end when their parent ends.
// Err() is empty while the context is live, and then exactly one of
// Canceled() ("context canceled") or DeadlineExceeded()
// ("context deadline exceeded"). Waits made through a context wake at once
// when it ends.

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/errors/errors.h"

namespace platform::context {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;
using CancelFunc = std::function<void()>;

namespace detail {
struct State;
}

// Keeps an OnDone callback registered; unregisters it when destroyed. Once
// Reset (or the destructor) returns, the callback is not running on another
// thread and never runs again.
class Subscription {
 public:
  Subscription() = default;
  Subscription(std::weak_ptr<detail::State> state, uint64_t id) : state_(std::move(state)), id_(id) {}
  Subscription(Subscription&& other) noexcept { *this = std::move(other); }
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { Reset(); }
  void Reset();

 private:
  std::weak_ptr<detail::State> state_;
  uint64_t id_ = 0;
};

class Context {
 public:
  // The process root (same as Background()).
  Context();
  explicit Context(std::shared_ptr<detail::State> state) : state_(std::move(state)) {}

  // Empty while live; Canceled() or DeadlineExceeded() once ended.
  errors::Error Err() const;
  bool Done() const { return static_cast<bool>(Err()); }
  std::optional<Clock::time_point> Deadline() const;

  // The value stored under key by WithValue here or in an ancestor, or nullptr.
  const std::any* Value(const std::string& key) const;

  // Blocks until the context ends or d has passed. Returns true when the
  // context ended first (or had already ended).
  bool WaitFor(Duration d) const;

  // Runs callback once when the context ends (on the thread that ends it).
  // When it has already ended the callback runs at once, here. The
  // registration lasts as long as the returned Subscription.
  [[nodiscard]] Subscription OnDone(std::function<void()> callback) const;

  const std::shared_ptr<detail::State>& state() const { return state_; }

 private:
  std::shared_ptr<detail::State> state_;
};

const errors::Error& Canceled();
const errors::Error& DeadlineExceeded();

// The root of every context in this process. The program itself never cancels
// it; the interrupt watcher does when the user presses Ctrl-C and nothing else
// has claimed the interrupt (see platform/sys/signals.h).
Context Background();
// Ends the root context with Canceled(). Used by the interrupt watcher.
void CancelBackground();

std::pair<Context, CancelFunc> WithCancel(const Context& parent);
std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline);
std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout);
Context WithValue(const Context& parent, std::string key, std::any value);
// A context that carries parent's values but never ends with it (and has no
// deadline): for clean-up work that must run after the caller gave up.
Context WithoutCancel(const Context& parent);

// Waits d or until ctx ends; returns ctx.Err() when it ended first, else no error.
errors::Error Sleep(const Context& ctx, Duration d);

}  // namespace platform::context
