#include "internal/chart/providers/argocd/wait.h"

#include <algorithm>

#include "internal/shared/executor/executor.h"
#include "platform/errors/format.h"
#include "platform/term/spinner.h"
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

// The progress display lists every not-ready entry up to this many...
constexpr std::size_t kFullListUpTo = 8;
// ...and above that only the first few.
constexpr std::size_t kShortList = 5;
// "Recently completed" is shown for 1 to this many healthy applications.
constexpr std::size_t kRecentlyCompletedUpTo = 5;
// Names in one progress line; the rest are counted.
constexpr std::size_t kProgressNames = 5;
// Applications assumed per ApplicationSet.
constexpr int kApplicationsPerSet = 7;

Duration roundToSeconds(Duration d) {
  if (d < Duration::zero()) return Duration::zero();
  return std::chrono::round<std::chrono::seconds>(d);
}

std::string joinNames(const std::vector<std::string>& names, std::size_t limit) {
  std::vector<std::string> shown(names.begin(), names.begin() + static_cast<long>(std::min(limit, names.size())));
  return Sprintf("%v", shown);
}

// The progress line printed where the spinner cannot redraw itself.
std::string progressLine(std::size_t ready, std::size_t total, const std::vector<std::string>& waiting,
                         const std::string& elapsed) {
  if (total == 0) return Sprintf("ArgoCD: no applications listed yet (%s)", elapsed);
  std::string line = Sprintf("ArgoCD: %d/%d applications ready (%s)", ready, total, elapsed);
  if (waiting.empty()) return line;
  std::vector<std::string> named(waiting.begin(),
                                 waiting.begin() + static_cast<long>(std::min(kProgressNames, waiting.size())));
  line += "; waiting for " + platform::text::Join(named, ", ");
  if (waiting.size() > named.size()) line += Sprintf(" and %d more", waiting.size() - named.size());
  return line;
}

}  // namespace

std::string PendingEntry(const Application& app) {
  return Sprintf("%s (health: %s, sync: %s)", app.Name, app.Health, app.Sync);
}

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

// One run of the listing command.
struct Manager::Listing {
  std::vector<Application> apps;
  Error err;            // kubectl failed
  std::string message;  // kubectl's own words about the failure
};

// What one wait knows: what is expected, and what it saw last.
struct Manager::Watch {
  struct Progress {
    std::size_t ready = 0;
    std::size_t total = 0;                   // listed, plus expected ones not listed yet
    std::vector<std::string> notReady;       // entries: listed ones in listing order, then unlisted ones
    std::vector<std::string> notReadyNames;  // the listed ones that are not ready
    std::vector<std::string> waiting;        // every name still waited for
    std::vector<std::string> healthy;
    bool complete = false;
  };

  std::size_t expectedTotal = 0;      // the caller's
  std::vector<std::string> planned;   // the app-of-apps' plan
  std::vector<Application> last;      // the last listing that showed applications
  std::map<std::string, std::string> details;  // Argo CD's messages, asked with the last look
  bool listedAny = false;
  std::string listingError;  // kubectl's message when the last listing failed

  std::vector<std::string> unlisted(const std::vector<Application>& apps) const {
    std::vector<std::string> missing;
    for (const auto& name : planned) {
      bool listed = std::any_of(apps.begin(), apps.end(), [&](const Application& a) { return a.Name == name; });
      if (!listed) missing.push_back(name);
    }
    return missing;
  }

  Progress evaluate(const std::vector<Application>& apps) const {
    Progress p;
    for (const auto& app : apps) {
      if (IsReady(app)) {
        ++p.ready;
      } else {
        p.notReady.push_back(NotReadyEntry(app));
        p.notReadyNames.push_back(app.Name);
        p.waiting.push_back(app.Name);
      }
      if (app.Health == "Healthy") p.healthy.push_back(app.Name);
    }
    for (const auto& name : unlisted(apps)) {
      p.notReady.push_back(UnlistedEntry(name));
      p.waiting.push_back(name);
    }
    p.total = std::max(apps.size() + p.waiting.size() - p.notReadyNames.size(), expectedTotal);
    p.complete = !apps.empty() && p.ready == p.total;
    return p;
  }

