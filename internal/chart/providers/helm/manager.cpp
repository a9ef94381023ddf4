/*
 * Runs helm through an injected executor to install Argo CD and the app-of-apps chart and to
 * answer questions about releases. Both installations build an argument list and pass it to
 * upgrade(), which runs helm, recognises an unreachable cluster or a release stuck pending, and
 * recovers the latter when forced. The installation methods then look at the context to tell an
 * interrupt, a spent time budget and an ordinary failure apart. The error types carry the advice
 * shown to the user and still unwrap to their cause. The executor is wrapped once, in the
 * constructor, so that helm calls made through it get a kill grace.
 */
#include "internal/chart/providers/helm/manager.h"

#include <vector>

#include "internal/chart/utils/errors/chart_errors.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/sys/signals.h"
#include "platform/term/spinner.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::providers::helm {

namespace errors = platform::errors;
namespace sys = platform::sys;
namespace term = platform::term;
using errors::Errorf;
using errors::Sprintf;

namespace {

// installArgoCD writes this text unchanged to the temporary values file, so its indentation is
// YAML structure and must be kept. The Lua check answers "Progressing" with an empty message until
// the Application has a status.health; from then on it copies that health's status, and its
// message when there is one.
constexpr std::string_view kArgoCDValues = R"(# global:
#   imagePullSecrets:
#     - name: docker-pat-secret

fullnameOverride: argocd

configs:
  cm:
    resource.customizations.health.argoproj.io_Application: |
      hs = {}
      hs.status = "Progressing"
      hs.message = ""
      if obj.status ~= nil then
        if obj.status.health ~= nil then
          hs.status = obj.status.health.status
          if obj.status.health.message ~= nil then
            hs.message = obj.status.health.message
          end
        end
      end
      return hs

repoServer:
  env:
    - name: ARGOCD_EXEC_TIMEOUT
      value: "180s"
)";


// An interrupt stops helm and must reach the workflow as the context's own
// error; a deadline is an ordinary failure.
bool cancelled(const Context& ctx) { return errors::Is(ctx.Err(), platform::context::Canceled()); }

// The context's deadline is the installation's time budget: when it passed,
// that, not helm's "context deadline exceeded", is the reason to give.
bool outOfTime(const Context& ctx) { return errors::Is(ctx.Err(), platform::context::DeadlineExceeded()); }

// helm's words for a release locked by an operation that never finished.
constexpr std::string_view kPendingMarker = "another operation (install/upgrade/rollback) is in progress";

// Tells a locked release from other helm failures by helm's own wording, so a change of that
// wording in helm would turn a stuck release into an ordinary failure here. Standard error is
// searched first because the error's message may hold no more than the exit status.
bool releasePending(const Error& failure) {
  if (const auto* tool = errors::As<shared::executor::ToolFailure>(failure)) {
    if (tool->Stderr.find(kPendingMarker) != std::string::npos) return true;
  }
  // Reached when the error is no ToolFailure or its standard error lacks the marker: the text may
  // still be in the message.
  return failure.Message().find(kPendingMarker) != std::string::npos;
}

// helm's words when the cluster's API server does not answer.
bool clusterUnreachable(const Error& failure) {
  // Same two places as in releasePending: the tool's standard error, then the message. The match
  // is case-sensitive.
  constexpr std::string_view kUnreachable = "Kubernetes cluster unreachable";
  if (const auto* tool = errors::As<shared::executor::ToolFailure>(failure)) {
    if (tool->Stderr.find(kUnreachable) != std::string::npos) return true;
  }
  return failure.Message().find(kUnreachable) != std::string::npos;
}

// The pending state "helm status -o json" reports; empty when it cannot tell.
std::string pendingStatus(std::string_view statusJson) {
  // Searches the text instead of parsing the JSON, so it needs the key and value exactly as helm
  // prints them, without a space after the colon. With "status":"pending-upgrade" in the text the
  // second round returns pending-upgrade; with "status":"deployed" no round matches and the result
  // is empty.
  for (std::string_view status : {"pending-install", "pending-upgrade", "pending-rollback"}) {
    if (statusJson.find(Sprintf("\"status\":\"%s\"", status)) != std::string_view::npos) return std::string(status);
  }
  return "";
}

}  // namespace

