#pragma once
// The wait's presenter: turns the policy's states into what the user sees.
// On a terminal a spinner whose line carries "N/M applications ready" and,
// when an application is Degraded, its name and Argo CD's message; off a
// terminal (a pipe, a CI log) one line whenever the picture changes, and a
// line of its own for an application that turns Degraded or is being
// deleted. Silent (a run without questions) has no spinner: an INFO line
// opens it and the lines follow as off a terminal. Every end
// leaves a final line (success, failure) or, on an interrupt, nothing.

#include <memory>
#include <set>
#include <string>

#include "internal/chart/providers/argocd/policy.h"
#include "platform/clock/clock.h"
#include "platform/term/iostreams.h"
#include "platform/term/spinner.h"

namespace tarnwick::chart::providers::argocd {

// "ArgoCD: 2/5 applications ready (1m4s); waiting for a, b, c, d, e and 2 more"
// or "ArgoCD: no applications listed yet (4s)".
std::string ProgressLine(const WaitState& state, const std::string& elapsed);
// "grafana is Degraded: <message>" (the message left out when Argo CD gives none).
std::string DegradedLine(const ApplicationRecord& app);

struct PresenterOptions {
  bool Silent = false;   // no spinner: an opening INFO line, then lines as off a terminal
  bool Verbose = false;  // the progress lines also on a terminal, with each application's reason
};

class WaitPresenter {
 public:
  WaitPresenter(platform::term::IOStreams& io, std::shared_ptr<platform::clock::Clock> clock, PresenterOptions options);
  ~WaitPresenter();

  // The opening: the spinner, or its line.
  void Begin();
  // Shows state, elapsed since watching began.
  void Show(const WaitState& state, std::chrono::nanoseconds elapsed);
  void Succeed();
  // The spinner ends with the ERROR line reason ("Timeout after 30m0s").
  void Fail(const std::string& reason);
  // The spinner goes away without a line (an interrupt). Safe from any thread.
  void Stop();

 private:
  platform::term::IOStreams& io_;
  std::shared_ptr<platform::clock::Clock> clock_;
  PresenterOptions options_;
  std::unique_ptr<platform::term::Spinner> spinner_;
  bool animated_ = false;
  std::string lastLine_;                // the last progress line printed
  std::set<std::string> degraded_;      // said to be Degraded, until they are not
  std::set<std::string> deleting_;      // said to be being deleted
};

}  // namespace tarnwick::chart::providers::argocd
