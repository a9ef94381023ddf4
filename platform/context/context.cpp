/*
 * Implements contexts as a tree of shared State nodes, where a child owns its parent and the
 * parent knows its children only weakly, so an abandoned child simply expires. Ending a node
 * records the error once, wakes its waiters, goes down to the children and then runs the
 * callbacks, in that order and on the ending thread. Deadlines take the same path from one
 * background timer thread. Keys, values and deadlines are set before a new handle is returned and
 * are then read without a lock; the error, children and callbacks need the node's mutex.
 */
#include "platform/context/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::context {

namespace detail {

struct State {
  std::shared_ptr<State> parent;
  std::optional<Clock::time_point> deadline;
  bool has_value = false;
  std::string key;
  std::any value;

  mutable std::mutex mu;
  std::condition_variable cv;
  errors::Error err;
  // Weak, because each child already holds its parent strongly and a strong link back would form a
  // cycle.
  std::vector<std::weak_ptr<State>> children;
  std::map<uint64_t, std::function<void()>> callbacks;
  // Starts at 1 because 0 means "no registration" here and in Subscription.
  uint64_t next_id = 1;
  // The callback Cancel is running right now (0: none) and on which thread,
  // so that dropping its subscription elsewhere waits for it to finish.
  uint64_t running = 0;
  std::thread::id running_on;
  std::condition_variable callback_done;

  void Cancel(const errors::Error& reason) {
    std::vector<std::weak_ptr<State>> kids;
    {
      std::lock_guard lock(mu);
      // The first reason wins, so a deadline that fires after a manual cancel changes nothing.
      if (err) return;
      err = reason;
      // Taken out under the lock but cancelled after it is released, so no parent mutex is held
      // while a child's is taken.
      kids.swap(children);
    }
    cv.notify_all();
    for (auto& weak : kids) {
      if (auto kid = weak.lock()) kid->Cancel(reason);
    }
    // Callbacks are taken out one at a time, so a subscription dropped while
    // an earlier callback runs is really gone and never fires afterwards.
    for (;;) {
      std::function<void()> cb;
      {
        std::lock_guard lock(mu);
        if (callbacks.empty()) break;
        auto first = callbacks.begin();
        cb = std::move(first->second);
        running = first->first;
        running_on = std::this_thread::get_id();
        callbacks.erase(first);
      }
      // Runs without the mutex, so the callback may call Err() or drop subscriptions on this same
      // context without deadlocking.
      cb();
      {
        std::lock_guard lock(mu);
        running = 0;
      }
      callback_done.notify_all();
    }
  }
};

}  // namespace detail

namespace {

using detail::State;

// Fires deadlines on one background thread that lives for the process.
class DeadlineTimer {
 public:
  static DeadlineTimer& Instance() {
    static DeadlineTimer* timer = new DeadlineTimer();  // never destroyed: the thread outlives statics
    return *timer;
  }

  void Add(Clock::time_point when, const std::shared_ptr<State>& state) {
    {
      std::lock_guard lock(mu_);
      queue_.emplace(when, state);
      if (!started_) {
        started_ = true;
        std::thread([this] { Run(); }).detach();
      }
    }
    // The new deadline may be earlier than the one the thread is sleeping towards, so it has to
    // look again.
    cv_.notify_one();
  }

