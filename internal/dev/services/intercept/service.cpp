#include "internal/dev/services/intercept/service.h"

#include <sys/stat.h>

#include <cerrno>
#include <tuple>

#include "internal/shared/executor/real_executor.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/sys/signals.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"

namespace tarnwick::dev::services::intercept {

namespace term = platform::term;
using platform::errors::Errorf;
using platform::errors::Sprintf;

const Error& ErrSetupInterrupted() {
  static const Error err = platform::errors::New("intercept setup interrupted");
  return err;
}

Service::Service(std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose,
                 std::shared_ptr<term::IOStreams> io, std::shared_ptr<platform::clock::Clock> clock,
                 std::shared_ptr<platform::sys::InterruptSource> interrupts)
    : executor_(std::move(executor)),
      verbose_(verbose),
      io_(std::move(io)),
      clock_(std::move(clock)),
      interrupts_(std::move(interrupts)) {}

Service::~Service() = default;

std::string Service::GetCurrentService() const {
  std::lock_guard lock(mu_);
  return currentService_;
}

std::string Service::GetCurrentNamespace() const {
  std::lock_guard lock(mu_);
  return currentNamespace_;
}

std::string Service::GetOriginalNamespace() const {
  std::lock_guard lock(mu_);
  return originalNamespace_;
}

bool Service::IsIntercepting() const {
  std::lock_guard lock(mu_);
  return phase_ == Phase::Intercepting;
}

Error Service::validateInputs(const std::string& serviceName, InterceptFlags* flags) {
  if (platform::text::TrimSpace(serviceName).empty()) return platform::errors::New("service name cannot be empty");
  if (flags == nullptr) return platform::errors::New("flags cannot be nil");
  if (flags->Port < 1 || flags->Port > 65535) {
    return Errorf("invalid port: %d (must be between 1-65535)", flags->Port);
  }
  if (flags->Namespace.empty()) flags->Namespace = "default";
  // Telepresence wants the mount point as an absolute path; "true" and
  // "false" are its own words (a mount point of its choice, none).
  if (!flags->Mount.empty() && flags->Mount != "true" && flags->Mount != "false" && !flags->Mount.starts_with('/')) {
    const std::string cwd = platform::sys::WorkingDir();
    if (cwd.empty()) return Errorf("cannot resolve mount path %s: the working directory is unknown", flags->Mount);
    flags->Mount = platform::sys::JoinPath(cwd, flags->Mount);
  }
  if (!flags->EnvFile.empty()) {
    struct stat st;
    // Only a file that is certainly absent is refused; other lookup
    // problems are left for Telepresence to report.
    if (::stat(flags->EnvFile.c_str(), &st) != 0 && errno == ENOENT) {
      return Errorf("environment file not found: %s", flags->EnvFile);
    }
  }
  for (const auto& header : flags->Header) {
    if (header.find('=') == std::string::npos) {
      return Errorf("invalid header format: %s (expected key=value)", header);
    }
  }
  return {};
}

// Owns the clean-up machinery of one run: the claim on interrupts, the
// subscription to the caller's context and the clean-up thread. Leaving its
// scope (on any path) stops the thread and gives the interrupts back.
class Service::Watcher {
 public:
  Watcher(Service& service, const Context& ctx) : service_(service) {
    service_.claim_ = service_.interrupts_->Claim([&service = service_](int) { service.onInterrupt(); });
    thread_ = std::thread([&service = service_] { service.cleanupThread(); });
    // The caller giving up while the intercept exists is handled like an
    // interrupt: the intercept must not outlive the command.
    done_ = ctx.OnDone([&service = service_] { service.onInterrupt(); });
  }
  ~Watcher() {
    done_.Reset();
    service_.claim_.reset();
    {
      std::lock_guard lock(service_.mu_);
      service_.leaving_ = true;
    }
    service_.changed_.notify_all();
    thread_.join();
  }

