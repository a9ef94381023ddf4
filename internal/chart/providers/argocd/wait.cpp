#include "internal/chart/providers/argocd/wait.h"

#include <algorithm>

#include "internal/chart/providers/argocd/presenter.h"
#include "internal/shared/executor/executor.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::providers::argocd {

namespace errors = platform::errors;
namespace term = platform::term;
using errors::Errorf;
using errors::Sprintf;
using platform::clock::MonoTime;
using utils::types::ChartInstallConfig;

namespace {

// Applications assumed per ApplicationSet.
constexpr int kApplicationsPerSet = 7;

Duration roundToSeconds(Duration d) {
  if (d < Duration::zero()) return Duration::zero();
  return std::chrono::round<std::chrono::seconds>(d);
}

// kubectl's own words about a failed listing, bounded.
std::string kubectlMessage(const Error& err) {
  if (const auto* failure = errors::As<shared::executor::ToolFailure>(err)) {
    std::string message = platform::text::Join(shared::executor::StderrTail(failure->Stderr, 3, 300), " / ");
    if (!message.empty()) return message;
  }
  return err.Message();
}

}  // namespace

std::string PendingEntry(const ApplicationRecord& app) { return app.Name + " (" + StateText(app) + ")"; }

std::string UnlistedEntry(const std::string& name) { return name + " (not created yet)"; }

std::string WaitTimeoutError::Message() const {
  std::string text = Sprintf("timeout waiting for ArgoCD applications after %v", Limit);
  // Every application that is not ready is named: this is the answer to
  // "what is wrong", and the list is bounded by the installation.
  for (const auto& pending : Pending) {
    text += "\n  - " + pending.Entry;
    if (!pending.Detail.empty()) text += ": " + pending.Detail;
  }
  if (Unlisted > 0) text += Sprintf("\n  - %d more expected applications were never listed", Unlisted);
  if (!ListedAny) text += "\n  - no ArgoCD application was listed in namespace argocd";
  if (!ListingError.empty()) text += "\n  - the last listing failed: " + ListingError;
  if (!Deleting.empty()) {
    text += "\n  - being deleted, not waited for: " + platform::text::Join(Deleting, ", ");
  }
  text += "\n  Next: 'tarnwick status' shows the applications as they are now; the installation waits longer with "
          "--wait-timeout (for example --wait-timeout 90m)";
  return text;
}

std::string ListingFailedError::Message() const {
  return Sprintf("cannot list ArgoCD applications: kubectl failed every time for %v: %s\n"
                 "  Check:\n"
                 "  - is the cluster's API server reachable? kubectl cluster-info\n"
                 "  - may you list Argo CD applications? kubectl auth can-i list applications.argoproj.io -n argocd\n"
                 "  - is Argo CD's Application CRD installed? kubectl get crd applications.argoproj.io",
                 For, KubectlMessage);
}

// What one wait knows: what is expected, and what it saw last.
struct Manager::Watch {
  Expectation expected;
  std::vector<ApplicationRecord> last;  // the last listing that showed applications
  bool listedAny = false;
  std::string listingError;  // kubectl's message when the last listing failed

  Error timeout(Duration limit, bool limitFromCaller, MonoTime now) const {
    const WaitState state = Decide(last, expected, now, now);
    std::vector<PendingApplication> pending;
    for (const auto& app : state.NotReady) pending.push_back({PendingEntry(app), Reason(app)});
    for (const auto& name : state.Unlisted) pending.push_back({UnlistedEntry(name), ""});
    auto err = std::make_shared<WaitTimeoutError>(limit, std::move(pending), listedAny, limitFromCaller);
    err->Unlisted = state.UnnamedMissing;
    err->ListingError = listingError;
    err->Deleting = state.Deleting;
    return Error(err);
  }
};

Manager::Manager(std::shared_ptr<shared::executor::CommandExecutor> executor, std::shared_ptr<term::IOStreams> io,
                 std::shared_ptr<platform::clock::Clock> clock, Duration gracePeriod)
    : executor_(executor),
      io_(std::move(io)),
      clock_(std::move(clock)),
      gracePeriod_(std::max(gracePeriod, Duration::zero())),
      reader_(std::move(executor)) {}

