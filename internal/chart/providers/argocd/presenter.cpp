#include "internal/chart/providers/argocd/presenter.h"

#include <algorithm>

#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::providers::argocd {

namespace term = platform::term;
using platform::errors::Sprintf;

namespace {

constexpr std::string_view kTitle = "Installing ArgoCD applications...";
// Names in one progress line; the rest are counted.
constexpr std::size_t kProgressNames = 5;

std::string roundedElapsed(std::chrono::nanoseconds d) {
  if (d < std::chrono::nanoseconds::zero()) d = std::chrono::nanoseconds::zero();
  return platform::errors::FormatDuration(std::chrono::round<std::chrono::seconds>(d));
}

}  // namespace

std::string ProgressLine(const WaitState& state, const std::string& elapsed) {
  if (state.Total == 0) return Sprintf("ArgoCD: no applications listed yet (%s)", elapsed);
  std::string line = Sprintf("ArgoCD: %d/%d applications ready (%s)", state.Ready, state.Total, elapsed);
  std::vector<std::string> waiting;
  for (const auto& app : state.NotReady) waiting.push_back(app.Name);
  waiting.insert(waiting.end(), state.Unlisted.begin(), state.Unlisted.end());
  if (waiting.empty()) return line;
  std::vector<std::string> named(waiting.begin(),
                                 waiting.begin() + static_cast<long>(std::min(kProgressNames, waiting.size())));
  line += "; waiting for " + platform::text::Join(named, ", ");
  if (waiting.size() > named.size()) line += Sprintf(" and %d more", waiting.size() - named.size());
  return line;
}

std::string DegradedLine(const ApplicationRecord& app) {
  std::string reason = Reason(app);
  return reason.empty() ? app.Name + " is Degraded" : app.Name + " is Degraded: " + reason;
}

WaitPresenter::WaitPresenter(term::IOStreams& io, std::shared_ptr<platform::clock::Clock> clock,
                             PresenterOptions options)
    : io_(io), clock_(std::move(clock)), options_(options) {}

WaitPresenter::~WaitPresenter() { Stop(); }

void WaitPresenter::Begin() {
  if (options_.Silent) {
    term::Info(io_, std::string(kTitle));
    return;
  }
  auto clock = clock_;
  // Removed when merely stopped (an interrupt), so no frozen frame stays on
  // screen; every other end replaces it with its final line.
  spinner_ = term::Spinner::Start(io_, std::string(kTitle),
                                  term::SpinnerOptions{.show_elapsed = true,
                                                       .remove_when_stopped = true,
                                                       .now = [clock] { return clock->Monotonic(); }});
  animated_ = spinner_->Animated();
}

void WaitPresenter::Show(const WaitState& state, std::chrono::nanoseconds elapsed) {
  // Applications being deleted are said once each: the wait does not wait for them.
  for (const auto& name : state.Deleting) {
    if (deleting_.insert(name).second) term::Info(io_, name + " is being deleted: not waited for");
  }
  // An application that turns Degraded is named at once, with Argo CD's
  // reason; the wait goes on, since it may recover.
  std::set<std::string> degradedNow;
  const ApplicationRecord* firstDegraded = nullptr;
  for (const auto& app : state.NotReady) {
    if (app.Health != "Degraded") continue;
    degradedNow.insert(app.Name);
    if (!firstDegraded) firstDegraded = &app;
    if (!animated_ && !degraded_.contains(app.Name)) term::Warning(io_, DegradedLine(app));
  }
  degraded_ = std::move(degradedNow);

  if (animated_) {
    std::string text = std::string(kTitle);
    if (state.Total > 0) text += Sprintf(" %d/%d applications ready", state.Ready, state.Total);
    if (firstDegraded) text += " - " + DegradedLine(*firstDegraded);
    spinner_->UpdateText(std::move(text));
    spinner_->Tick();  // shown now, not at the next frame
    if (!options_.Verbose) return;
  }
  // Off a terminal (and in verbose mode everywhere) a line whenever the
  // picture changes; the elapsed time alone is no change.
  std::string key = ProgressLine(state, "");
  if (key == lastLine_) return;
  lastLine_ = std::move(key);
  term::Info(io_, ProgressLine(state, roundedElapsed(elapsed)));
  if (options_.Verbose) {
    for (const auto& app : state.NotReady) {
      std::string reason = Reason(app);
      term::Info(io_, Sprintf("  %s (%s)%s", app.Name, StateText(app), reason.empty() ? "" : ": " + reason));
    }
  }
}

void WaitPresenter::Succeed() {
  if (spinner_) {
    spinner_->Success("All ArgoCD applications installed");
  } else {
    term::Success(io_, "All ArgoCD applications installed");
  }
}

void WaitPresenter::Fail(const std::string& reason) {
  if (spinner_) spinner_->Fail(reason);
}

void WaitPresenter::Stop() {
  if (spinner_) spinner_->Stop();
}

}  // namespace tarnwick::chart::providers::argocd
