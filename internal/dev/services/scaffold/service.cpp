#include "internal/dev/services/scaffold/service.h"

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include "internal/cluster/target/target.h"
#include "internal/cluster/ui/selector.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/executor/real_executor.h"
#include "platform/clock/duration.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"

namespace tarnwick::dev::services::scaffold {

namespace term = platform::term;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {

// What the reinstall thread hands back. Shared with that thread, which may
// outlive the wait when a reinstall refuses to stop.
struct ReinstallState {
  std::mutex mu;
  std::condition_variable changed;
  bool answered = false;  // the reinstall asked its last question
  bool done = false;
  Error result;
};

// Waits until state->done or until d has passed on clock, whichever comes
// first. True when the reinstall finished in time. The timer is a thread of
// its own sleeping on the clock, stopped as soon as the wait is over.
bool waitForReinstall(const std::shared_ptr<ReinstallState>& state, platform::clock::Clock& clock,
                      const Context& ctx, platform::clock::Duration d) {
  bool expired = false;
  bool finished = false;
  // Only this wait ends the timer, not the caller's context: a cancelled
  // caller still waits for the reinstall, which stops with it.
  auto [timerCtx, stopTimer] = platform::context::WithCancel(platform::context::WithoutCancel(ctx));
  std::thread timer([&, timerCtx = timerCtx] {
    clock.Sleep(timerCtx, d);
    std::lock_guard lock(state->mu);
    if (!finished) expired = true;
    state->changed.notify_all();
  });
  {
    std::unique_lock lock(state->mu);
    state->changed.wait(lock, [&] { return state->done || expired; });
    finished = true;
  }
  stopTimer();
  timer.join();
  std::lock_guard lock(state->mu);
  return state->done;
}

}  // namespace

SkaffoldRunner TerminalSkaffoldRunner() {
  // The attempt running now, for signal (-1: none).
  auto running = std::make_shared<std::atomic<pid_t>>(-1);
  SkaffoldRunner runner;
  runner.run = [running](const Context& ctx, const platform::process::Options& options) {
    platform::process::Options own = options;
    own.own_group = true;
    own.on_start = [running](pid_t pid) { running->store(pid); };
    Error err = platform::process::RunInteractive(ctx, own).second;
    running->store(-1);
    return err;
  };
  runner.signal = [running](int signal) {
    // The registry refuses a child already reaped, so a stale id is harmless.
    if (pid_t pid = running->load(); pid > 0) platform::process::SignalChild(pid, signal);
  };
  return runner;
}

Service::Service(Collaborators collaborators, bool verbose) : c_(std::move(collaborators)), verbose_(verbose) {
  if (c_.workDir.empty()) c_.workDir = ".";
}

std::shared_ptr<Service> NewService(Collaborators collaborators, bool verbose) {
  return std::make_shared<Service>(std::move(collaborators), verbose);
}

std::vector<std::string> skaffoldArgs(const std::string& ns, bool verbose, const std::string& kubeContext) {
  std::vector<std::string> args = {"dev", "--cache-artifacts=false", "-n", ns};
  if (verbose) {
    args.push_back("--verbosity");
    args.push_back("info");
  }
  return cluster::target::WithContext("skaffold", args, kubeContext);
}

std::expected<ServiceSelection, Error> Service::ShowSkaffoldConfigInfoAndSelectService(const ScaffoldFlags& flags) {
  ui::SkaffoldUI skaffoldUI(verbose_, c_.io, c_.prompter, c_.workDir);
  return skaffoldUI.DiscoverAndSelectService(ui::ServiceChoice{.name = flags.Service, .onlyOne = flags.NonInteractive});
}

std::expected<std::string, Error> Service::getClusterName(const std::vector<std::string>& args, bool nonInteractive) {
  if (!args.empty()) return args.front();
  auto clusters = c_.listClusters ? c_.listClusters()
                                  : std::expected<std::vector<cluster::models::ClusterInfo>, Error>(
                                        std::unexpected(platform::errors::New("no cluster list available")));
  // A listing that failed is not "no clusters": its own error says why.
  if (!clusters) return std::unexpected(clusters.error());
  if (clusters->empty()) {
    if (verbose_) term::Info(*c_.io, "Found 0 clusters\n");
    term::Error(*c_.io, "No clusters found. Create a cluster first with: tarnwick cluster create");
    // Nothing to develop against: that is a failure, not a quiet success.
    Error noCluster = platform::errors::New("no clusters found");
    return std::unexpected(shared::errors::NewAlreadyHandledError(
        clusters ? noCluster : platform::errors::Errorf("%v: %w", noCluster, clusters.error())));
  }
  if (verbose_) {
    term::Info(*c_.io, Sprintf("Found %d clusters\n", clusters->size()));
    for (const auto& cluster : *clusters) term::Info(*c_.io, Sprintf("  - %s (%s)\n", cluster.Name, cluster.Status));
  }
  if (nonInteractive) {
    // The charts are reinstalled on it: never one the user did not name.
    std::vector<std::string> names;
    for (const auto& cluster : *clusters) names.push_back(cluster.Name);
    return std::unexpected(Errorf("--non-interactive needs the cluster to develop against: name it (tarnwick dev "
                                  "skaffold NAME) or use --context; clusters: %s",
                                  platform::text::Join(names, ", ")));
  }
  cluster::ui::Selector selector("scaffold", c_.io, c_.prompter);
  return selector.SelectCluster(*clusters, {});
}

std::expected<std::string, Error> Service::determineNamespace(const Context& ctx, const std::string& serviceName,
                                                              const ScaffoldFlags& flags) {
  if (!flags.Namespace.empty()) return flags.Namespace;
  return c_.kubectlProvider->FindResourceNamespace(ctx, serviceName);
}

Error Service::RunScaffoldWorkflow(const Context& ctx, const std::vector<std::string>& args,
                                   const ScaffoldFlags& flags) {
  auto selection = ShowSkaffoldConfigInfoAndSelectService(flags);
  if (!selection) {
    // The missing file was explained with hints already.
    if (platform::errors::Is(selection.error(), ui::ErrNoSkaffoldFiles())) {
      return shared::errors::NewAlreadyHandledError(selection.error());
    }
    return selection.error();
  }
  term::Info(*c_.io, Sprintf("Using skaffold configuration: %s\n", selection->FilePath));

  // The target: the context named with --context (checked by the command
  // before this runs), or the k3d cluster named or chosen here.
  cluster::target::Target where;
  if (!flags.KubeContext.empty()) {
    where.Context = flags.KubeContext;
    where.From = cluster::target::Origin::NamedContext;
  } else {
    auto clusterName = getClusterName(args, flags.NonInteractive);
    if (!clusterName) return clusterName.error();
    if (clusterName->empty()) return {};
    where = cluster::target::ForK3dCluster(*clusterName);
  }
  // Every later kubectl and skaffold call names it, on every path (also when
  // the reinstall runs out of time before it reached its context switch).
  ScaffoldFlags pinned = flags;
  pinned.KubeContext = where.Context;
  c_.kubectlProvider->SetKubeContext(where.Context);

  if (flags.SkipBootstrap) {
    const std::string shown = where.IsK3d() ? where.K3dCluster : where.Context;
    term::Info(*c_.io, Sprintf("Skipping chart install for cluster '%s' (--skip-bootstrap flag provided)\n", shown));
    // A k3d cluster becomes kubectl's current context, as the reinstall
    // would have made it; a --context leaves the current one alone.
    if (where.From == cluster::target::Origin::K3dCluster) {
      if (verbose_) term::Info(*c_.io, Sprintf("Setting kubectl context to: %s\n", where.Context));
      if (Error err = cluster::target::MakeCurrent(ctx, *c_.executor, *c_.io, where.Context)) {
        return Errorf("failed to switch kubectl context to %s: %w", where.Context, err);
      }
    }
  } else if (Error err = reinstallCharts(ctx, where, flags)) {
    return err;
  }

  if (Error err = runSkaffoldDev(ctx, *selection, pinned)) {
    // Already on screen: the entry point only needs the failure itself.
    if (err.Is<shared::errors::AlreadyHandledError>()) return err;
    return Errorf("skaffold dev failed: %w", err);
  }
  return {};
}

namespace {

// The command that runs this workflow again with budget for the reinstall.
std::string retryCommand(const cluster::target::Target& where, const ScaffoldFlags& flags,
                         std::chrono::nanoseconds budget) {
  std::vector<std::string> args = {"tarnwick", "dev", "skaffold"};
  if (where.From == cluster::target::Origin::NamedContext) {
    args.insert(args.end(), {"--context", where.Context});
  } else {
    args.push_back(where.K3dCluster);
  }
  if (!flags.Service.empty()) args.insert(args.end(), {"--service", flags.Service});
  if (!flags.DeploymentMode.empty()) args.push_back("--deployment-mode=" + flags.DeploymentMode);
  if (flags.NonInteractive) args.push_back("--non-interactive");
  if (flags.AssumeYes) args.push_back("--yes");
  args.insert(args.end(), {"--reinstall-timeout", platform::errors::FormatDuration(budget)});
  return shared::executor::DisplayCommand(args.front(), {args.begin() + 1, args.end()});
}

}  // namespace

Error Service::reinstallCharts(const Context& ctx, const cluster::target::Target& where, const ScaffoldFlags& flags) {
  auto [chartCtx, cancelChart] = platform::context::WithCancel(ctx);
  struct Release {
    platform::context::CancelFunc f;
    ~Release() { f(); }
  } release{cancelChart};

  auto provider = std::make_shared<providers::chart::Provider>(c_.executor, verbose_, c_.reinstaller, c_.io, c_.workDir);
  auto state = std::make_shared<ReinstallState>();
  providers::chart::ReinstallRequest request;
  request.where = where;
  request.deploymentMode = flags.DeploymentMode;
  request.nonInteractive = flags.NonInteractive;
  request.assumeYes = flags.AssumeYes;
  request.budget = c_.chartBudget;
  request.questionsAnswered = [state] {
    std::lock_guard lock(state->mu);
    state->answered = true;
    state->changed.notify_all();
  };
  std::thread worker([provider, state, chartCtx = chartCtx, request, base = flags.HelmValuesFile] {
    Error err = provider->InstallChartsWithContext(chartCtx, request, base);
    std::lock_guard lock(state->mu);
    state->done = true;
    state->result = err;
    state->changed.notify_all();
  });

  // The questions take as long as the user needs (Ctrl-C ends them through
  // the run's context); the budget is for the work that follows them.
  {
    std::unique_lock lock(state->mu);
    state->changed.wait(lock, [&] { return state->done || state->answered; });
  }
  const auto started = c_.clock->Monotonic();
  // Argo CD's automatic sync may still be on: Skaffold's deployments would
  // be undone, so the development loop does not start.
  const auto overBudget = [&] {
    return Errorf("chart reinstall did not finish within %v and was stopped; Skaffold was not started, since "
                  "Argo CD may still sync over what it deploys. Give the reinstall more time: %s",
                  c_.chartBudget, retryCommand(where, flags, c_.chartBudget * 2));
  };
  bool finished = waitForReinstall(state, *c_.clock, ctx, c_.chartBudget);
  if (!finished) {
    // The budget is spent: stop the reinstall and wait until it has really
    // stopped, so that nothing of it runs on when the command ends.
    cancelChart();
    if (!waitForReinstall(state, *c_.clock, ctx, kChartStopGrace)) {
      worker.detach();  // it holds only shared state; the process ends soon
      return Errorf("chart reinstall did not stop within %v after its %v budget; Skaffold was not started",
                    std::chrono::nanoseconds(kChartStopGrace), c_.chartBudget);
    }
    worker.join();
    return overBudget();
  }
  worker.join();
  Error err;
  {
    std::lock_guard lock(state->mu);
    err = state->result;
  }
  // The installation is given the same budget: when it gave up on it just
  // before this wait did, that is the same running out.
  if (err && !ctx.Err() && c_.clock->Monotonic() - started >= c_.chartBudget) return overBudget();
  if (err) {
    // The installation tells a cancellation by the user in words only. The
    // user said No (the installation has said "Installation cancelled."):
    // the charts keep Argo CD's sync, so Skaffold must not start, and the
    // command did not do its job.
    if (err.Message().find("cancelled") != std::string::npos) return err;
    return Errorf("chart install failed: %w", err);
  }
  return c_.clock->Sleep(ctx, std::chrono::milliseconds(100));
}

Error Service::runSkaffoldDev(const Context& ctx, const ServiceSelection& selection, const ScaffoldFlags& flags) {
  auto ns = determineNamespace(ctx, selection.ServiceName, flags);
  if (!ns) return Errorf("failed to determine namespace: %w", ns.error());

  std::string dir = c_.workDir == "." ? selection.Directory : platform::sys::JoinPath(c_.workDir, selection.Directory);
  if (!dir.starts_with('/')) {
    std::string cwd = platform::sys::WorkingDir();
    if (cwd.empty()) return Errorf("failed to resolve directory path: %w", platform::errors::New("getcwd failed"));
    dir = platform::sys::JoinPath(cwd, dir);
  }

  // An interrupt during the namespace search ends the command as usual.
  if (Error err = ctx.Err()) return err;

  // A dry run shows the Skaffold session it would start, and starts none.
  if (c_.executor && c_.executor->DryRun()) {
    c_.io->Print(Sprintf("Would run: %s (in %s)\n",
                         shared::executor::DisplayCommand("skaffold", skaffoldArgs(*ns, verbose_, flags.KubeContext)),
                         dir));
    return {};
  }

  // setupSignalHandler. Skaffold's group is not the terminal's foreground
  // group, so the terminal's Ctrl-C reaches only us: pass it on, as the
  // terminal would have, and start no further attempt. A termination or
  // hang-up stops Skaffold's whole group and ends the command. The next
  // signal is the forced exit (platform/sys/signals), never ours.
  auto [runCtx, stopRun] = platform::context::WithCancel(ctx);
  struct Release {
    platform::context::CancelFunc f;
    ~Release() { f(); }
  } releaseRun{stopRun};
  interrupted_.store(false);
  std::atomic<int> stoppedBy{0};
  auto claim = c_.interrupts->Claim([this, &stoppedBy, stop = stopRun](int signal) {
    interrupted_.store(true);
    if (isRunning_.exchange(false)) term::Info(*c_.io, "Received interrupt signal, stopping Skaffold...");
    if (signal == SIGINT) {
      c_.runSkaffold.signal(SIGINT);
    } else {
      stoppedBy.store(signal);
      stop();
    }
  });
  auto stoppedError = [&]() -> Error {
    if (int signal = stoppedBy.load()) {
      return Errorf("skaffold stopped (%s): %w", platform::process::SignalName(signal), platform::context::Canceled());
    }
    return {};
  };

  c_.io->Print("\n");
  term::Info(*c_.io, Sprintf("Running Skaffold commands (service: %s, namespace: %s)...\n", selection.ServiceName, *ns));

  isRunning_.store(true);
  struct ClearRunning {
    std::atomic<bool>& running;
    ~ClearRunning() { running.store(false); }
  } clearRunning{isRunning_};

  platform::process::Options options;
  options.program = "skaffold";
  options.args = skaffoldArgs(*ns, verbose_, flags.KubeContext);
  options.dir = dir;

  for (int attempt = 1; attempt <= kSkaffoldAttempts; ++attempt) {
    if (attempt > 1) {
      term::Warning(*c_.io, Sprintf("Skaffold attempt %d/%d (retrying after error)...\n", attempt, kSkaffoldAttempts));
      if (Error err = c_.clock->Sleep(runCtx, std::chrono::seconds(3))) {
        if (Error stopped = stoppedError()) return stopped;
        return err;
      }
      // Stopped during the pause: no new attempt.
      if (interrupted_.load() || !isRunning_.load()) break;
    }
    Error err = c_.runSkaffold.run(runCtx, options);
    if (Error stopped = stoppedError()) return stopped;
    if (!err) break;
    // The user stopped Skaffold (it exits with an error then): the session is
    // over, not failed.
    if (interrupted_.load() || !isRunning_.load()) break;
    if (attempt < kSkaffoldAttempts) {
      term::Warning(*c_.io, Sprintf("Skaffold attempt %d failed: %v\n", attempt, err));
      continue;
    }
    term::Error(*c_.io, Sprintf("Skaffold failed after %d attempts: %v\n", kSkaffoldAttempts, err));
    // The development loop never ran: a failure, already on screen.
    return shared::errors::NewAlreadyHandledError(
        Errorf("skaffold failed after %d attempts: %w", kSkaffoldAttempts, err));
  }

  term::Warning(*c_.io, "If you encounter issues after Skaffold command: delete and rebootstrap the cluster");
  term::Info(*c_.io, "Skaffold development session completed");
  return {};
}

}  // namespace tarnwick::dev::services::scaffold