std::shared_ptr<Manager> NewManager(std::shared_ptr<shared::executor::CommandExecutor> executor,
                                    std::shared_ptr<term::IOStreams> io,
                                    std::shared_ptr<platform::clock::Clock> clock, Duration gracePeriod) {
  return std::make_shared<Manager>(std::move(executor), std::move(io), std::move(clock), gracePeriod);
}

term::IOStreams& Manager::io() const { return *io_; }

std::vector<std::string> Manager::plannedApplications(const Context& ctx) {
  auto [result, err] = executor_->Execute(ctx, "kubectl", PlanArgs());
  if (err) return {};
  return PlannedFromNames(result.Stdout);
}

int Manager::getTotalExpectedApplications(const Context& ctx, const ChartInstallConfig& config) {
  return estimate(ctx, config).count;
}

Manager::Estimate Manager::estimate(const Context& ctx, const ChartInstallConfig& config) {
  const bool verbose = config.Verbose;
  auto debug = [&](const std::string& line) {
    if (verbose) term::Debug(io(), line);
  };
  // A step counts only when its command succeeded and printed something.
  auto run = [&](const std::string& program, const std::vector<std::string>& args) -> std::optional<std::string> {
    auto [result, err] = executor_->Execute(ctx, program, args);
    if (err || result.Stdout.empty()) return std::nullopt;
    return result.Stdout;
  };
  const std::vector<std::string> appOfApps = {"-n", "argocd", "get", "applications.argoproj.io", "app-of-apps", "-o"};
  auto withOutput = [&](std::vector<std::string> base, std::string output) {
    base.push_back(std::move(output));
    return base;
  };

  if (auto out = run("kubectl", PlanArgs())) {
    int count = static_cast<int>(CountFields(*out));
    if (count > 0) {
      debug(Sprintf("Detected %d applications planned by app-of-apps\n", count));
      return {count, PlannedFromNames(*out)};
    }
  }
  if (auto out = run("kubectl", withOutput(appOfApps, "jsonpath={.spec.source}"))) {
    debug(Sprintf("App-of-apps source: %s\n", *out));
  }
  if (auto out = run("kubectl",
                     withOutput(appOfApps, R"(jsonpath={range .status.resources[*]}{.kind}{":"}{.name}{"\n"}{end})"))) {
    int count = static_cast<int>(CountLinesWithPrefix(*out, "Application:"));
    if (count > 0) {
      debug(Sprintf("Found %d total Application resources in app-of-apps status\n", count));
      return {count, PlannedFromKindLines(*out)};
    }
  }
  if (auto pod = run("kubectl", {"-n", "argocd", "get", "pod", "-l", "app.kubernetes.io/name=argocd-server", "-o",
                                 "jsonpath={.items[0].metadata.name}"})) {
    std::string name(platform::text::TrimSpace(*pod));
    // Only the output of the client counts; its exit status does not.
    auto [result, err] =
        executor_->Execute(ctx, "kubectl", {"-n", "argocd", "exec", name, "--", "argocd", "app", "list", "-o", "name"});
    int count = static_cast<int>(CountArgoCDClientApplications(result.Stdout));
    if (count > 0) {
      debug(Sprintf("Found %d applications via ArgoCD CLI\n", count));
      return {count, {}};
    }
  }
  if (auto out = run("kubectl", {"-n", "argocd", "get", "applications.argoproj.io", "-o",
                                 R"(jsonpath={range .items[*]}{.metadata.name}{"\n"}{end})"})) {
    int count = static_cast<int>(CountNonBlankLines(*out));
    if (count > 0) {
      debug(Sprintf("Found %d total ArgoCD applications\n", count));
      return {count, {}};
    }
  }
  if (auto out = run("helm", {"get", "values", "app-of-apps", "-n", "argocd"})) {
    int count = static_cast<int>(EstimateFromHelmValues(*out));
    if (count > 0) {
      debug(Sprintf("Estimated %d applications from helm values\n", count));
      return {count, {}};
    }
  }
  if (auto out = run("kubectl", {"-n", "argocd", "get", "applicationsets.argoproj.io", "-o",
                                 R"(jsonpath={range .items[*]}{.metadata.name}{"\n"}{end})"})) {
    int sets = static_cast<int>(CountNonBlankLines(*out));
    if (sets > 0) {
      int guess = sets * kApplicationsPerSet;
      debug(Sprintf("Estimated %d applications from %d ApplicationSets\n", guess, sets));
      return {guess, {}};
    }
  }
  debug("Could not determine total expected applications upfront, will discover dynamically");
  return {};
}

