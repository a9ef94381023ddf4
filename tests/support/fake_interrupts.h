#pragma once
// An InterruptSource that tests fire by hand. The first Fire(sig) runs the
// newest live claim's handler on the calling thread (a test thread, or a fake
// tool's hook in the middle of a command), as the signal watcher would; with
// no claim it only counts the signal as unclaimed. Like the real signals,
// every later Fire is a forced exit: no handler runs, it is only counted
// (ForcedExits), since the real process would end there.

#include <atomic>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/sys/interrupts.h"

namespace tarnwick::testing {

class FakeInterrupts : public platform::sys::InterruptSource,
                       public std::enable_shared_from_this<FakeInterrupts> {
 public:
  std::unique_ptr<platform::sys::InterruptClaim> Claim(std::function<void(int)> handler) override {
    std::lock_guard lock(mu_);
    const int id = next_id_++;
    handlers_.emplace(id, std::move(handler));
    ++claims_made_;
    return std::make_unique<FakeClaim>(shared_from_this(), id);
  }

  // Delivers sig to the newest claim. True when a claim took it.
  bool Fire(int sig = SIGINT) {
    std::unique_lock lock(mu_);
    if (++fired_ > 1) {
      ++forced_exits_;
      return false;
    }
    if (handlers_.empty()) {
      ++unclaimed_;
      return false;
    }
    auto handler = handlers_.rbegin()->second;
    lock.unlock();
    // Serialised like the real watcher thread: one signal at a time.
    std::lock_guard firing(fire_mu_);
    firing_thread_ = std::this_thread::get_id();
    handler(sig);
    firing_thread_ = std::thread::id();
    return true;
  }

  int LiveClaims() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(handlers_.size());
  }
  int ClaimsMade() const {
    std::lock_guard lock(mu_);
    return claims_made_;
  }
  int Unclaimed() const {
    std::lock_guard lock(mu_);
    return unclaimed_;
  }
  // Signals after the first: each would have ended the real process.
  int ForcedExits() const {
    std::lock_guard lock(mu_);
    return forced_exits_;
  }

 private:
  class FakeClaim : public platform::sys::InterruptClaim {
   public:
    FakeClaim(std::shared_ptr<FakeInterrupts> owner, int id) : owner_(std::move(owner)), id_(id) {}
    ~FakeClaim() override {
      {
        std::lock_guard lock(owner_->mu_);
        owner_->handlers_.erase(id_);
      }
      // Like InterruptScope: a handler running on another thread finishes
      // before the claim is gone.
      if (owner_->firing_thread_.load() != std::this_thread::get_id()) {
        std::lock_guard wait(owner_->fire_mu_);
      }
    }

   private:
    std::shared_ptr<FakeInterrupts> owner_;
    int id_;
  };

  mutable std::mutex mu_;
  std::mutex fire_mu_;
  std::atomic<std::thread::id> firing_thread_{};
  std::map<int, std::function<void(int)>> handlers_;
  int next_id_ = 1;
  int claims_made_ = 0;
  int unclaimed_ = 0;
  int fired_ = 0;
  int forced_exits_ = 0;
};

}  // namespace tarnwick::testing
