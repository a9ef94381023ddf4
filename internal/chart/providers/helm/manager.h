#pragma once
// HelmManager: the only component that runs helm. It checks that Helm is
// there, lists and inspects releases, installs Argo CD from the Argo project's
// chart repository with a fixed values file, and installs the app-of-apps
// chart from a local clone with the user's values and, when both exist, the
// local TLS certificate and key.
//
// Every call goes through the injected CommandExecutor, so in dry-run mode
// nothing runs and every operation succeeds; the installation commands then
// also carry "--dry-run". A cancelled context comes back as the context's own
// error (not wrapped), so callers can tell an interrupt from a failed
// installation; a context whose deadline passed (the installation's time
// budget) gives a TimeBudgetError. The temporary Argo CD values file ("argocd-values-*.yaml" in
// the temporary directory) never outlives the call that wrote it.
//
// On Ctrl-C helm is stopped the way the executor stops every child: one
// SIGTERM to its process group, then SIGKILL after the call's kill grace.
// Helm needs that grace to mark its release as failed and release its lock:
// every helm call carries HelmKillGrace in its ExecuteOptions.

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/chart/utils/types/types.h"
#include "internal/shared/executor/executor.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::providers::helm {

using platform::context::Context;
using platform::errors::Error;
using utils::types::ChartInfo;
using utils::types::ChartInstallConfig;

inline constexpr std::string_view ArgoRepositoryName = "argo";
inline constexpr std::string_view ArgoRepositoryURL = "https://argoproj.github.io/argo-helm";
inline constexpr std::string_view ArgoReleaseName = "argo-cd";
inline constexpr std::string_view ArgoChartReference = "argo/argo-cd";
inline constexpr std::string_view ArgoChartVersion = "8.2.7";
inline constexpr std::string_view ArgoNamespace = "argocd";
inline constexpr std::string_view ArgoWaitTimeout = "5m";
inline constexpr std::string_view AppOfAppsReleaseName = "app-of-apps";

// Time between the SIGTERM and the SIGKILL that stop an interrupted helm.
inline constexpr std::chrono::seconds HelmKillGrace{10};

// The installation's time budget (the chart install and bootstrap commands'
// --wait-timeout, the deadline of the context the installation runs under)
// ran out while a Helm step was running, and helm was stopped. Its text says
// so, which step it was, and what to do; it unwraps to the context's
// DeadlineExceeded().
class TimeBudgetError : public platform::errors::ErrorObject {
 public:
  TimeBudgetError(std::string step, std::string ns) : Step(std::move(step)), Namespace(std::move(ns)) {}
  std::string Message() const override;
  Error Unwrap() const override;

  std::string Step;       // "installing release argo-cd", ...
  std::string Namespace;  // where to look
};

// A release Helm will not touch because it is stuck in a pending state (an
// install, upgrade or rollback that was interrupted, or one still running
// elsewhere): helm says "another operation (install/upgrade/rollback) is in
// progress". The text names the release, its namespace, its state when helm
// told it, and the command that recovers it (Recovery: "helm rollback
// RELEASE -n NS", or "helm uninstall RELEASE -n NS" for a first install,
// with the kube context when one is named); --force recovers it
// automatically. Unwraps to helm's failure.
class ReleasePendingError : public platform::errors::ErrorObject {
 public:
  ReleasePendingError(std::string release, std::string ns, std::string status, std::string recovery, Error cause)
      : Release(std::move(release)),
        Namespace(std::move(ns)),
        Status(std::move(status)),
        Recovery(std::move(recovery)),
        Cause(std::move(cause)) {}
  std::string Message() const override;
  Error Unwrap() const override { return Cause; }

  std::string Release;
  std::string Namespace;
  std::string Status;  // "pending-install", "pending-upgrade", "pending-rollback"; empty when unknown
  std::string Recovery;
  Error Cause;
};

// Helm could not reach the cluster's API server ("Kubernetes cluster
// unreachable"): waiting does not mend that, so it is said with what to check
// (the cluster running, its API server answering) and not retried. Context is
// the kube context Helm was told to use (empty: the current one). Unwraps to
// helm's failure.
class ClusterUnreachableError : public platform::errors::ErrorObject {
 public:
  ClusterUnreachableError(std::string context, Error cause) : Context(std::move(context)), Cause(std::move(cause)) {}
  std::string Message() const override;
  Error Unwrap() const override { return Cause; }

