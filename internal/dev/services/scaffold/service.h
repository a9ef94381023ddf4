#pragma once
// The Skaffold development loop for one service of the developer's source
// tree: choose the Skaffold configuration, choose the cluster, reinstall
// the charts with Argo CD's automatic sync off, find the service's
// namespace, then run `skaffold dev` in the foreground with the terminal
// attached, up to three times.
//
// The chart reinstall runs on its own thread. It asks its questions first,
// for as long as the user needs; once the last is answered its budget (150
// seconds unless told otherwise) starts, and this thread waits for the
// reinstall or the budget, whichever comes first. When the budget runs out
// the reinstall's context is cancelled, which stops its kubectl and helm
// children (each runs in its own process group, ended as a group), and the
// command fails once the reinstall has really ended: Skaffold is not
// started on charts whose Argo CD may still sync over what it deploys.
//
// Skaffold runs in a process group of its own, so stopping it reaches every
// helper it started. While it runs this process claims the first signal:
// Ctrl-C is passed on to Skaffold (which ends its session calmly) and no
// further attempt starts; a termination or hang-up stops Skaffold's group
// (SIGTERM, then SIGKILL after a grace) and ends the command as cancelled.
// A second signal of any kind is the process's forced exit, which kills
// Skaffold's group even when it ignores both, and exits with status 130.

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/cluster/target/target.h"
#include "internal/dev/models/flags.h"
#include "internal/dev/models/services.h"
#include "internal/dev/providers/chart/provider.h"
#include "internal/dev/providers/kubectl/provider.h"
#include "internal/dev/ui/scaffold.h"
#include "internal/shared/executor/executor.h"
#include "platform/clock/clock.h"
#include "platform/process/process.h"
#include "platform/prompt/prompt.h"
#include "platform/sys/interrupts.h"
#include "platform/term/iostreams.h"

namespace tarnwick::dev::services::scaffold {

using models::Context;
using models::Error;
using models::ScaffoldFlags;
using ui::ServiceSelection;

// The time the chart reinstall may take once its questions are answered.
inline constexpr std::chrono::seconds kChartBudget{150};
// How long a reinstall whose budget ran out may take to stop.
inline constexpr std::chrono::seconds kChartStopGrace{10};
inline constexpr int kSkaffoldAttempts = 3;

// Runs Skaffold attempts on the terminal.
struct SkaffoldRunner {
  // Runs one attempt to its end; no error exactly when it succeeded. Ending
  // ctx stops it.
  std::function<Error(const Context& ctx, const platform::process::Options& options)> run;
  // Passes signal on to the attempt running now (Skaffold and everything it
  // started); does nothing when none runs. Called from another thread.
  std::function<void(int signal)> signal;
};
// The real one: platform::process::RunInteractive with Skaffold leading a
// process group of its own.
SkaffoldRunner TerminalSkaffoldRunner();

// What the workflow works with. io, prompter, clock, interrupts and
// runSkaffold are required (the command gives the factory's and
// TerminalSkaffoldRunner()); nothing falls back to a process-wide default.
struct Collaborators {
  std::shared_ptr<shared::executor::CommandExecutor> executor;
  std::shared_ptr<providers::kubectl::Provider> kubectlProvider;  // namespace search, context switch
  models::ListClustersFunc listClusters;
  std::shared_ptr<providers::chart::ChartReinstaller> reinstaller;
  std::shared_ptr<platform::term::IOStreams> io;
  std::shared_ptr<platform::prompt::Prompter> prompter;
  std::shared_ptr<platform::clock::Clock> clock;
  std::shared_ptr<platform::sys::InterruptSource> interrupts;
  SkaffoldRunner runSkaffold;
  std::string workDir = ".";  // where the search starts and "helm-values.yaml" lives
  // The time the chart reinstall may take once its questions are answered.
  std::chrono::nanoseconds chartBudget = kChartBudget;
};

class Service {
 public:
  Service(Collaborators collaborators, bool verbose);

  // The whole workflow. args may name the cluster; flags.KubeContext names
  // a kube context instead (no cluster is listed or chosen then). Every
  // kubectl and skaffold call names the chosen context. No Skaffold file and
  // no cluster are explained on screen and come back as reported errors
  // (ErrNoSkaffoldFiles(), "no clusters found"). Errors: the selection's
  // errors, "chart installation cancelled" (the user declined the reinstall;
  // Skaffold does not start), "chart install failed: <cause>", "chart
  // reinstall did not finish within <budget> and was stopped; ..." (with the
  // command to run again with more time), "chart reinstall did not stop
  // within <grace> after its budget", "skaffold dev failed: <cause>", and
  // runSkaffoldDev's already reported failure unchanged.
  Error RunScaffoldWorkflow(const Context& ctx, const std::vector<std::string>& args, const ScaffoldFlags& flags);

  // Discovery and choice of the Skaffold configuration: the service
  // flags.Service names, the only one under flags.NonInteractive, else the
  // one chosen from the menu.
  std::expected<ServiceSelection, Error> ShowSkaffoldConfigInfoAndSelectService(const ScaffoldFlags& flags = {});
  // The first argument, or the cluster chosen from the list (empty when the
  // user chose none). No cluster at all: an ERROR line and the reported
  // error "no clusters found". Under nonInteractive nothing is chosen: the
  // cluster must be named ("--non-interactive needs the cluster to develop
  // against: ...", listing the clusters there are).
  std::expected<std::string, Error> getClusterName(const std::vector<std::string>& args, bool nonInteractive = false);
  // flags.Namespace, else where a workload named after the service runs
  // ("default" when none is found).
  std::expected<std::string, Error> determineNamespace(const Context& ctx, const std::string& serviceName,
                                                       const ScaffoldFlags& flags);
  // Skaffold's development loop in the selection's directory, up to three
  // attempts. A third failure is an ERROR line and an already reported
  // error ("skaffold failed after 3 attempts: <cause>"); an attempt ended
  // by a termination or hang-up signal is "skaffold stopped (<signal>):
  // context canceled" (a cancellation); one the user stopped with Ctrl-C
  // ends the session without error.
  Error runSkaffoldDev(const Context& ctx, const ServiceSelection& selection, const ScaffoldFlags& flags);

  // Whether the Skaffold step is running (and was not interrupted).
  bool IsRunning() const { return isRunning_.load(); }
  // Marks the Skaffold step as stopped: no further attempt starts.
  void Stop() { isRunning_.store(false); }

 private:
  // The chart reinstall under its budget; no error: go on to Skaffold.
  Error reinstallCharts(const Context& ctx, const cluster::target::Target& where, const ScaffoldFlags& flags);

  Collaborators c_;
  bool verbose_;
  std::atomic<bool> isRunning_{false};
  std::atomic<bool> interrupted_{false};
};

std::shared_ptr<Service> NewService(Collaborators collaborators, bool verbose);

// The arguments of the development loop: dev [--kube-context <ctx>]
// --cache-artifacts=false -n <namespace> [--verbosity info].
std::vector<std::string> skaffoldArgs(const std::string& ns, bool verbose, const std::string& kubeContext = "");

}  // namespace tarnwick::dev::services::scaffold