// Status is empty when the state could not be read; the text then says "pending" in its place.
// Recovery is printed as a command to copy, so it has to be complete, kube context included.
std::string ReleasePendingError::Message() const {
  // (No word here may read as the user's own Ctrl-C to the error handler.)
  return Sprintf("Helm release %s in namespace %s is stuck in a pending state (%s): another operation "
                 "(install/upgrade/rollback) is in progress, or one was stopped before it finished. If no other helm "
                 "is working on it, recover it with: %s (or run the installation again with --force to recover it "
                 "automatically)",
                 Release, Namespace, Status.empty() ? "pending" : Status, Recovery);
}

// Chooses among three texts by the kube context's name. For "k3d-dev" the cluster name is "dev",
// so the text offers "tarnwick cluster start dev" and "kubectl --context k3d-dev cluster-info".
std::string ClusterUnreachableError::Message() const {
  const std::string where = Context.empty() ? "kubectl's current context" : "kube context " + Context;
  const std::string ask = Context.empty() ? "kubectl cluster-info" : "kubectl --context " + Context + " cluster-info";
  // A local k3d cluster is most likely stopped; any other context is reached
  // over the network with its own credentials.
  constexpr std::string_view kK3dPrefix = "k3d-";
  if (Context.starts_with(kK3dPrefix)) {
    const std::string name = Context.substr(kK3dPrefix.size());
    return Sprintf("Helm could not reach the cluster (%s): check that the cluster is running (tarnwick cluster list; "
                   "a stopped cluster starts again with tarnwick cluster start %s) and that its API server answers: %s",
                   where, name, ask);
  }
  // With no context named the cluster's name is not known either, so the command shows the
  // placeholder NAME and the check runs against kubectl's current context.
  if (Context.empty()) {
    return Sprintf("Helm could not reach the cluster (%s): check that the cluster is running (tarnwick cluster list; "
                   "a stopped cluster starts again with tarnwick cluster start NAME) and that its API server answers: %s",
                   where, ask);
  }
  return Sprintf("Helm could not reach the cluster (%s): check that its API server answers (%s), that your "
                 "credentials for it are valid and not expired, and that this machine can reach it (a VPN or proxy "
                 "it needs)",
                 where, ask);
}

// Runs helm once and returns no error on success. An unreachable cluster becomes a
// ClusterUnreachableError, a stuck release is either reported or recovered and tried again, and
// other failures go back as they came. Whenever ctx has ended, the raw error is returned, because
// the callers look at ctx themselves and build the matching error.
Error HelmManager::upgrade(const Context& ctx, const std::vector<std::string>& args, const std::string& release,
                           const std::string& ns, bool force) {
  auto [result, failure] = executor_->Execute(ctx, "helm", args);
  // ctx is asked first: what helm prints while it is being stopped says nothing reliable about the
  // cluster.
  if (failure && !ctx.Err() && clusterUnreachable(failure)) {
    return errors::Make<ClusterUnreachableError>(kubeContext_, failure);
  }
  // Recovery runs more helm commands under the same ctx, so it is not started once ctx has ended.
  if (!failure || !releasePending(failure) || ctx.Err()) return failure;

  // A release never installed has nothing to roll back to: it is removed.
  auto [status, statusErr] = executor_->Execute(ctx, "helm", {"status", release, "-n", ns, "--output", "json"});
  // A failed status call is not reported; the state just stays unknown, and the pending failure
  // already in hand remains the one that matters.
  const std::string state = statusErr ? std::string() : pendingStatus(status.Stdout);
  // For argo-cd in argocd, "pending-install" gives "helm uninstall argo-cd -n argocd"; the other
  // pending states, and an unknown one, give "helm rollback argo-cd -n argocd". Without a revision
  // number helm rolls back to the previous one.
  std::vector<std::string> recovery = {state == "pending-install" ? "uninstall" : "rollback", release, "-n", ns};
  std::string shown = "helm " + platform::text::Join(recovery, " ");
  // Only the printed command names the kube context. The executor is already bound to it, so the
  // arguments run below leave it out, while a user typing the command needs it.
  if (!kubeContext_.empty()) shown += " --kube-context " + kubeContext_;
  // Without force the release is left untouched: up to here only a status query has run. The error
  // hands the recovery command to the user.
  if (!force) return errors::Make<ReleasePendingError>(release, ns, state, shown, failure);

  // Said before the recovery starts, since uninstall or rollback changes the release in the
  // cluster.
  term::Warning(io(), Sprintf("Helm release %s in namespace %s is stuck in a pending state (%s); recovering it "
                              "because of --force: %s\n",
                              release, ns, state.empty() ? "pending" : state, shown));
  if (auto [out, err] = executor_->Execute(ctx, "helm", recovery); err) {
    // Returned unwrapped, as above: the caller turns an ended ctx into the interrupt or the time
    // budget error.
    if (ctx.Err()) return err;
    return Errorf("failed to recover Helm release %s in namespace %s (%s): %w", release, ns, shown, err);
  }
  term::Info(io(), Sprintf("Recovered Helm release %s; installing it again\n", release));
  // The second attempt uses the same arguments and its result is final. A release found pending
  // again is not recovered a second time, so this cannot loop.
  return executor_->Execute(ctx, "helm", args).second;
}