 private:
  Service& service_;
  std::thread thread_;
  platform::context::Subscription done_;
};

Error Service::StartIntercept(const Context& ctx, const std::string& serviceName, InterceptFlags* flags) {
  if (Error err = validateInputs(serviceName, flags)) return Errorf("validation failed: %w", err);
  {
    std::lock_guard lock(mu_);
    // The run's --context, when given; otherwise the check below reads
    // kubectl's current context.
    kubeContext_ = flags->KubeContext;
  }
  if (Error err = checkKubernetesContext(ctx)) return err;

  term::Info(io(), "Setting up intercept...");

  auto [setupCtx, cancelSetup] = platform::context::WithCancel(ctx);
  {
    std::lock_guard lock(mu_);
    phase_ = Phase::SettingUp;
    currentService_.clear();
    currentNamespace_.clear();
    originalNamespace_.clear();
    found_ = {};
    switched_ = false;
    undo_.clear();
    leftByHand_.clear();
    interruptPending_ = setupInterrupted_ = leaving_ = false;
    baseCtx_ = ctx;
    cancelSetup_ = cancelSetup;
    cancelCleanup_ = nullptr;
  }
  struct ResetPhase {
    Service& s;
    ~ResetPhase() {
      platform::context::CancelFunc releaseBudget;
      {
        std::lock_guard lock(s.mu_);
        s.phase_ = Phase::Idle;
        s.cancelSetup_ = nullptr;
        releaseBudget = std::move(s.cancelCleanup_);
        s.cancelCleanup_ = nullptr;
      }
      if (releaseBudget) releaseBudget();
    }
  } resetPhase{*this};
  Watcher watcher(*this, ctx);  // the clean-up handler exists before any Telepresence command runs
  // A second signal ends the process on the spot (platform/sys/signals):
  // say what is left to undo, since nobody else will.
  platform::sys::EmergencyHook sayWhatIsLeft([this] {
    std::vector<std::string> undo;
    {
      std::lock_guard lock(mu_);
      undo = undo_;
    }
    if (undo.empty()) return;
    io().PrintErr(term::FormatLine(term::LineKind::Warning,
                                   "Cleanup interrupted before it finished; undo the rest by hand: " +
                                       platform::text::Join(undo, "; "),
                                   false));
  });

  auto interrupted = [this] {
    std::lock_guard lock(mu_);
    return setupInterrupted_;
  };

  if (Error err = ensureCorrectNamespace(setupCtx, flags->Namespace)) {
    if (interrupted()) return ErrSetupInterrupted();
    return Errorf("failed to ensure correct namespace: %w", err);
  }
  {
    std::lock_guard lock(mu_);
    currentService_ = serviceName;
    currentNamespace_ = flags->Namespace;
  }
  const bool dryRun = executor_->DryRun();
  if (!dryRun && clock_->Sleep(setupCtx, std::chrono::seconds(1))) {
    if (interrupted()) return ErrSetupInterrupted();
    return Errorf("failed to ensure correct namespace: %w", setupCtx.Err());
  }

  {
    std::lock_guard lock(mu_);
    if (setupInterrupted_) return ErrSetupInterrupted();
    phase_ = Phase::Creating;
  }
  {
    // From here on an intercept may exist: a forced exit names its undoing.
    std::vector<std::string> undo;
    for (const auto& step : cleanupSteps()) undo.push_back(shared::executor::DisplayCommand("telepresence", step.args));
    std::lock_guard lock(mu_);
    undo_ = std::move(undo);
  }
  // An interrupt stops the creation too (its call ends within the kill
  // grace); what it may have made is then looked for and undone.
  if (Error err = createIntercept(setupCtx, serviceName, *flags)) {
    bool stopped;
    {
      std::lock_guard lock(mu_);
      stopped = interruptPending_;
    }
    if (!stopped) return err;
    return undoWithoutIntercept(ctx, serviceName, ErrSetupInterrupted());
  }
  // Telepresence exiting 0 is no proof: the intercept must be listed before
  // the command says it runs.
  // (Interrupted meanwhile, it is left below like any intercept.)
  auto interruptedNow = [this] {
    std::lock_guard lock(mu_);
    return interruptPending_;
  };
  if (!dryRun && !interruptedNow()) {
    auto listed = interceptListed(setupCtx, serviceName);
    if (interruptedNow()) return undoWithoutIntercept(ctx, serviceName, ErrSetupInterrupted());
    if (!listed) {
      return undoWithoutIntercept(ctx, serviceName,
                                  Errorf("could not confirm the intercept of %s: %w", serviceName, listed.error()));
    }
    if (!*listed) {
      return undoWithoutIntercept(ctx, serviceName,
                                  Errorf("telepresence intercept %s reported success, but `telepresence list "
                                         "--intercepts` does not show it",
                                         serviceName));
    }
  }

  if (dryRun) {
    // The plan goes on with the clean-up it would run; nothing is held.
    for (const auto& step : cleanupSteps()) executor_->Execute(ctx, "telepresence", step.args);
    {
      std::lock_guard lock(mu_);
      undo_.clear();
    }
    term::Info(io(), "Dry run: nothing was changed.");
    return {};
  }

  term::Success(io(), Sprintf("Intercepting %s. Press Ctrl+C to stop...\n", serviceName));
  {
    std::lock_guard lock(mu_);
    if (interruptPending_ || ctx.Done()) {
      phase_ = Phase::CleaningUp;
      std::tie(cleanupCtx_, cancelCleanup_) =
          platform::context::WithTimeout(platform::context::WithoutCancel(baseCtx_), std::chrono::seconds(30));
    } else {
      phase_ = Phase::Intercepting;
    }
  }
  changed_.notify_all();

  // waitForInterrupt: the clean-up thread does the work; the foreground only
  // stays here until it has finished.
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return phase_ == Phase::Finished; });
  if (!leftByHand_.empty()) {
    return Errorf("intercept clean-up failed; undo it by hand: %s", platform::text::Join(leftByHand_, "; "));
  }
  return {};
}

