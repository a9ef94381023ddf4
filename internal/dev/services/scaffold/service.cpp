#include "internal/dev/services/scaffold/service.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/cluster/ui/selector.h"
#include "internal/shared/executor/real_executor.h"
#include "platform/errors/format.h"
#include "platform/sys/exit.h"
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
  return [](const Context& ctx, const platform::process::Options& options) {
    return platform::process::RunInteractive(ctx, options).second;
  };
}

Service::Service(Collaborators collaborators, bool verbose) : c_(std::move(collaborators)), verbose_(verbose) {
  if (!c_.io) c_.io = term::DefaultShared();
  if (!c_.prompter) c_.prompter = platform::prompt::DefaultPrompterShared();
  if (!c_.clock) c_.clock = platform::clock::RealClock();
  if (!c_.interrupts) c_.interrupts = platform::sys::SystemInterrupts();
  if (!c_.runSkaffold) c_.runSkaffold = TerminalSkaffoldRunner();
  if (c_.workDir.empty()) c_.workDir = ".";
}

std::shared_ptr<Service> NewService(Collaborators collaborators, bool verbose) {
  return std::make_shared<Service>(std::move(collaborators), verbose);
}

std::vector<std::string> skaffoldArgs(const std::string& ns, bool verbose) {
  std::vector<std::string> args = {"dev", "--cache-artifacts=false", "-n", ns};
  if (verbose) {
    args.push_back("--verbosity");
    args.push_back("info");
  }
  return args;
}

std::expected<ServiceSelection, Error> Service::ShowSkaffoldConfigInfoAndSelectService() {
  ui::SkaffoldUI skaffoldUI(verbose_, c_.io, c_.prompter, c_.workDir);
  return skaffoldUI.DiscoverAndSelectService();
}

std::expected<std::string, Error> Service::getClusterName(const std::vector<std::string>& args) {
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
    platform::sys::Exit(1);
  }
  if (verbose_) {
    term::Info(*c_.io, Sprintf("Found %d clusters\n", clusters->size()));
    for (const auto& cluster : *clusters) term::Info(*c_.io, Sprintf("  - %s (%s)\n", cluster.Name, cluster.Status));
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
  auto selection = ShowSkaffoldConfigInfoAndSelectService();
  if (!selection) {
    if (platform::errors::Is(selection.error(), ui::ErrNoSkaffoldFiles())) platform::sys::Exit(1);
    return selection.error();
  }
  term::Info(*c_.io, Sprintf("Using skaffold configuration: %s\n", selection->FilePath));

  auto clusterName = getClusterName(args);
  if (!clusterName) return clusterName.error();
  if (clusterName->empty()) return {};

  if (flags.SkipBootstrap) {
    term::Info(*c_.io,
               Sprintf("Skipping chart install for cluster '%s' (--skip-bootstrap flag provided)\n", *clusterName));
    // Without the reinstall nothing else makes the chosen cluster kubectl's
    // current one, and Skaffold deploys to the current context.
    const std::string contextName = "k3d-" + *clusterName;
    if (verbose_) term::Info(*c_.io, Sprintf("Setting kubectl context to: %s\n", contextName));
    if (Error err = c_.kubectlProvider->SetContext(ctx, contextName)) {
      return Errorf("failed to switch kubectl context to %s: %w", contextName, err);
    }
  } else {
    auto proceed = reinstallCharts(ctx, *clusterName, flags);
    if (!proceed) return proceed.error();
    if (!*proceed) return {};
  }

  if (Error err = runSkaffoldDev(ctx, *selection, flags)) return Errorf("skaffold dev failed: %w", err);
  return {};
}