 private:
  // The loop goes back to the head of the queue after every wake-up, since an earlier entry may
  // have arrived or the wake-up may be spurious.
  void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      if (Clock::now() < first->first) {
        cv_.wait_until(lock, first->first);
        continue;
      }
      std::weak_ptr<State> weak = first->second;
      queue_.erase(first);
      // Cancel runs callbacks, and one that creates a context with a deadline would call Add and
      // block on mu_ if it were still held.
      lock.unlock();
      if (auto state = weak.lock()) state->Cancel(DeadlineExceeded());
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, std::weak_ptr<State>> queue_;
  bool started_ = false;
};

std::shared_ptr<State>& Root() {
  static std::shared_ptr<State> root = std::make_shared<State>();
  return root;
}

// Makes a node that inherits the parent's deadline and ends with it. Callers fill in the remaining
// fields before handing it out.
std::shared_ptr<State> NewChild(const Context& parent) {
  auto state = std::make_shared<State>();
  state->parent = parent.state();
  state->deadline = parent.state()->deadline;
  errors::Error parent_err;
  {
    // Checking the error and registering the child under one lock leaves no gap: either Cancel
    // finds the child in the list, or the error is seen here.
    std::lock_guard lock(parent.state()->mu);
    parent_err = parent.state()->err;
    if (!parent_err) {
      auto& kids = parent.state()->children;
      // Drops expired children on each insertion, so a long-lived parent does not collect an entry
      // for every context ever derived from it.
      std::erase_if(kids, [](const std::weak_ptr<State>& w) { return w.expired(); });
      kids.push_back(state);
    }
  }
  if (parent_err) state->Cancel(parent_err);
  return state;
}

// The function holds the state weakly: keeping it does not keep the context alive, and calling it
// after the context is gone does nothing.
CancelFunc CancelerFor(const std::shared_ptr<State>& state) {
  std::weak_ptr<State> weak = state;
  return [weak] {
    if (auto s = weak.lock()) s->Cancel(Canceled());
  };
}

}  // namespace

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    // Drops the registration held so far, waiting for its callback if needed, before taking over
    // the other one.
    Reset();
    state_ = std::move(other.state_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

void Subscription::Reset() {
  if (auto state = state_.lock(); state && id_ != 0) {
    std::unique_lock lock(state->mu);
    state->callbacks.erase(id_);
    // A callback already running on another thread finishes before we
    // return, so its owner may free what it uses. (From inside the callback
    // itself there is nothing to wait for.)
    state->callback_done.wait(lock, [&] {
      return state->running != id_ || state->running_on == std::this_thread::get_id();
    });
  }
  state_.reset();
  id_ = 0;
}

Context::Context() : state_(Root()) {}

errors::Error Context::Err() const {
  std::lock_guard lock(state_->mu);
  return state_->err;
}

std::optional<Clock::time_point> Context::Deadline() const { return state_->deadline; }

const std::any* Context::Value(const std::string& key) const {
  // Starts at this node, so the nearest value for a key hides those of its ancestors. The returned
  // pointer stays valid only while something keeps that node alive.
  for (const State* s = state_.get(); s; s = s->parent.get()) {
    if (s->has_value && s->key == key) return &s->value;
  }
  return nullptr;
}

bool Context::WaitFor(Duration d) const {
  std::unique_lock lock(state_->mu);
  // The error is tested before sleeping, so an ended context returns true at once, even for a zero
  // d.
  return state_->cv.wait_for(lock, d, [&] { return static_cast<bool>(state_->err); });
}

Subscription Context::OnDone(std::function<void()> callback) const {
  uint64_t id = 0;
  {
    std::lock_guard lock(state_->mu);
    // Tested under the same lock that Cancel sets the error with, so the callback is either queued
    // for Cancel or run below, not both.
    if (!state_->err) {
      id = state_->next_id++;
      state_->callbacks.emplace(id, std::move(callback));
    }
  }
  if (id == 0) {
    callback();
    return {};
  }
  return Subscription(state_, id);
}

// One static object per reason, because errors::Is compares by identity, not by text.
const errors::Error& Canceled() {
  static const errors::Error err = errors::New("context canceled");
  return err;
}

const errors::Error& DeadlineExceeded() {
  static const errors::Error err = errors::New("context deadline exceeded");
  return err;
}

Context Background() { return Context(); }

void CancelBackground() { Root()->Cancel(Canceled()); }

std::pair<Context, CancelFunc> WithCancel(const Context& parent) {
  auto state = NewChild(parent);
  return {Context(state), CancelerFor(state)};
}

std::pair<Context, CancelFunc> WithDeadline(const Context& parent, Clock::time_point deadline) {
  // The parent ends no later, so no timer is needed. With a parent due in 5 s and a request for 10
  // s, Deadline() reports the inherited 5 s.
  if (parent.Deadline() && *parent.Deadline() <= deadline) return WithCancel(parent);
  auto state = NewChild(parent);
  state->deadline = deadline;
  // An already passed deadline ends the context before it is returned. If the parent had ended
  // first, its reason stays.
  if (Clock::now() >= deadline) {
    state->Cancel(DeadlineExceeded());
  } else {
    DeadlineTimer::Instance().Add(deadline, state);
  }
  return {Context(state), CancelerFor(state)};
}

std::pair<Context, CancelFunc> WithTimeout(const Context& parent, Duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

Context WithValue(const Context& parent, std::string key, std::any value) {
  auto state = NewChild(parent);
  state->has_value = true;
  state->key = std::move(key);
  state->value = std::move(value);
  return Context(state);
}

Context WithoutCancel(const Context& parent) {
  // Linked to parent only for value lookups: not among its children, so its
  // cancellation never reaches here, and no deadline is inherited.
  auto state = std::make_shared<State>();
  state->parent = parent.state();
  return Context(state);
}

errors::Error Sleep(const Context& ctx, Duration d) {
  if (ctx.WaitFor(d)) return ctx.Err();
  return {};
}

}  // namespace platform::context