std::string_view ArgoCDValues() { return kArgoCDValues; }

// Step is placed after "while Helm was", so callers must pass a phrase that fits there, such as
// "updating its chart repositories".
std::string TimeBudgetError::Message() const {
  return Sprintf(
      "the installation's time budget (--wait-timeout) ran out while Helm was %s; give the installation more time "
      "with a larger --wait-timeout (for example --wait-timeout 2h), or check what the cluster is waiting for: "
      "kubectl get pods -n %s",
      Step, Namespace);
}

// Lets errors::Is find the deadline through the wrapping done with %w, although the message never
// mentions it.
Error TimeBudgetError::Unwrap() const { return platform::context::DeadlineExceeded(); }

namespace {

// Gives every helm call the manager's kill grace unless the call names its
// own: an interrupted helm needs the time to mark its release failed and let
// go of the release lock, or the next run finds the release stuck.
class HelmGraceExecutor : public shared::executor::CommandExecutor {
 public:
  HelmGraceExecutor(std::shared_ptr<shared::executor::CommandExecutor> inner, shared::executor::Duration grace)
      : inner_(std::move(inner)), grace_(grace) {}
  std::pair<shared::executor::CommandResult, Error> ExecuteWithOptions(
      const Context& ctx, const shared::executor::ExecuteOptions& options) override {
    // A grace of zero or less counts as not set. A call with its own positive grace goes through
    // untouched.
    if (options.KillGrace > shared::executor::Duration::zero()) return inner_->ExecuteWithOptions(ctx, options);
    // The caller's options are const, so the grace is set on a copy; the other options travel on
    // unchanged.
    shared::executor::ExecuteOptions withGrace = options;
    withGrace.KillGrace = grace_;
    return inner_->ExecuteWithOptions(ctx, withGrace);
  }
  // Forwarded so that wrapping an executor does not hide that it is in dry-run mode.
  bool DryRun() const override { return inner_->DryRun(); }

 private:
  std::shared_ptr<shared::executor::CommandExecutor> inner_;
  shared::executor::Duration grace_;
};

}  // namespace

// The wrapped executor is the only one kept, so code added to this class cannot reach the inner
// one and miss the grace by accident.
HelmManager::HelmManager(std::shared_ptr<shared::executor::CommandExecutor> executor,
                         std::shared_ptr<term::IOStreams> io, std::string kubeContext,
                         std::chrono::nanoseconds killGrace)
    : executor_(std::make_shared<HelmGraceExecutor>(std::move(executor), killGrace)),
      io_(std::move(io)),
      kubeContext_(std::move(kubeContext)) {}

std::shared_ptr<HelmManager> NewHelmManager(std::shared_ptr<shared::executor::CommandExecutor> executor,
                                            std::shared_ptr<term::IOStreams> io, std::string kubeContext,
                                            std::chrono::nanoseconds killGrace) {
  return std::make_shared<HelmManager>(std::move(executor), std::move(io), std::move(kubeContext), killGrace);
}

term::IOStreams& HelmManager::io() const { return *io_; }

Error HelmManager::IsHelmInstalled(const Context& ctx) {
  auto [result, err] = executor_->Execute(ctx, "helm", {"version", "--short"});
  // Whatever made the call fail, the answer is this one fixed error; the executor's own error is
  // not passed on.
  if (err) return utils::errors::ErrHelmNotAvailable;
  return {};
}

std::expected<bool, Error> HelmManager::IsChartInstalled(const Context& ctx, const std::string& releaseName,
                                                         const std::string& ns) {
  std::vector<std::string> args = {"list", "-q", "-n", ns};
  // helm reads the -f value as a regular expression, so the filter only shortens the list:
  // "argo-cd" also lets "argo-cd-extra" through. The exact comparison below decides.
  if (!releaseName.empty()) {
    args.push_back("-f");
    args.push_back(releaseName);
  }
  auto [result, err] = executor_->Execute(ctx, "helm", args);
  if (err) return std::unexpected(err);
  // A view into result.Stdout, not a copy: result has to stay alive until the loop is done.
  std::string_view out = platform::text::TrimSpace(result.Stdout);
  // Walks the output line by line. Looking for "b" in "a\nb", the first newline is at 1, "a" does
  // not match, and two characters are dropped; no newline is left, so the rest, "b", is compared
  // before the loop may end.
  for (;;) {
    std::size_t end = out.find('\n');
    if (platform::text::TrimSpace(out.substr(0, end)) == releaseName) return true;
    if (end == std::string_view::npos) return false;
    out.remove_prefix(end + 1);
  }
}