std::expected<bool, Error> Service::reinstallCharts(const Context& ctx, const std::string& clusterName,
                                                    const ScaffoldFlags& flags) {
  auto [chartCtx, cancelChart] = platform::context::WithCancel(ctx);
  struct Release {
    platform::context::CancelFunc f;
    ~Release() { f(); }
  } release{cancelChart};

  auto provider = std::make_shared<providers::chart::Provider>(c_.executor, verbose_, c_.reinstaller, c_.io, c_.workDir);
  auto state = std::make_shared<ReinstallState>();
  std::thread worker([provider, state, chartCtx = chartCtx, clusterName, base = flags.HelmValuesFile] {
    Error err = provider->InstallChartsWithContext(chartCtx, clusterName, base);
    std::lock_guard lock(state->mu);
    state->done = true;
    state->result = err;
    state->changed.notify_all();
  });

  bool finished = waitForReinstall(state, *c_.clock, ctx, kChartBudget);
  if (!finished) {
    // The budget is spent: stop the reinstall (its commands and any question
    // it has open) and wait until it has really stopped, so that nothing of
    // it still uses the terminal when Skaffold takes it over.
    cancelChart();
    if (!waitForReinstall(state, *c_.clock, ctx, kChartStopGrace)) {
      worker.detach();  // it holds only shared state; the process ends soon
      return std::unexpected(Errorf("chart reinstall did not stop within %v after its %v budget; Skaffold was "
                                    "not started",
                                    std::chrono::nanoseconds(kChartStopGrace), std::chrono::nanoseconds(kChartBudget)));
    }
    worker.join();
    term::Warning(*c_.io, Sprintf("Chart reinstall did not finish within %v and was stopped; the ArgoCD "
                                  "Applications may not be reinstalled\n",
                                  std::chrono::nanoseconds(kChartBudget)));
  } else {
    worker.join();
    Error err;
    {
      std::lock_guard lock(state->mu);
      err = state->result;
    }
    if (err) {
      // The installation tells a cancellation by the user in words only.
      if (err.Message().find("cancelled") != std::string::npos) return false;
      return std::unexpected(Errorf("chart install failed: %w", err));
    }
  }
  if (Error err = c_.clock->Sleep(ctx, std::chrono::milliseconds(100))) return std::unexpected(err);
  return true;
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
                         shared::executor::DisplayCommand("skaffold", skaffoldArgs(*ns, verbose_)), dir));
    return {};
  }

  // setupSignalHandler: while Skaffold runs the interrupt is Skaffold's (the
  // terminal sends it there directly); we only note it, so that the loop
  // starts no further attempt.
  interrupted_.store(false);
  auto claim = c_.interrupts->Claim([this](int) {
    interrupted_.store(true);
    if (isRunning_.exchange(false)) term::Info(*c_.io, "Received interrupt signal, stopping Skaffold...");
  });

  c_.io->Print("\n");
  term::Info(*c_.io, Sprintf("Running Skaffold commands (service: %s, namespace: %s)...\n", selection.ServiceName, *ns));

  isRunning_.store(true);
  struct ClearRunning {
    std::atomic<bool>& running;
    ~ClearRunning() { running.store(false); }
  } clearRunning{isRunning_};

  platform::process::Options options;
  options.program = "skaffold";
  options.args = skaffoldArgs(*ns, verbose_);
  options.dir = dir;

  for (int attempt = 1; attempt <= kSkaffoldAttempts; ++attempt) {
    if (attempt > 1) {
      term::Warning(*c_.io, Sprintf("Skaffold attempt %d/%d (retrying after error)...\n", attempt, kSkaffoldAttempts));
      if (Error err = c_.clock->Sleep(ctx, std::chrono::seconds(3))) return err;
      // Stopped during the pause: no new attempt.
      if (interrupted_.load() || !isRunning_.load()) break;
    }
    Error err = c_.runSkaffold(ctx, options);
    if (!err) break;
    // The user stopped Skaffold (it exits with an error then): the session is
    // over, not failed.
    if (interrupted_.load() || !isRunning_.load()) break;
    if (attempt < kSkaffoldAttempts) {
      term::Warning(*c_.io, Sprintf("Skaffold attempt %d failed: %v\n", attempt, err));
      continue;
    }
    term::Error(*c_.io, Sprintf("Skaffold failed after %d attempts: %v\n", kSkaffoldAttempts, err));
    return {};
  }

  term::Warning(*c_.io, "If you encounter issues after Skaffold command: delete and rebootstrap the cluster");
  term::Info(*c_.io, "Skaffold development session completed");
  return {};
}

}  // namespace tarnwick::dev::services::scaffold
