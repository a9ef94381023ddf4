/*
 * Supplies claims on the process's real signals: each claim just holds an InterruptScope built
 * from the caller's handler, so dropping the claim destroys the scope.
 */
#include "platform/sys/interrupts.h"

#include "platform/sys/signals.h"

namespace platform::sys {

namespace {

class ScopeClaim : public InterruptClaim {
 public:
  explicit ScopeClaim(std::function<void(int)> handler) : scope_(std::move(handler)) {}

 private:
  InterruptScope scope_;
};

class SystemSource : public InterruptSource {
 public:
  std::unique_ptr<InterruptClaim> Claim(std::function<void(int)> handler) override {
    return std::make_unique<ScopeClaim>(std::move(handler));
  }
};

}  // namespace

std::shared_ptr<InterruptSource> SystemInterrupts() {
  // The source has no state, so one shared instance serves every caller.
  static auto source = std::make_shared<SystemSource>();
  return source;
}

}  // namespace platform::sys