  Error timeout(Duration limit, bool limitFromCaller) const {
    std::vector<PendingApplication> pending;
    for (const auto& app : last) {
      if (IsReady(app)) continue;
      auto it = details.find(app.Name);
      pending.push_back({PendingEntry(app), it == details.end() ? std::string() : it->second});
    }
    auto missing = unlisted(last);
    for (const auto& name : missing) pending.push_back({UnlistedEntry(name), ""});
    auto err = std::make_shared<WaitTimeoutError>(limit, std::move(pending), listedAny, limitFromCaller);
    const std::size_t seen = last.size() + missing.size();
    err->Unlisted = expectedTotal > seen ? expectedTotal - seen : 0;
    err->ListingError = listingError;
    return Error(err);
  }
};

Manager::Manager(std::shared_ptr<shared::executor::CommandExecutor> executor, std::shared_ptr<term::IOStreams> io,
                 std::shared_ptr<platform::clock::Clock> clock, Duration gracePeriod)
    : executor_(std::move(executor)),
      io_(std::move(io)),
      clock_(std::move(clock)),
      gracePeriod_(std::max(gracePeriod, Duration::zero())) {}

std::shared_ptr<Manager> NewManager(std::shared_ptr<shared::executor::CommandExecutor> executor,
                                    std::shared_ptr<term::IOStreams> io,
                                    std::shared_ptr<platform::clock::Clock> clock, Duration gracePeriod) {
  return std::make_shared<Manager>(std::move(executor), std::move(io), std::move(clock), gracePeriod);
}

term::IOStreams& Manager::io() const { return *io_; }

Manager::Listing Manager::list(const Context& ctx, bool verbose) {
  auto [result, err] = executor_->Execute(ctx, "kubectl", ListingArgs());
  if (err) {
    if (verbose) term::Warning(io(), Sprintf("kubectl jsonpath failed: %v\n", err));
    std::string message = platform::text::Join(shared::executor::StderrTail(result.Stderr, 3, 300), " / ");
    return Listing{{}, err, message.empty() ? err.Message() : message};
  }
  return Listing{ParseApplicationListing(result.Stdout), {}, {}};
}

std::vector<Application> Manager::parseApplications(const Context& ctx, bool verbose) {
  return list(ctx, verbose).apps;
}

std::vector<std::string> Manager::plannedApplications(const Context& ctx) {
  auto [result, err] = executor_->Execute(ctx, "kubectl", PlanArgs());
  if (err) return {};
  return PlannedFromNames(result.Stdout);
}