  std::string Context;
  Error Cause;
};

// The Argo CD values: the Argo CD instance named "argocd", a Lua health check
// that lets Argo CD report the health of its own Application resources, and a
// longer repo-server exec time-out.
std::string_view ArgoCDValues();

class HelmManager {
 public:
  // io receives the progress and verbose lines. kubeContext: the context
  // the executor's calls name (it is bound to it), for the commands messages
  // tell the user to run; empty: none named. killGrace: what every helm
  // call carries as its ExecuteOptions::KillGrace.
  HelmManager(std::shared_ptr<shared::executor::CommandExecutor> executor, std::shared_ptr<platform::term::IOStreams> io,
              std::string kubeContext = "", std::chrono::nanoseconds killGrace = HelmKillGrace);

  // No error when "helm version --short" runs; ErrHelmNotAvailable otherwise.
  Error IsHelmInstalled(const Context& ctx);

  // True when "helm list -q -n <ns> [-f <release>]" prints a line equal to
  // release (lines trimmed). A failed listing returns the executor's error.
  std::expected<bool, Error> IsChartInstalled(const Context& ctx, const std::string& releaseName,
                                              const std::string& ns);

  // Installs or upgrades Argo CD 8.2.7 in "argocd": repo add (an "already
  // exists" answer is fine), repo update, then upgrade --install --wait with
  // the values file. Shows a spinner, or the line "Installing ArgoCD..." when
  // the configuration is silent or non-interactive. Errors: "failed to add
  // ArgoCD repository: ...", "failed to update Helm repositories: ...",
  // "failed to create temporary values file: ...", "failed to write values to
  // temporary file: ...", "failed to install ArgoCD: ...", or the context's
  // own error when it was cancelled. Helm's standard error is not in the
  // text: it stays in the executor's error (ToolFailure) for the reporter.
  // A release stuck in a pending state is recovered and installed again when
  // config.Force is set (said on a WARNING line); otherwise the failure
  // carries a ReleasePendingError. The same holds for the app-of-apps.
  Error InstallArgoCDWithProgress(const Context& ctx, const ChartInstallConfig& config);
  // The same without spinner or verbose lines; any repo add failure fails.
  Error InstallArgoCD(const Context& ctx, const ChartInstallConfig& config);

  // upgrade --install of the app-of-apps chart at config.AppOfApps->ChartPath
  // with its values file, namespace and time-out; the certificate and key go
  // in as "--set-file" pairs only when both paths are set and both files
  // exist. Errors: "app-of-apps configuration is required", "chart path is
  // required for app-of-apps installation", "failed to install app-of-apps:
  // ...", or the context's own cancellation error (Helm's words as above).
  Error InstallAppOfAppsFromLocal(const Context& ctx, const ChartInstallConfig& config, const std::string& certFile,
                                  const std::string& keyFile);

  // "helm status <release> -n <ns> --output json" succeeding means the
  // release exists: Name and Namespace as asked, Status "deployed", Version
  // "1.0.0" (helm's output is not read). Fails with "failed to get chart
  // status: ...".
  std::expected<ChartInfo, Error> GetChartStatus(const Context& ctx, const std::string& releaseName,
                                                 const std::string& ns);

 private:
  enum class Progress { Shown, Hidden };
  Error installArgoCD(const Context& ctx, const ChartInstallConfig& config, Progress progress);
  // helm with args (an upgrade of release in ns); a release stuck pending is
  // recovered and upgraded again when force is set, else reported.
  Error upgrade(const Context& ctx, const std::vector<std::string>& args, const std::string& release,
                const std::string& ns, bool force);
  platform::term::IOStreams& io() const;

  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::string kubeContext_;
};

std::shared_ptr<HelmManager> NewHelmManager(std::shared_ptr<shared::executor::CommandExecutor> executor,
                                            std::shared_ptr<platform::term::IOStreams> io,
                                            std::string kubeContext = "",
                                            std::chrono::nanoseconds killGrace = HelmKillGrace);

}  // namespace tarnwick::chart::providers::helm
