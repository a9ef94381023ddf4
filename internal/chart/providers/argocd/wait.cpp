#include "internal/chart/providers/argocd/wait.h"

#include <algorithm>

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

// Entries of the timeout error's detail list.
constexpr std::size_t kMaxPendingShown = 10;
// The progress display lists every not-ready entry up to this many...
constexpr std::size_t kFullListUpTo = 8;
// ...and above that only the first few.
constexpr std::size_t kShortList = 5;
// "Recently completed" is shown for 1 to this many healthy applications.
constexpr std::size_t kRecentlyCompletedUpTo = 5;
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

}  // namespace

std::string WaitTimeoutError::Message() const {
  std::string text = Sprintf("timeout waiting for ArgoCD applications after %v", Limit);
  if (!ListedAny) {
    text += "\n  - no ArgoCD application was listed in namespace argocd";
    return text;
  }
  for (std::size_t i = 0; i < Pending.size() && i < kMaxPendingShown; ++i) {
    text += "\n  - " + Pending[i].Entry;
    if (!Pending[i].Detail.empty()) text += ": " + Pending[i].Detail;
  }
  if (Pending.size() > kMaxPendingShown) text += Sprintf("\n  ... and %d more", Pending.size() - kMaxPendingShown);
  return text;
}

Manager::Manager(std::shared_ptr<shared::executor::CommandExecutor> executor, std::shared_ptr<term::IOStreams> io,
                 std::shared_ptr<platform::clock::Clock> clock)
    : executor_(std::move(executor)), io_(std::move(io)), clock_(std::move(clock)) {}

std::shared_ptr<Manager> NewManager(std::shared_ptr<shared::executor::CommandExecutor> executor,
                                    std::shared_ptr<term::IOStreams> io,
                                    std::shared_ptr<platform::clock::Clock> clock) {
  return std::make_shared<Manager>(std::move(executor), std::move(io), std::move(clock));
}

term::IOStreams& Manager::io() const { return *io_; }

std::vector<Application> Manager::parseApplications(const Context& ctx, bool verbose) {
  auto [result, err] = executor_->Execute(ctx, "kubectl", ListingArgs());
  if (err) {
    if (verbose) term::Warning(io(), Sprintf("kubectl jsonpath failed: %v\n", err));
    return {};
  }
  return ParseApplicationListing(result.Stdout);
}

std::map<std::string, std::string> Manager::applicationDetails(const Context& ctx) {
  auto [result, err] = executor_->Execute(ctx, "kubectl", DetailArgs());
  if (err) return {};
  return ParseApplicationDetails(result.Stdout);
}

int Manager::getTotalExpectedApplications(const Context& ctx, const ChartInstallConfig& config) {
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

  if (auto out = run("kubectl", withOutput(appOfApps, "jsonpath={.status.resources[?(@.kind=='Application')].name}"))) {
    int count = static_cast<int>(CountFields(*out));
    if (count > 0) {
      debug(Sprintf("Detected %d applications planned by app-of-apps\n", count));
      return count;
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
      return count;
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
      return count;
    }
  }
  if (auto out = run("kubectl", {"-n", "argocd", "get", "applications.argoproj.io", "-o",
                                 R"(jsonpath={range .items[*]}{.metadata.name}{"\n"}{end})"})) {
    int count = static_cast<int>(CountNonBlankLines(*out));
    if (count > 0) {
      debug(Sprintf("Found %d total ArgoCD applications\n", count));
      return count;
    }
  }
  if (auto out = run("helm", {"get", "values", "app-of-apps", "-n", "argocd"})) {
    int count = static_cast<int>(EstimateFromHelmValues(*out));
    if (count > 0) {
      debug(Sprintf("Estimated %d applications from helm values\n", count));
      return count;
    }
  }
  if (auto out = run("kubectl", {"-n", "argocd", "get", "applicationsets.argoproj.io", "-o",
                                 R"(jsonpath={range .items[*]}{.metadata.name}{"\n"}{end})"})) {
    int sets = static_cast<int>(CountNonBlankLines(*out));
    if (sets > 0) {
      int estimate = sets * kApplicationsPerSet;
      debug(Sprintf("Estimated %d applications from %d ApplicationSets\n", estimate, sets));
      return estimate;
    }
  }
  debug("Could not determine total expected applications upfront, will discover dynamically");
  return 0;
}