// Runs on the thread that delivers interrupts (or ends the caller's
// context): it only moves the state along and cancels what must stop.
void Service::onInterrupt() {
  platform::context::CancelFunc cancel;
  {
    std::lock_guard lock(mu_);
    switch (phase_) {
      case Phase::SettingUp:
        setupInterrupted_ = true;
        cancel = cancelSetup_;
        break;
      case Phase::Creating:
        interruptPending_ = true;
        cancel = cancelSetup_;
        break;
      case Phase::Intercepting:
        phase_ = Phase::CleaningUp;
        std::tie(cleanupCtx_, cancelCleanup_) =
            platform::context::WithTimeout(platform::context::WithoutCancel(baseCtx_), std::chrono::seconds(30));
        break;
      case Phase::CleaningUp:  // the caller giving up as well: the clean-up goes on
      case Phase::Idle:
      case Phase::Finished:
        break;
    }
  }
  changed_.notify_all();
  if (cancel) cancel();
}

Error Service::undoWithoutIntercept(const Context& ctx, const std::string& serviceName, Error why) {
  // Only a listed intercept is left; an unconfirmed one is left anyway
  // (leaving one that is not there only fails).
  auto [checkCtx, cancelCheck] =
      platform::context::WithTimeout(platform::context::WithoutCancel(ctx), std::chrono::seconds(30));
  auto listed = interceptListed(checkCtx, serviceName);
  cancelCheck();
  {
    std::lock_guard lock(mu_);
    if (listed && !*listed) currentService_.clear();
  }
  if (cleanupSteps().empty()) return why;
  {
    std::lock_guard lock(mu_);
    phase_ = Phase::CleaningUp;
    std::tie(cleanupCtx_, cancelCleanup_) =
        platform::context::WithTimeout(platform::context::WithoutCancel(baseCtx_), std::chrono::seconds(30));
  }
  changed_.notify_all();
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return phase_ == Phase::Finished; });
  // Stopped by the user once the intercept existed: that is how an
  // intercept ends, as if it had been held.
  const bool stoppedIntercept = platform::errors::Is(why, ErrSetupInterrupted()) && listed && *listed;
  if (!leftByHand_.empty()) {
    if (stoppedIntercept) {
      return Errorf("intercept clean-up failed; undo it by hand: %s", platform::text::Join(leftByHand_, "; "));
    }
    return Errorf("%w; the clean-up failed too, undo it by hand: %s", why, platform::text::Join(leftByHand_, "; "));
  }
  return stoppedIntercept ? Error() : why;
}

void Service::cleanupThread() {
  Context ctx;
  {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return phase_ == Phase::CleaningUp || leaving_; });
    if (phase_ != Phase::CleaningUp) return;
    ctx = cleanupCtx_;
  }
  if (verbose_) term::Info(io(), "Received interrupt signal, cleaning up...");
  std::vector<std::string> left = cleanup(ctx);
  {
    std::lock_guard lock(mu_);
    leftByHand_ = std::move(left);
    undo_.clear();
    phase_ = Phase::Finished;
  }
  changed_.notify_all();
}

}  // namespace tarnwick::dev::services::intercept
