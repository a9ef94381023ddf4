#include "internal/dev/services/intercept/service.h"

#include <sys/stat.h>

#include <cerrno>
#include <tuple>

#include "platform/errors/format.h"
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
      io_(io ? std::move(io) : term::DefaultShared()),
      clock_(clock ? std::move(clock) : platform::clock::RealClock()),
      interrupts_(interrupts ? std::move(interrupts) : platform::sys::SystemInterrupts()) {}

Service::~Service() = default;

std::shared_ptr<Service> NewService(std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose) {
  return std::make_shared<Service>(std::move(executor), verbose);
}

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
  kubeContext_ = flags->KubeContext;
  if (Error err = checkKubernetesContext(ctx)) return err;

  term::Info(io(), "Setting up intercept...");

  auto [setupCtx, cancelSetup] = platform::context::WithCancel(ctx);
  {
    std::lock_guard lock(mu_);
    phase_ = Phase::SettingUp;
    currentService_.clear();
    currentNamespace_.clear();
    originalNamespace_.clear();
    interruptPending_ = setupInterrupted_ = leaving_ = cutShort_ = false;
    baseCtx_ = ctx;
    cancelSetup_ = cancelSetup;
    cancelCleanup_ = nullptr;
  }
  struct ResetPhase {
    Service& s;
    ~ResetPhase() {
      std::lock_guard lock(s.mu_);
      s.phase_ = Phase::Idle;
      s.cancelSetup_ = nullptr;
      s.cancelCleanup_ = nullptr;
    }
  } resetPhase{*this};
  Watcher watcher(*this, ctx);  // the clean-up handler exists before any Telepresence command runs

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
  if (clock_->Sleep(setupCtx, std::chrono::seconds(1))) {
    if (interrupted()) return ErrSetupInterrupted();
    return Errorf("failed to ensure correct namespace: %w", setupCtx.Err());
  }

  {
    std::lock_guard lock(mu_);
    if (setupInterrupted_) return ErrSetupInterrupted();
    phase_ = Phase::Creating;
  }
  // The creation itself is not abandoned on an interrupt: stopping
  // Telepresence half-way could leave an intercept nobody knows about.
  if (Error err = createIntercept(ctx, serviceName, *flags)) return err;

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
  // stays here until it has finished (or was cut short).
  std::unique_lock lock(mu_);
  changed_.wait(lock, [this] { return phase_ == Phase::Finished; });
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
        break;
      case Phase::Intercepting:
        phase_ = Phase::CleaningUp;
        std::tie(cleanupCtx_, cancelCleanup_) =
            platform::context::WithTimeout(platform::context::WithoutCancel(baseCtx_), std::chrono::seconds(30));
        break;
      case Phase::CleaningUp:
        cutShort_ = true;
        cancel = cancelCleanup_;
        break;
      case Phase::Idle:
      case Phase::Finished:
        break;
    }
  }
  changed_.notify_all();
  if (cancel) cancel();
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
  cleanup(ctx);
  {
    std::lock_guard lock(mu_);
    phase_ = Phase::Finished;
  }
  changed_.notify_all();
}

}  // namespace tarnwick::dev::services::intercept