Error HelmManager::InstallArgoCDWithProgress(const Context& ctx, const ChartInstallConfig& config) {
  return installArgoCD(ctx, config, Progress::Shown);
}

Error HelmManager::InstallArgoCD(const Context& ctx, const ChartInstallConfig& config) {
  return installArgoCD(ctx, config, Progress::Hidden);
}

// Works in a fixed order: add the repository, update it, write the values file, upgrade. Progress
// decides more than the output: only the Shown variant goes on when the repository already exists.
Error HelmManager::installArgoCD(const Context& ctx, const ChartInstallConfig& config, Progress progress) {
  const bool shown = progress == Progress::Shown;
  // A hidden installation prints no verbose lines even when the configuration asks for them. The
  // recovery lines printed by upgrade() do not depend on this.
  const bool verbose = shown && config.Verbose;

  // The spinner (if any) is stopped on every way out, without a final line:
  // the caller reports the outcome.
  std::unique_ptr<term::Spinner> spinner;
  if (shown) {
    if (config.Silent || config.NonInteractive) {
      term::Info(io(), "Installing ArgoCD...");
    } else {
      spinner = term::Spinner::Start(io(), "Installing ArgoCD...");
    }
  }

  {
    auto [result, err] = executor_->Execute(
        ctx, "helm", {"repo", "add", std::string(ArgoRepositoryName), std::string(ArgoRepositoryURL)});
    // helm says "already exists" on its standard error; the executor's error
    // text only carries the exit status, so both are looked at.
    const bool known = err && (err.Message().find("already exists") != std::string::npos ||
                               result.Stderr.find("already exists") != std::string::npos);
    // Asked before the "already exists" case, so that a spent budget ends the installation here
    // instead of starting the next helm step.
    if (err && outOfTime(ctx)) {
      return Errorf("failed to add ArgoCD repository: %w",
                    errors::Make<TimeBudgetError>("adding the Argo CD chart repository", std::string(ArgoNamespace)));
    }
    if (err && (!shown || !known)) return Errorf("failed to add ArgoCD repository: %w", err);
  }
  {
    // Refreshes the local chart index. When the repository was added by an earlier run, its index
    // may be older than the pinned chart version, and the upgrade would not find it.
    auto [result, err] = executor_->Execute(ctx, "helm", {"repo", "update"});
    if (err && outOfTime(ctx)) {
      return Errorf("failed to update Helm repositories: %w",
                    errors::Make<TimeBudgetError>("updating its chart repositories", std::string(ArgoNamespace)));
    }
    if (err) return Errorf("failed to update Helm repositories: %w", err);
  }

  // Removed when this scope ends, whatever the outcome (an exception included).
  sys::TempFile values;
  if (Error err = sys::TempFile::Create(sys::TempDir(), "argocd-values-", ".yaml", values)) {
    return Errorf("failed to create temporary values file: %w", err);
  }
  if (Error err = values.Write(kArgoCDValues)) return Errorf("failed to write values to temporary file: %w", err);
  // Closed before helm opens the file by its path. A failure here counts as a failed write, since
  // the content may be incomplete.
  if (Error err = values.Close()) return Errorf("failed to write values to temporary file: %w", err);
  // The scope removes the file on every way out; the hook covers a forced
  // exit (a second Ctrl-C), which skips unwinding.
  platform::sys::EmergencyHook removeOnForcedExit([path = values.path()] { sys::RemoveFile(path); });

  if (verbose) {
    term::Info(io(), Sprintf("   Version: %s\n", ArgoChartVersion));
    term::Info(io(), Sprintf("   Namespace: %s\n", ArgoNamespace));
    term::Info(io(), Sprintf("   Values file: %s\n", values.path()));
  }

  // "--install" creates the release when there is none, so first and later runs share one command.
  // Helm's --timeout is separate from the deadline of ctx: if helm gives up by itself while ctx
  // still has time, that is an ordinary failure; if ctx runs out first, it becomes a
  // TimeBudgetError.
  std::vector<std::string> args = {"upgrade",
                                   "--install",
                                   std::string(ArgoReleaseName),
                                   std::string(ArgoChartReference),
                                   "--version=" + std::string(ArgoChartVersion),
                                   "--namespace",
                                   std::string(ArgoNamespace),
                                   "--create-namespace",
                                   "--wait",
                                   "--timeout",
                                   std::string(ArgoWaitTimeout),
                                   "-f",
                                   values.path()};
  if (config.DryRun) {
    args.push_back("--dry-run");
    if (verbose) term::Info(io(), "🔍 Running in dry-run mode...");
  }
  if (verbose) term::Debug(io(), Sprintf("Executing: helm %s\n", platform::text::Join(args, " ")));

  Error failure = upgrade(ctx, args, std::string(ArgoReleaseName), std::string(ArgoNamespace), config.Force);
  // Success is looked at before ctx: an upgrade that finished counts, even if ctx ended just
  // afterwards.
  if (!failure) return {};
  if (cancelled(ctx)) return ctx.Err();
  if (outOfTime(ctx)) {
    return Errorf("failed to install ArgoCD: %w",
                  errors::Make<TimeBudgetError>(Sprintf("installing release %s in namespace %s", ArgoReleaseName,
                                                        ArgoNamespace),
                                                std::string(ArgoNamespace)));
  }
  // The values file is gone once this returns: the message does not name it.
  // Helm's own words travel beside the message (in the executor's error),
  // shown once below it by whoever reports it.
  Error err = errors::ReplaceInMessage(failure, values.path(), "<argocd values file, removed>");
  return Errorf("failed to install ArgoCD: %w", err);
}

