#pragma once
// The Argo CD application wait: after Argo CD and the app-of-apps chart are
// installed, list the Argo CD applications with kubectl until every one of
// them is Healthy and Synced, showing a spinner and, in verbose mode,
// progress lines every ten seconds.
//
// Shape of a wait: a 30-second grace period (Argo CD needs it to create the
// first applications), then a listing every 2 seconds until all listed
// applications are ready or the time limit passes. An empty listing never
// counts as ready. A failing kubectl counts as an empty listing.
//
// Time comes from the injected Clock: every wait is a cancellable sleep on
// it, which wakes at once when the context ends, so the loop sleeps until its
// next listing instead of polling, and a test runs an hour of waiting in
// microseconds.
//
// Ends:
//   all ready           no error (SUCCESS line "All ArgoCD applications installed")
//   time limit          WaitTimeoutError "timeout waiting for ArgoCD
//                       applications after <limit>", followed by one detail
//                       line per application that is not ready with what
//                       Argo CD says about it (asked with the last listing
//                       before the limit, while commands can still run)
//   context cancelled   "operation cancelled: context canceled"
//   context deadline    counts as the time limit: a deadline is a time limit
//                       the caller set, and the answer should say why
//
// Interrupts arrive through the context: the signal watcher (or whoever
// holds the interrupt) cancels the caller's context. The wait does not claim
// the interrupt itself, so the caller that does still learns of it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/chart/providers/argocd/applications.h"
#include "internal/chart/utils/types/types.h"
#include "internal/shared/executor/executor.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::providers::argocd {

using platform::context::Context;
using platform::errors::Error;
using Duration = std::chrono::nanoseconds;

// Fixed values of the wait.
inline constexpr Duration GracePeriod = std::chrono::seconds(30);
inline constexpr Duration ListingInterval = std::chrono::seconds(2);
inline constexpr Duration DefaultWaitLimit = std::chrono::hours(1);
// A wait with less time than this left (before its limit or its context's
// deadline) does not start: it looks at the applications once and answers.
inline constexpr Duration MinimumWait = std::chrono::seconds(10);

// One application that was not ready when the wait gave up.
struct PendingApplication {
  std::string Entry;   // NotReadyEntry of the application
  std::string Detail;  // what Argo CD says about it; may be empty
  bool operator==(const PendingApplication&) const = default;
};

// The wait ran out of time. Its text is "timeout waiting for ArgoCD
// applications after <Limit>", then one line per pending application
// ("  - <entry>: <detail>", at most ten, then "  ... and N more"), or a line
// saying that no application was listed at all.
class WaitTimeoutError : public platform::errors::ErrorObject {
 public:
  WaitTimeoutError(Duration limit, std::vector<PendingApplication> pending, bool listedAny, bool limitFromCaller)
      : Limit(limit), Pending(std::move(pending)), ListedAny(listedAny), LimitFromCaller(limitFromCaller) {}
  std::string Message() const override;

  Duration Limit;
  std::vector<PendingApplication> Pending;
  bool ListedAny;
  // The limit was the caller's (a time budget or a context deadline), not
  // the wait's own hour: retrying cannot help, the time is spent.
  bool LimitFromCaller;
};

class Manager {
 public:
  // executor: runs kubectl and helm; it should be neither dry-run nor
  // verbose, so the listings really run and narrate nothing. io: spinner and
  // lines. clock: every wait and limit.
  Manager(std::shared_ptr<shared::executor::CommandExecutor> executor, std::shared_ptr<platform::term::IOStreams> io,
          std::shared_ptr<platform::clock::Clock> clock);

  // Waits with the wait's own limit: one hour after the grace period.
  Error WaitForApplications(const Context& ctx, const utils::types::ChartInstallConfig& config);
  // Waits at most budget from now, grace period included (the limit is what
  // is left of an installation's time budget; there is no hour on top).
  Error WaitForApplications(const Context& ctx, const utils::types::ChartInstallConfig& config, Duration budget);

  // The applications as listed now; a failing listing gives an empty list
  // (with a WARNING line in verbose mode).
  std::vector<Application> parseApplications(const Context& ctx, bool verbose);
  // The first positive of the seven estimates of how many applications the
  // app-of-apps will create; 0 when none gives one.
  int getTotalExpectedApplications(const Context& ctx, const utils::types::ChartInstallConfig& config);
  // What Argo CD says about each application, by name (see
  // ParseApplicationDetails); empty when kubectl fails.
  std::map<std::string, std::string> applicationDetails(const Context& ctx);

 private:
  Error wait(const Context& ctx, const utils::types::ChartInstallConfig& config, std::optional<Duration> budget);
  Error lookOnce(const Context& ctx, const utils::types::ChartInstallConfig& config, Duration limit);
  Error timeout(Duration limit, const std::vector<Application>& last, const std::map<std::string, std::string>& details,
                bool listedAny, bool limitFromCaller);
  platform::term::IOStreams& io() const;

  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::clock::Clock> clock_;
};

std::shared_ptr<Manager> NewManager(std::shared_ptr<shared::executor::CommandExecutor> executor,
                                    std::shared_ptr<platform::term::IOStreams> io,
                                    std::shared_ptr<platform::clock::Clock> clock);

}  // namespace tarnwick::chart::providers::argocd