Error Manager::WaitForApplications(const Context& ctx, const ChartInstallConfig& config) {
  return wait(ctx, config, WaitOptions{});
}

Error Manager::WaitForApplications(const Context& ctx, const ChartInstallConfig& config, Duration budget) {
  return wait(ctx, config, WaitOptions{.Budget = budget, .ExpectedTotal = 0});
}

Error Manager::WaitForApplications(const Context& ctx, const ChartInstallConfig& config, const WaitOptions& options) {
  return wait(ctx, config, options);
}

bool Manager::confirmComplete(const Context& ctx, Watch& watch, MonoTime now, MonoTime giveUpAt) {
  // The listing may be complete only because Argo CD has not created the
  // rest yet: its plan, as it stands now, has the last word.
  // (Not asked once the wait is over: a cancelled call answers nothing.)
  if (!ctx.Done()) {
    auto planned = plannedApplications(ctx);
    if (!planned.empty()) watch.expected.Planned = std::move(planned);
  }
  return Decide(watch.last, watch.expected, now, giveUpAt).Verdict == WaitVerdict::Done;
}

Error Manager::wait(const Context& ctx, const ChartInstallConfig& config, const WaitOptions& options) {
  if (config.DryRun) return {};
  if (Error err = ctx.Err()) return Errorf("operation already cancelled: %w", err);

  const MonoTime called = clock_->Monotonic();
  Watch watch;
  watch.expected.Total = options.ExpectedTotal;

  // Where the caller's time ends: the budget or the context's deadline,
  // whichever comes first.
  std::optional<MonoTime> end;
  if (options.Budget) end = called + *options.Budget;
  if (auto deadline = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<Duration>(*deadline - platform::context::Clock::now());
    if (!end || called + left < *end) end = called + left;
  }

  // One listing: the records, or why there are none. A listing that is
  // not an application listing ends the wait; a failing one is remembered.
  struct Look {
    bool listed = false;  // kubectl answered with a listing
    std::vector<ApplicationRecord> records;
    Error fatal;   // not an application listing
    Error failed;  // kubectl failed
  };
  auto look = [&](const Context& lookCtx) -> Look {
    auto records = reader_.Read(lookCtx);
    if (!records) {
      if (records.error().Is<NotAListingError>()) return Look{false, {}, records.error(), {}};
      watch.listingError = kubectlMessage(records.error());
      if (config.Verbose) term::Warning(io(), Sprintf("kubectl failed to list applications: %v\n", records.error()));
      return Look{false, {}, {}, records.error()};
    }
    watch.listingError.clear();
    if (!records->empty()) {
      watch.last = *records;
      watch.listedAny = true;
    }
    return Look{true, std::move(*records), {}, {}};
  };

  // The state as it is now, first: what is ready already needs no waiting.
  {
    Look first = look(ctx);
    if (first.fatal) return first.fatal;
    const MonoTime now = clock_->Monotonic();
    if (first.listed && Decide(watch.last, watch.expected, now, now + Duration(1)).Verdict == WaitVerdict::Done &&
        confirmComplete(ctx, watch, now, now + Duration(1))) {
      term::Success(io(), "All ArgoCD applications installed");
      return {};
    }
    // Too little time to wait: say how things stand, rather than report
    // success for applications that are not ready.
    if (end && *end - now < MinimumWait) {
      if (Error err = ctx.Err(); err && !errors::Is(err, platform::context::DeadlineExceeded())) {
        return Errorf("operation cancelled: %w", err);
      }
      return watch.timeout(roundToSeconds(*end - called), true, now);
    }
  }

  auto [local, cancel] = platform::context::WithCancel(ctx);
  struct CancelOnReturn {
    platform::context::CancelFunc& cancel;
    ~CancelOnReturn() { cancel(); }
  } cancelOnReturn{cancel};

  if (config.Verbose) {
    term::Info(io(), "Starting ArgoCD application synchronization...");
    term::Debug(io(), "  - Waiting for applications to be created by app-of-apps");
    term::Debug(io(), "  - Each application must reach Healthy + Synced status");
  }

  WaitPresenter presenter(io(), clock_, PresenterOptions{.Silent = config.Silent, .Verbose = config.Verbose});
  presenter.Begin();
  // Stops the spinner as soon as the wait is cancelled (an interrupt); a
  // deadline is left to the loop, which ends the spinner with the time-out.
  // Declared after the presenter, so it is unsubscribed before it goes away.
  platform::context::Subscription stopOnDone = local.OnDone([&presenter, local] {
    if (!errors::Is(local.Err(), platform::context::DeadlineExceeded())) presenter.Stop();
  });

  // The context ended: an interrupt is a cancellation, a deadline is a time
  // limit like any other.
  auto ended = [&](const Error& err) -> Error {
    if (errors::Is(err, platform::context::DeadlineExceeded())) {
      Duration limit = roundToSeconds(clock_->Monotonic() - called);
      presenter.Fail(Sprintf("Timeout after %v", limit));
      return watch.timeout(limit, true, clock_->Monotonic());
    }
    presenter.Stop();
    return Errorf("operation cancelled: %w", err);
  };

  // Argo CD is given its grace period to create the first applications,
  // unless they are there already. A short budget shortens the grace
  // rather than the watching: at least MinimumWait of listings is left.
  Duration grace = watch.listedAny ? Duration::zero() : gracePeriod_;
  if (end) grace = std::clamp(*end - clock_->Monotonic() - MinimumWait, Duration::zero(), grace);
  if (Error err = clock_->Sleep(local, grace)) return ended(err);

  const MonoTime start = clock_->Monotonic();
  MonoTime lastListing = start;
  const MonoTime limitAt = end ? *end : start + DefaultWaitLimit;
  const Duration reportedLimit = end ? roundToSeconds(*end - called) : DefaultWaitLimit;
  // The last look runs early enough to finish before a caller's deadline
  // cuts kubectl off. The wait's own limit cuts nothing off: its last look
  // runs at the limit.
  const MonoTime lastLookAt = end ? limitAt - std::min(FinalLookReserve, limitAt - start) : limitAt;
  // The estimate informs the verbose narration; only the app-of-apps' own
  // plan (names, not guesses) decides what must be there.
  watch.expected.Planned = estimate(local, config).planned;
  // The first of the listings failing in a row, while they do.
  bool failing = false;
  MonoTime failingSince{};

  for (;;) {
    if (Error err = local.Err()) return ended(err);
    MonoTime now = clock_->Monotonic();
    const bool lastLook = now >= lastLookAt;
    if (!lastLook && now - lastListing < ListingInterval) {
      // Errors show up as the context's at the top of the loop.
      (void)clock_->Sleep(local, std::min(lastListing + ListingInterval, lastLookAt) - now);
      continue;
    }
    lastListing = now;
    Look seen = look(local);
    if (local.Done()) continue;  // the listing was cut short; say so as the context's end
    if (seen.fatal) {
      presenter.Fail("Cannot read the ArgoCD applications");
      return seen.fatal;
    }
    if (seen.failed) {
      if (!failing) failingSince = now;
      failing = true;
      const Duration failingFor = clock_->Monotonic() - failingSince;
      if (failingFor >= ListingFailureLimit) {
        presenter.Fail("Cannot list ArgoCD applications");
        return errors::Make<ListingFailedError>(std::chrono::floor<std::chrono::seconds>(failingFor),
                                                watch.listingError, seen.failed);
      }
    } else {
      failing = false;
      // An empty listing shows as such (it is never done); the records of
      // the last non-empty one stay for the give-up's reasons.
      const WaitState state = Decide(seen.records, watch.expected, now, lastLookAt);
      presenter.Show(state, now - start);
      if (state.Verdict == WaitVerdict::Done && confirmComplete(local, watch, now, lastLookAt)) {
        presenter.Succeed();
        return {};
      }
      if (local.Done()) continue;
    }

    if (lastLook) {
      if (Error err = local.Err()) return ended(err);
      presenter.Fail(Sprintf("Timeout after %v", reportedLimit));
      return watch.timeout(reportedLimit, end.has_value(), clock_->Monotonic());
    }
  }
}

}  // namespace tarnwick::chart::providers::argocd
