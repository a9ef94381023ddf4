#pragma once
// Routes the traffic of one Kubernetes service to this machine with
// Telepresence and holds it until the user presses Ctrl-C (or the terminal
// is closed, or the process is asked to terminate).
//
// StartIntercept checks the request and kubectl's context, reads how
// Telepresence is connected (`telepresence status --output json`), connects
// it to kubectl's context and the service's namespace unless it already is,
// creates the intercept and then blocks. The first signal after the
// intercept exists starts the clean-up on its own thread: leave the
// intercept, then put Telepresence back as it was found (disconnected, or
// connected to the same context and namespace), then "Intercept stopped";
// StartIntercept returns no error, so the command ends with status 0. A
// clean-up step that fails is a warning and the next still runs; then
// there is no "Intercept stopped" and StartIntercept fails, naming the
// commands that undo the rest by hand. Clean-up commands share one
// 30-second budget and are not bound to the caller's context, so they run
// even after the caller gave up.
//
// Signals meanwhile: during the checks and the namespace switch one
// abandons the setup ("intercept setup interrupted", nothing is cleaned);
// while the intercept is being created it is remembered, and the clean-up
// starts as soon as the intercept exists, so none is left behind. A second
// signal is the process's forced exit (platform/sys/signals): it kills the
// running command and ends the process with status 130, after printing on
// standard error the commands that undo what the clean-up had not done yet.
//
// A dry run shows the whole plan (the connection, the intercept, the
// clean-up) as "Would run" lines and returns at once, holding nothing.
//
// Outside commands run through the injected CommandExecutor; signals come
// from the injected InterruptSource; waits use the injected Clock.

#include <condition_variable>
#include <expected>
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

// How Telepresence's user daemon was connected, from `telepresence status
// --output json` ("user_daemon": "status", "kubernetes_context",
// "namespace").
struct Connection {
  bool known = false;      // the status could be read
  bool connected = false;  // its status reads "Connected" (or "Connected, ...")
  std::string context;     // the kube context it is connected to (may be empty)
  std::string ns;          // the namespace it is connected to ("default" when not told)
};

// Reads the user daemon's connection from the JSON status; known is false
// when the text is not such a document.
Connection parseTelepresenceStatus(const std::string& json);

// The setup was abandoned because the user interrupted it before the
// intercept existed (compare with errors::Is).
const Error& ErrSetupInterrupted();

class Service {
 public:
  // Every collaborator is required (the factory has them all).
  Service(std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose,
          std::shared_ptr<platform::term::IOStreams> io,
          std::shared_ptr<platform::clock::Clock> clock,
          std::shared_ptr<platform::sys::InterruptSource> interrupts);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Validates, checks the context, switches the connection, creates the
  // intercept and blocks until it has been cleaned up after a signal (no
  // error). An empty flags->Namespace becomes "default" and a relative
  // flags->Mount absolute in the caller's record. Errors: "validation
  // failed: <why>", the context check's errors (see checkKubernetesContext),
  // "failed to ensure correct namespace: <cause>", "failed to create
  // intercept: <cause>", ErrSetupInterrupted(), and "intercept clean-up
  // failed; undo it by hand: <commands>" when a clean-up step failed.
  Error StartIntercept(const Context& ctx, const std::string& serviceName, InterceptFlags* flags);

  std::string GetCurrentService() const;
  std::string GetCurrentNamespace() const;
  std::string GetOriginalNamespace() const;
  // True from the moment the intercept exists until its clean-up starts.
  bool IsIntercepting() const;

  // The request's checks, first failure wins: an empty (after trimming)
  // service name, no flags, a port outside 1-65535, a missing environment
  // file, a header without "=". Sets an empty Namespace to "default" and
  // makes a relative Mount path absolute ("true" and "false" stay).
  Error validateInputs(const std::string& serviceName, InterceptFlags* flags);
  // kubectl has a current context and its cluster answers; with a kube
  // context chosen for the run (flags->KubeContext), only that context's
  // cluster is asked. Errors: "kubectl not available", "no active kubectl
  // context", "failed to get kubectl context: <cause>", "cluster connection
  // failed: <cause>" (each but the third after an ERROR line).
  Error checkKubernetesContext(const Context& ctx);
  // How Telepresence is connected now (a read-only query, run even in a dry
  // run). Never fails: an unreadable status is an unknown connection.
  Connection getConnection(const Context& ctx);
  // Connects Telepresence to kubectl's context and target unless it already
  // is (quit when connected, then connect --context --namespace), within 30
  // seconds; remembers the connection it had.
  Error ensureCorrectNamespace(const Context& ctx, const std::string& target);
  // `telepresence intercept ...`; "failed to create intercept: <cause>".
  Error createIntercept(const Context& ctx, const std::string& serviceName, const InterceptFlags& flags);
  // Whether `telepresence list --intercepts` shows an intercept of
  // serviceName; its error when the listing failed.
  std::expected<bool, Error> interceptListed(const Context& ctx, const std::string& serviceName);

  // One clean-up command of Telepresence, with what to say about it.
  struct Step {
    std::vector<std::string> args;  // of telepresence
    const char* failure = "";       // warning format, with the error
    std::string success;            // said in verbose mode
  };

 private:
  enum class Phase { Idle, SettingUp, Creating, Intercepting, CleaningUp, Finished };
  class Watcher;

  void onInterrupt();
  void cleanupThread();
  // The clean-up commands for what this run changed, in order.
  std::vector<Step> cleanupSteps() const;
  // Runs them; returns the commands left to run by hand (empty: all done).
  std::vector<std::string> cleanup(const Context& ctx);
  // The creation did not end in a running intercept (it failed its check or
  // was stopped half-way): whatever it and the setup changed is undone on
  // the clean-up thread, then why comes back (or the clean-up's failure).
  Error undoWithoutIntercept(const Context& ctx, const std::string& serviceName, Error why);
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
  std::string kubeContext_;         // where Telepresence connects: --context, else kubectl's current one
  Connection found_;                // how Telepresence was connected before this run
  bool switched_ = false;           // this run changed Telepresence's connection
  std::vector<std::string> undo_;   // the clean-up commands not run yet (for a forced exit)
  std::vector<std::string> leftByHand_;  // what the finished clean-up could not do
  bool interruptPending_ = false;   // arrived while the intercept was being created (which it stops)
  bool setupInterrupted_ = false;   // arrived during the checks or the namespace switch
  bool leaving_ = false;            // the foreground is done; the clean-up thread should end
  Context baseCtx_;                 // the caller's context of the current run
  std::unique_ptr<platform::sys::InterruptClaim> claim_;
  platform::context::CancelFunc cancelSetup_;
  platform::context::CancelFunc cancelCleanup_;  // ends the clean-up's budget early
  Context cleanupCtx_;
};

// The arguments of `telepresence` that create the intercept, in order:
// "intercept", the service, "--port", "<local>:<remote>", "--mount=<Mount>"
// ("--mount=false" when Mount is empty: no remote file system), then
// "--env-file <file>", "--global", "--http-header <h>" per header and
// "--replace" as requested.
std::vector<std::string> interceptArgs(const std::string& serviceName, const InterceptFlags& flags);
// flags.RemotePortName, or the local port as text when it is empty.
std::string getRemotePortName(const InterceptFlags& flags);

}  // namespace tarnwick::dev::services::intercept
