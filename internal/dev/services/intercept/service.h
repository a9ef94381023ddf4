#pragma once
// Routes the traffic of one Kubernetes service to this machine with
// Telepresence and holds it until the user presses Ctrl-C.
//
// StartIntercept checks the request and kubectl's context, connects
// Telepresence to the service's namespace (remembering the one it was
// connected to), creates the intercept and then blocks. The first interrupt
// after the intercept exists starts the clean-up on its own thread: leave
// the intercept, stop the Telepresence daemon, reconnect to the original
// namespace, "Intercept stopped"; StartIntercept then returns no error, so
// the command ends with status 0. Clean-up commands share one 30-second
// budget and are not bound to the caller's context, so they run even after
// the caller gave up; a failed step is a warning and the next still runs.
//
// Interrupts meanwhile: during the checks and the namespace switch one
// abandons the setup ("intercept setup interrupted", nothing is cleaned);
// while the intercept is being created it is remembered, and the clean-up
// starts as soon as the intercept exists, so none is left behind; during the
// clean-up a second one cuts it short (its running command is stopped and the
// remaining steps are skipped, with a warning).
//
// Outside commands run through the injected CommandExecutor; interrupts come
// from the injected InterruptSource; waits use the injected Clock.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/dev/models/flags.h"
#include "internal/shared/executor/executor.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/sys/interrupts.h"
#include "platform/term/iostreams.h"

namespace tarnwick::dev::services::intercept {

using models::InterceptFlags;
using platform::context::Context;
using platform::errors::Error;

// The bash pipeline that asks Telepresence for its current namespace.
inline constexpr const char* kNamespaceQuery = "telepresence status --output json | jq -r '.user_daemon.namespace'";

// The setup was abandoned because the user interrupted it before the
// intercept existed (compare with errors::Is).
const Error& ErrSetupInterrupted();

class Service {
 public:
  // Empty io, clock or interrupts: the process-wide streams, the real clock,
  // the real signals.
  Service(std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose,
          std::shared_ptr<platform::term::IOStreams> io = nullptr,
          std::shared_ptr<platform::clock::Clock> clock = nullptr,
          std::shared_ptr<platform::sys::InterruptSource> interrupts = nullptr);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Validates, checks the context, switches the namespace, creates the
  // intercept and blocks until it has been cleaned up after an interrupt (no
  // error). An empty flags->Namespace becomes "default" in the caller's
  // record. Errors: "validation failed: <why>", the context check's errors
  // (see checkKubernetesContext), "failed to ensure correct namespace:
  // <cause>", "failed to create intercept: <cause>", ErrSetupInterrupted().
  Error StartIntercept(const Context& ctx, const std::string& serviceName, InterceptFlags* flags);

  std::string GetCurrentService() const;
  std::string GetCurrentNamespace() const;
  std::string GetOriginalNamespace() const;
  // True from the moment the intercept exists until its clean-up starts.
  bool IsIntercepting() const;

  // The request's checks, first failure wins: an empty (after trimming)
  // service name, no flags, a port outside 1-65535, a missing environment
  // file, a header without "=". Sets an empty Namespace to "default".
  Error validateInputs(const std::string& serviceName, InterceptFlags* flags);
  // kubectl has a current context and its cluster answers; with a kube
  // context chosen for the run (flags->KubeContext), only that context's
  // cluster is asked. Errors: "kubectl not available", "no active kubectl
  // context", "failed to get kubectl context: <cause>", "cluster connection
  // failed: <cause>" (each but the third after an ERROR line).
  Error checkKubernetesContext(const Context& ctx);
  // Telepresence's namespace, or "default" when it cannot be told (no bash,
  // no jq, not connected, "null"). Never fails.
  std::string getCurrentNamespace(const Context& ctx);
  // Connects Telepresence to target unless it already is (quit, then
  // connect), within 30 seconds; remembers the namespace it had.
  Error ensureCorrectNamespace(const Context& ctx, const std::string& target);
  // `telepresence intercept ...`; "failed to create intercept: <cause>".
  Error createIntercept(const Context& ctx, const std::string& serviceName, const InterceptFlags& flags);

 private:
  enum class Phase { Idle, SettingUp, Creating, Intercepting, CleaningUp, Finished };
  class Watcher;

  void onInterrupt();
  void cleanupThread();
  void cleanup(const Context& ctx);
  platform::term::IOStreams& io() const { return *io_; }

  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  bool verbose_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::shared_ptr<platform::clock::Clock> clock_;
  std::shared_ptr<platform::sys::InterruptSource> interrupts_;

  // Shared between the foreground, the interrupt handler and the clean-up
  // thread.
  mutable std::mutex mu_;
  std::condition_variable changed_;
  Phase phase_ = Phase::Idle;
  std::string currentService_;
  std::string currentNamespace_;
  std::string originalNamespace_;
  std::string kubeContext_;  // the run's flags->KubeContext: named on every call when set
  bool interruptPending_ = false;   // arrived while the intercept was being created
  bool setupInterrupted_ = false;   // arrived during the checks or the namespace switch
  bool leaving_ = false;            // the foreground is done; the clean-up thread should end
  bool cutShort_ = false;           // a second interrupt during the clean-up
  Context baseCtx_;                 // the caller's context of the current run
  std::unique_ptr<platform::sys::InterruptClaim> claim_;
  platform::context::CancelFunc cancelSetup_;
  platform::context::CancelFunc cancelCleanup_;
  Context cleanupCtx_;
};

// The arguments of `telepresence` that create the intercept, in order:
// "intercept", the service, "--port", "<local>:<remote>", "--mount=false",
// then "--env-file <file>", "--global", "--http-header <h>" per header and
// "--replace" as requested.
std::vector<std::string> interceptArgs(const std::string& serviceName, const InterceptFlags& flags);
// flags.RemotePortName, or the local port as text when it is empty.
std::string getRemotePortName(const InterceptFlags& flags);

std::shared_ptr<Service> NewService(std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose);

}  // namespace tarnwick::dev::services::intercept