Error Manager::WaitForApplications(const Context& ctx, const ChartInstallConfig& config) {
  return wait(ctx, config, std::nullopt);
}

Error Manager::WaitForApplications(const Context& ctx, const ChartInstallConfig& config, Duration budget) {
  return wait(ctx, config, budget);
}

Error Manager::timeout(Duration limit, const std::vector<Application>& last,
                       const std::map<std::string, std::string>& details, bool listedAny, bool limitFromCaller) {
  std::vector<PendingApplication> pending;
  for (const auto& app : last) {
    if (IsReady(app)) continue;
    auto it = details.find(app.Name);
    pending.push_back({NotReadyEntry(app), it == details.end() ? std::string() : it->second});
  }
  return errors::Make<WaitTimeoutError>(limit, std::move(pending), listedAny, limitFromCaller);
}

Error Manager::lookOnce(const Context& ctx, const ChartInstallConfig& config, Duration limit) {
  auto apps = parseApplications(ctx, config.Verbose);
  if (!apps.empty() && std::all_of(apps.begin(), apps.end(), IsReady)) {
    term::Success(io(), "All ArgoCD applications installed");
    return {};
  }
  std::map<std::string, std::string> details;
  if (!apps.empty()) details = applicationDetails(ctx);
  return timeout(limit, apps, details, !apps.empty(), true);
}

