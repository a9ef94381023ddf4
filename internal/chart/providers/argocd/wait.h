#pragma once
// The Argo CD application wait: after Argo CD and the app-of-apps chart are
// installed, list the Argo CD applications with kubectl until every one of
// them is Healthy and Synced, and every application the installation
// expects is there, showing progress as it goes.
//
// Shape of a wait: a grace period, 30 seconds unless the Manager is given
// another (Argo CD needs it to create the first applications), then a listing every 2 seconds until the wait is done
// or its time is up. An empty listing never counts as done.
//
// What is expected: the applications Argo CD's app-of-apps plans (the
// Application resources in its status, asked when watching starts and again
// whenever a listing looks complete), and, when the caller knows it, a total
// (WaitOptions::ExpectedTotal). Fewer listed applications than that is not
// done, however healthy the listed ones are.
//
// Three parts: the ApplicationReader (reader.h) lists every application
// with its state and Argo CD's reasons in one kubectl call; the policy
// (policy.h) decides from those records, what is expected and the clock;
// the WaitPresenter (presenter.h) shows it. This file runs the loop.
//
// The wait looks first: applications that are all Healthy and Synced
// already end it at once, without the grace period. An application being
// deleted is not waited for (and is said so); Degraded is named at once but
// waited on, since it can recover within the budget.
//
// A failing listing (kubectl exits non-zero) is retried at the next
// listing; listings that fail in a row for ListingFailureLimit end the wait
// with kubectl's own message and what to check (ListingFailedError). A
// listing that is not an application listing at all ends it at once
// (NotAListingError): waiting cannot make kubectl's output readable.
//
// Time comes from the injected Clock: every wait is a cancellable sleep on
// it, which wakes at once when the context ends, so the loop sleeps until its
// next listing instead of polling, and a test runs an hour of waiting in
// microseconds.
//
// Ends:
//   all ready           no error (SUCCESS line "All ArgoCD applications installed")
//   time limit          WaitTimeoutError "timeout waiting for ArgoCD
//                       applications after <limit>", followed by one line per
//                       application that is not ready with its health, sync
//                       and what Argo CD says about it, and the next steps.
//                       When the limit is the caller's, the last listing runs
//                       FinalLookReserve before it, so a slow kubectl is not
//                       cut off by the caller's deadline; the reasons come
//                       with the listing
//   listing failing     ListingFailedError
//   listing unreadable  NotAListingError
//   context cancelled   "operation cancelled: context canceled"
//   context deadline    counts as the time limit: a deadline is a time limit
//                       the caller set, and the answer should say why
//
// Interrupts arrive through the context: the signal watcher (or whoever
// holds the interrupt) cancels the caller's context. The wait does not claim
// the interrupt itself, so the caller that does still learns of it.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/chart/providers/argocd/applications.h"
#include "internal/chart/providers/argocd/reader.h"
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

// Fixed values of the wait. The grace period is the Manager's own (a
// constructor argument); this is the one the program uses unless a test
// setting says otherwise.
inline constexpr Duration GracePeriod = std::chrono::seconds(30);
inline constexpr Duration ListingInterval = std::chrono::seconds(2);
inline constexpr Duration DefaultWaitLimit = std::chrono::hours(1);
// A wait with less time than this left (before its limit or its context's
// deadline) does not start: it looks at the applications once and answers.
inline constexpr Duration MinimumWait = std::chrono::seconds(10);
// Kept at the end of a caller's limit for the last listing and the look-up
// of Argo CD's messages, which must finish before the caller's deadline.
inline constexpr Duration FinalLookReserve = std::chrono::seconds(5);
// Listings failing in a row this long end the wait.
inline constexpr Duration ListingFailureLimit = std::chrono::seconds(60);
// Off a terminal, at most one progress line this often.
inline constexpr Duration ProgressLineInterval = std::chrono::seconds(30);

// What the caller knows about the wait.
struct WaitOptions {
  // The whole wait, grace period included, from now; without one the wait
  // has its own limit (DefaultWaitLimit after the grace period).
  std::optional<Duration> Budget{};
  // How many applications the installation expects, when the caller knows;
  // 0: unknown.
  std::size_t ExpectedTotal = 0;
};