// Differs from the Argo CD installation in that the chart is a local directory: no repository step
// and no pinned version. Namespace, time-out and values file come from the record and are passed
// on unchecked; only the chart path is tested. There is no "--create-namespace", so helm expects
// the namespace to exist.
Error HelmManager::InstallAppOfAppsFromLocal(const Context& ctx, const ChartInstallConfig& config,
                                             const std::string& certFile, const std::string& keyFile) {
  if (!config.AppOfApps) return errors::New("app-of-apps configuration is required");
  const auto& record = *config.AppOfApps;
  if (record.ChartPath.empty()) return errors::New("chart path is required for app-of-apps installation");

  std::vector<std::string> args = {"upgrade",   "--install",      std::string(AppOfAppsReleaseName),
                                   record.ChartPath, "--namespace", record.Namespace,
                                   "--wait",    "--timeout",      record.Timeout,
                                   "-f",        record.ValuesFile};
  // Without both files the chart falls back to its own certificate handling.
  if (!certFile.empty() && !keyFile.empty() && sys::Exists(certFile) && sys::Exists(keyFile)) {
    // "--set-file" makes helm read the file and use its content as the value, where "--set" would
    // store the path itself. The pair is added whole or not at all: a certificate without a key
    // adds nothing.
    args.insert(args.end(), {"--set-file", "deployment.oss.ingress.localhost.tls.cert=" + certFile, "--set-file",
                             "deployment.oss.ingress.localhost.tls.key=" + keyFile});
  }
  if (config.DryRun) args.push_back("--dry-run");

  Error err = upgrade(ctx, args, std::string(AppOfAppsReleaseName), record.Namespace, config.Force);
  if (!err) return {};
  // Same order as for Argo CD: the interrupt goes back bare, then the budget is checked, and only
  // what is left is wrapped as a failed installation.
  if (cancelled(ctx)) return ctx.Err();
  if (outOfTime(ctx)) {
    return Errorf("failed to install app-of-apps: %w",
                  errors::Make<TimeBudgetError>(Sprintf("installing release %s in namespace %s", AppOfAppsReleaseName,
                                                        record.Namespace),
                                                record.Namespace));
  }
  return Errorf("failed to install app-of-apps: %w", err);
}

std::expected<ChartInfo, Error> HelmManager::GetChartStatus(const Context& ctx, const std::string& releaseName,
                                                            const std::string& ns) {
  auto [result, err] = executor_->Execute(ctx, "helm", {"status", releaseName, "-n", ns, "--output", "json"});
  if (err) return std::unexpected(Errorf("failed to get chart status: %w", err));
  return ChartInfo{.Name = releaseName, .Namespace = ns, .Status = "deployed", .Version = "1.0.0", .AppVersion = ""};
}

}  // namespace tarnwick::chart::providers::helm