std::map<std::string, std::string> Manager::applicationDetails(const Context& ctx) {
  auto [result, err] = executor_->Execute(ctx, "kubectl", DetailArgs());
  if (err) return {};
  return ParseApplicationDetails(result.Stdout);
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

bool Manager::confirmComplete(const Context& ctx, Watch& watch) {
  // The listing may be complete only because Argo CD has not created the
  // rest yet: its plan, as it stands now, has the last word.
  // (Not asked once the wait is over: a cancelled call answers nothing.)
  if (!ctx.Done()) {
    auto planned = plannedApplications(ctx);
    if (!planned.empty()) watch.planned = std::move(planned);
  }
  return watch.evaluate(watch.last).complete;
}

Error Manager::lookOnce(const Context& ctx, const ChartInstallConfig& config, Watch& watch, Duration limit) {
  Listing listing = list(ctx, config.Verbose);
  watch.listingError = listing.err ? listing.message : std::string();
  if (!listing.apps.empty()) {
    watch.last = std::move(listing.apps);
    watch.listedAny = true;
    if (watch.evaluate(watch.last).complete && confirmComplete(ctx, watch)) {
      term::Success(io(), "All ArgoCD applications installed");
      return {};
    }
    watch.details = applicationDetails(ctx);
  }
  return watch.timeout(limit, true);
}

Error Manager::wait(const Context& ctx, const ChartInstallConfig& config, const WaitOptions& options) {
  if (config.DryRun) return {};
  if (Error err = ctx.Err()) return Errorf("operation already cancelled: %w", err);

  const bool verbose = config.Verbose;
  const MonoTime called = clock_->Monotonic();
  Watch watch;
  watch.expectedTotal = options.ExpectedTotal;

  // Where the caller's time ends: the budget or the context's deadline,
  // whichever comes first.
  std::optional<MonoTime> end;
  if (options.Budget) end = called + *options.Budget;
  if (auto deadline = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<Duration>(*deadline - platform::context::Clock::now());
    if (!end || called + left < *end) end = called + left;
  }
  // Too little time to wait: look once and say how things stand, rather
  // than report success for applications nobody looked at.
  if (end && *end - called < MinimumWait) return lookOnce(ctx, config, watch, roundToSeconds(*end - called));

  auto [local, cancel] = platform::context::WithCancel(ctx);
  struct CancelOnReturn {
    platform::context::CancelFunc& cancel;
    ~CancelOnReturn() { cancel(); }
  } cancelOnReturn{cancel};

  if (verbose) {
    term::Info(io(), "Starting ArgoCD application synchronization...");
    term::Debug(io(), "  - Waiting for applications to be created by app-of-apps");
    term::Debug(io(), "  - Each application must reach Healthy + Synced status");
    term::Debug(io(), "  - Progress updates every 10 seconds in verbose mode");
  }

  static constexpr std::string_view kTitle = "Installing ArgoCD applications...";
  std::unique_ptr<term::Spinner> spinner;
  if (config.Silent) {
    term::Info(io(), std::string(kTitle));
  } else {
    auto clock = clock_;
    // Removed when merely stopped (an interrupt), so no frozen frame stays
    // on screen; every other end replaces it with its final line.
    spinner = term::Spinner::Start(io(), std::string(kTitle),
                                   term::SpinnerOptions{.show_elapsed = true,
                                                        .remove_when_stopped = true,
                                                        .now = [clock] { return clock->Monotonic(); }});
  }
  // Progress goes into the spinner's text where it is redrawn in place, and
  // into occasional lines everywhere else.
  const bool animated = spinner && spinner->Animated();
  // Stops the spinner as soon as the wait is cancelled (an interrupt); a
  // deadline is left to the loop, which ends the spinner with the time-out.
  // Spinner calls are serialised and do nothing once it has ended. Declared
  // after the spinner, so it is unsubscribed before the spinner goes away.
  term::Spinner* spinnerPtr = spinner.get();
  platform::context::Subscription stopOnDone;
  if (spinnerPtr) {
    stopOnDone = local.OnDone([spinnerPtr, local] {
      if (!errors::Is(local.Err(), platform::context::DeadlineExceeded())) spinnerPtr->Stop();
    });
  }
  auto fail = [&](const std::string& reason) {
    if (spinner) spinner->Fail(reason);
  };
  auto succeed = [&]() -> Error {
    if (spinner) {
      spinner->Success("All ArgoCD applications installed");
    } else {
      term::Success(io(), "All ArgoCD applications installed");
    }
    return {};
  };

  // The context ended: an interrupt is a cancellation, a deadline is a time
  // limit like any other.
  auto ended = [&](const Error& err) -> Error {
    if (errors::Is(err, platform::context::DeadlineExceeded())) {
      Duration limit = roundToSeconds(clock_->Monotonic() - called);
      fail(Sprintf("Timeout after %v", limit));
      return watch.timeout(limit, true);
    }
    if (spinner) spinner->Stop();
    return Errorf("operation cancelled: %w", err);
  };

  // A short budget shortens the grace period rather than the watching: at
  // least MinimumWait of listings is left.
  Duration grace = gracePeriod_;
  if (end) grace = std::clamp(*end - called - MinimumWait, Duration::zero(), grace);
  if (Error err = clock_->Sleep(local, grace)) return ended(err);

  const MonoTime start = clock_->Monotonic();
  MonoTime lastListing = start;
  const MonoTime limitAt = end ? *end : start + DefaultWaitLimit;
  const Duration reportedLimit = end ? roundToSeconds(*end - called) : DefaultWaitLimit;
  // The last look (a listing and Argo CD's messages) runs early enough to
  // finish before a caller's deadline cuts kubectl off. The wait's own limit
  // cuts nothing off: its last look runs at the limit.
  const MonoTime lastLookAt = end ? limitAt - std::min(FinalLookReserve, limitAt - start) : limitAt;
  // The estimate informs the verbose narration; only the app-of-apps' own
  // plan (names, not guesses) decides what must be there.
  watch.planned = estimate(local, config).planned;
  std::size_t mostListed = 0;
  // The first of the listings failing in a row, while they do.
  bool failing = false;
  MonoTime failingSince{};
  bool progressShown = false;
  MonoTime lastProgressLine{};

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
    Listing listing = list(local, verbose);
    if (local.Done()) continue;  // the listing was cut short; say so as the context's end

    if (listing.err) {
      watch.listingError = listing.message;
      if (!failing) failingSince = now;
      failing = true;
      const Duration failingFor = clock_->Monotonic() - failingSince;
      if (failingFor >= ListingFailureLimit) {
        fail("Cannot list ArgoCD applications");
        return errors::Make<ListingFailedError>(std::chrono::floor<std::chrono::seconds>(failingFor), listing.message,
                                                listing.err);
      }
      if (!lastLook) continue;  // tried again at the next listing
    } else {
      failing = false;
      watch.listingError.clear();
    }

    // What Argo CD says about the applications that are not ready, asked at
    // most once per listing: for the verbose progress lines, and with the
    // last look.
    std::optional<std::map<std::string, std::string>> details;
    auto detailsNow = [&]() -> const std::map<std::string, std::string>& {
      if (!details) details = applicationDetails(local);
      return *details;
    };

    // A failed last look has nothing new to show; its end is below.
    if (!listing.err) {
      const std::vector<Application>& apps = listing.apps;
      if (!apps.empty()) {
        watch.listedAny = true;
        watch.last = apps;
        if (apps.size() > mostListed) {
          mostListed = apps.size();
          if (verbose) term::Info(io(), Sprintf("Detected %d ArgoCD applications to synchronize\n", apps.size()));
        }
      }
      const Watch::Progress progress = watch.evaluate(apps);

      const Duration elapsed = now - start;
      const std::string elapsedText = errors::FormatDuration(roundToSeconds(elapsed));
      if (verbose && progress.total > 0) {
        const double percent = 100.0 * static_cast<double>(progress.ready) / static_cast<double>(progress.total);
        if (spinner) {
          spinner->UpdateText(Sprintf("%s %d/%d ready%s [%s]", kTitle, progress.ready, progress.total,
                                      Sprintf(" (%.0f%%)", percent), elapsedText));
        }
        const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
        if (wholeSeconds % 10 == 0) {
          term::Info(io(), Sprintf("ArgoCD Sync Progress: %d/%d applications ready (%s elapsed)\n", progress.ready,
                                   progress.total, elapsedText));
          const auto& notReady = progress.notReady;
          std::size_t shown = notReady.size();
          if (notReady.size() > kFullListUpTo) {
            shown = kShortList;
            term::Info(io(), Sprintf("  Still waiting for %d applications (showing first 5): %s...\n", notReady.size(),
                                     joinNames(notReady, kShortList)));
          } else if (!notReady.empty()) {
            term::Info(io(), Sprintf("  Still waiting for: %v\n", notReady));
          }
          for (std::size_t i = 0; i < shown && i < progress.notReadyNames.size(); ++i) {
            const auto& said = detailsNow();
            auto it = said.find(progress.notReadyNames[i]);
            if (it != said.end()) term::Info(io(), Sprintf("    %s: %s\n", it->first, it->second));
          }
          if (!progress.healthy.empty() && progress.healthy.size() <= kRecentlyCompletedUpTo) {
            term::Debug(io(), Sprintf("  Recently completed: %v\n", progress.healthy));
          }
        }
      } else if (!verbose && animated) {
        if (progress.total > 0) {
          spinner->UpdateText(Sprintf("%s %d/%d applications ready", kTitle, progress.ready, progress.total));
          spinner->Tick();  // shown now, not at the next frame
        }
      } else if (!verbose && (!progressShown || now - lastProgressLine >= ProgressLineInterval)) {
        progressShown = true;
        lastProgressLine = now;
        term::Info(io(), progressLine(progress.ready, progress.total, progress.waiting, elapsedText));
      }

      if (progress.complete && confirmComplete(local, watch)) return succeed();
      if (local.Done()) continue;
    }

    if (lastLook) {
      if (!std::all_of(watch.last.begin(), watch.last.end(), IsReady)) watch.details = detailsNow();
      if (Error err = local.Err()) return ended(err);
      fail(Sprintf("Timeout after %v", reportedLimit));
      return watch.timeout(reportedLimit, end.has_value());
    }
  }
}

}  // namespace tarnwick::chart::providers::argocd