// One application that was not ready when the wait gave up.
struct PendingApplication {
  std::string Entry;   // PendingEntry of the application
  std::string Detail;  // what Argo CD says about it; may be empty
  bool operator==(const PendingApplication&) const = default;
};

// "<name> (<StateText>)": "grafana (health: Degraded, sync: Synced)",
// "loki (not reconciled by Argo CD yet)".
std::string PendingEntry(const ApplicationRecord& app);
// "<name> (not created yet)": planned, never listed.
std::string UnlistedEntry(const std::string& name);

// The wait ran out of time. Its text is "timeout waiting for ArgoCD
// applications after <Limit>", then one line per pending application
// ("  - <entry>: <detail>"), a line for expected applications that were
// never listed, or a line saying that no application was listed at all
// (with kubectl's message when the last listing failed), a line for the
// applications being deleted, and the next steps: `tarnwick status` for the
// live view, --wait-timeout for a longer budget.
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
  // Expected (by count) but never listed, names unknown.
  std::size_t Unlisted = 0;
  // kubectl's message when the last listing failed; empty otherwise.
  std::string ListingError;
  // Listed but being deleted, so not waited for.
  std::vector<std::string> Deleting;
};

// Listing the applications failed every time for For. Its text is "cannot
// list ArgoCD applications: kubectl failed every time for <For>: <kubectl's
// message>", then what to check. Unwraps to the last failure.
class ListingFailedError : public platform::errors::ErrorObject {
 public:
  ListingFailedError(Duration failingFor, std::string kubectlMessage, Error cause)
      : For(failingFor), KubectlMessage(std::move(kubectlMessage)), Cause(std::move(cause)) {}
  std::string Message() const override;
  Error Unwrap() const override { return Cause; }

  Duration For;
  std::string KubectlMessage;
  Error Cause;
};

class Manager {
 public:
  // executor: runs kubectl and helm; it should be neither dry-run nor
  // verbose, so the listings really run and narrate nothing. io: spinner and
  // lines. clock: every wait and limit. gracePeriod: how long Argo CD is
  // given to create the first applications before the first listing
  // (GracePeriod; zero or less: none).
  Manager(std::shared_ptr<shared::executor::CommandExecutor> executor, std::shared_ptr<platform::term::IOStreams> io,
          std::shared_ptr<platform::clock::Clock> clock, Duration gracePeriod);

  // Waits with the wait's own limit: one hour after the grace period.
  Error WaitForApplications(const Context& ctx, const utils::types::ChartInstallConfig& config);
  // Waits at most budget from now, grace period included (the limit is what
  // is left of an installation's time budget; there is no hour on top).
  Error WaitForApplications(const Context& ctx, const utils::types::ChartInstallConfig& config, Duration budget);
  Error WaitForApplications(const Context& ctx, const utils::types::ChartInstallConfig& config,
                            const WaitOptions& options);

  // The first positive of the seven estimates of how many applications the
  // app-of-apps will create; 0 when none gives one.
  int getTotalExpectedApplications(const Context& ctx, const utils::types::ChartInstallConfig& config);
  // The applications Argo CD's app-of-apps plans, by name, from its status;
  // empty when kubectl fails or the status names none yet.
  std::vector<std::string> plannedApplications(const Context& ctx);
 private:
  struct Watch;
  struct Estimate {
    int count = 0;
    std::vector<std::string> planned;  // from the app-of-apps' status, when it named them
  };
  Error wait(const Context& ctx, const utils::types::ChartInstallConfig& config, const WaitOptions& options);
  Estimate estimate(const Context& ctx, const utils::types::ChartInstallConfig& config);
  // The listing looks complete: asks Argo CD's plan again; true when the
  // listing has every planned application.
  bool confirmComplete(const Context& ctx, Watch& watch, platform::clock::MonoTime now,
                       platform::clock::MonoTime giveUpAt);
  platform::term::IOStreams& io() const;

  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::clock::Clock> clock_;
  Duration gracePeriod_;
  ApplicationReader reader_;
};

std::shared_ptr<Manager> NewManager(std::shared_ptr<shared::executor::CommandExecutor> executor,
                                    std::shared_ptr<platform::term::IOStreams> io,
                                    std::shared_ptr<platform::clock::Clock> clock, Duration gracePeriod);

}  // namespace tarnwick::chart::providers::argocd