Error Manager::wait(const Context& ctx, const ChartInstallConfig& config, std::optional<Duration> budget) {
  if (config.DryRun) return {};
  if (Error err = ctx.Err()) return Errorf("operation already cancelled: %w", err);

  const bool verbose = config.Verbose;
  const MonoTime called = clock_->Monotonic();

  // Where the caller's time ends: the budget or the context's deadline,
  // whichever comes first.
  std::optional<MonoTime> end;
  if (budget) end = called + *budget;
  if (auto deadline = ctx.Deadline()) {
    auto left = std::chrono::duration_cast<Duration>(*deadline - platform::context::Clock::now());
    if (!end || called + left < *end) end = called + left;
  }
  // Too little time to wait: look once and say how things stand, rather
  // than report success for applications nobody looked at.
  if (end && *end - called < MinimumWait) return lookOnce(ctx, config, roundToSeconds(*end - called));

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

  std::unique_ptr<term::Spinner> spinner;
  if (config.Silent) {
    term::Info(io(), "Installing ArgoCD applications...");
  } else {
    auto clock = clock_;
    spinner = term::Spinner::Start(io(), "Installing ArgoCD applications...",
                                   term::SpinnerOptions{.show_elapsed = true,
                                                        .remove_when_stopped = false,
                                                        .now = [clock] { return clock->Monotonic(); }});
  }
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

  std::vector<Application> last;  // the last listing that showed applications
  std::map<std::string, std::string> lastDetails;  // what Argo CD said at the last listing before the limit
  bool listedAny = false;

  // The context ended: an interrupt is a cancellation, a deadline is a time
  // limit like any other.
  auto ended = [&](const Error& err) -> Error {
    if (errors::Is(err, platform::context::DeadlineExceeded())) {
      Duration limit = roundToSeconds(clock_->Monotonic() - called);
      if (spinner) spinner->Fail(Sprintf("Timeout after %v", limit));
      return timeout(limit, last, lastDetails, listedAny, true);
    }
    if (spinner) spinner->Stop();
    return Errorf("operation cancelled: %w", err);
  };

  // A short budget shortens the grace period rather than the watching: at
  // least MinimumWait of listings is left.
  Duration grace = GracePeriod;
  if (end) grace = std::clamp(*end - called - MinimumWait, Duration::zero(), grace);
  if (Error err = clock_->Sleep(local, grace)) return ended(err);

  const MonoTime start = clock_->Monotonic();
  MonoTime lastListing = start;
  const MonoTime limitAt = end ? *end : start + DefaultWaitLimit;
  const Duration reportedLimit = end ? roundToSeconds(*end - called) : DefaultWaitLimit;
  // The estimate only informs the verbose narration; readiness and progress
  // are judged on each listing as it stands.
  (void)getTotalExpectedApplications(local, config);
  std::size_t mostListed = 0;

  for (;;) {
    if (Error err = local.Err()) return ended(err);
    MonoTime now = clock_->Monotonic();
    if (now >= limitAt) {
      if (spinner) spinner->Fail(Sprintf("Timeout after %v", reportedLimit));
      return timeout(reportedLimit, last, lastDetails, listedAny, end.has_value());
    }
    if (now - lastListing < ListingInterval) {
      // Errors show up as the context's at the top of the loop.
      (void)clock_->Sleep(local, std::min(lastListing + ListingInterval, limitAt) - now);
      continue;
    }
    lastListing = now;
    std::vector<Application> apps = parseApplications(local, verbose);
    if (local.Done()) continue;  // the listing was cut short; say so as the context's end

    if (!apps.empty()) {
      listedAny = true;
      last = apps;
      if (apps.size() > mostListed) {
        mostListed = apps.size();
        if (verbose) term::Info(io(), Sprintf("Detected %d ArgoCD applications to synchronize\n", apps.size()));
      }
    }

    std::size_t ready = 0;
    std::vector<std::string> notReady;
    std::vector<std::string> notReadyNames;
    std::vector<std::string> healthy;
    for (const auto& app : apps) {
      if (IsReady(app)) {
        ++ready;
      } else {
        notReady.push_back(NotReadyEntry(app));
        notReadyNames.push_back(app.Name);
      }
      if (app.Health == "Healthy") healthy.push_back(app.Name);
    }

    // What Argo CD says about the applications that are not ready, asked at
    // most once per listing: for the verbose progress lines, and with the
    // last listing before the limit (once the limit, often the context's
    // deadline, has passed, no command can run).
    std::optional<std::map<std::string, std::string>> details;
    auto detailsNow = [&]() -> const std::map<std::string, std::string>& {
      if (!details) details = applicationDetails(local);
      return *details;
    };

    if (verbose && !apps.empty()) {
      const Duration elapsed = now - start;
      const std::string elapsedText = errors::FormatDuration(roundToSeconds(elapsed));
      const double percent = 100.0 * static_cast<double>(ready) / static_cast<double>(apps.size());
      if (spinner) {
        spinner->UpdateText(Sprintf("Installing ArgoCD applications... %d/%d ready%s [%s]", ready, apps.size(),
                                    Sprintf(" (%.0f%%)", percent), elapsedText));
      }
      const auto wholeSeconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
      if (wholeSeconds % 10 == 0) {
        term::Info(io(), Sprintf("ArgoCD Sync Progress: %d/%d applications ready (%s elapsed)\n", ready, apps.size(),
                                 elapsedText));
        std::size_t shown = notReady.size();
        if (notReady.size() > kFullListUpTo) {
          shown = kShortList;
          term::Info(io(), Sprintf("  Still waiting for %d applications (showing first 5): %s...\n", notReady.size(),
                                   joinNames(notReady, kShortList)));
        } else if (!notReady.empty()) {
          term::Info(io(), Sprintf("  Still waiting for: %v\n", notReady));
        }
        for (std::size_t i = 0; i < shown; ++i) {
          const auto& said = detailsNow();
          auto it = said.find(notReadyNames[i]);
          if (it != said.end()) term::Info(io(), Sprintf("    %s: %s\n", it->first, it->second));
        }
        if (!healthy.empty() && healthy.size() <= kRecentlyCompletedUpTo) {
          term::Debug(io(), Sprintf("  Recently completed: %v\n", healthy));
        }
      }
    }

    if (ready < apps.size() && now + ListingInterval >= limitAt) lastDetails = detailsNow();

    if (!apps.empty() && ready == apps.size()) {
      if (spinner) spinner->Stop();
      term::Success(io(), "All ArgoCD applications installed");
      return {};
    }
  }
}

}  // namespace tarnwick::chart::providers::argocd
