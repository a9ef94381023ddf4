/*
 * Prepares and starts the Skaffold development workflow. scaffoldRun checks the flags first, then
 * a named context, and only then fills a Collaborators record with what the workflow needs and
 * hands it to scaffold::Service. The executor and the cluster listing in that record are reused by
 * later entries, so they have to be set before them. --dry-run reaches the executor, the listing
 * and the chart reinstaller, while the context check runs for real. NewScaffoldCmd binds the flags
 * and names those the workflow cannot honour.
 */
#include "cmd/context_flag.h"
#include "cmd/dev/dev.h"
#include "cmd/cluster/cluster.h"
#include "cmd/dev/setup.h"
#include "cmd/chart/chart.h"
#include "internal/chart/services/chart_service.h"
#include "internal/dev/providers/chart/reinstaller.h"
#include "internal/dev/providers/kubectl/provider.h"
#include "internal/dev/services/scaffold/cluster_registry.h"
#include "internal/dev/services/scaffold/service.h"
#include "internal/shared/executor/environment.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"

namespace tarnwick::cmd::dev {

namespace cli = platform::cli;
namespace scaffold = tarnwick::dev::services::scaffold;

namespace {

constexpr const char* kLong =
    "Scaffold Development Environment - Deploy services with hot reloading\n"
    "\t\t\n"
    "Checks the Skaffold prerequisites, reinstalls the charts on a cluster with\n"
    "Argo CD's automatic sync disabled for development, and runs Skaffold for\n"
    "live reloading of the service you choose.\n"
    "\n"
    "Lifecycle:\n"
    "  1. Prerequisite validation\n"
    "  2. Development-friendly cluster bootstrap (autoSync disabled)\n"
    "  3. Live reloading and hot deployment with Skaffold\n"
    "  4. Integration with existing Tarnwick infrastructure\n"
    "\n"
    "Examples:\n"
    "  tarnwick dev skaffold\n"
    "  tarnwick dev skaffold my-dev-cluster\n"
    "  tarnwick dev skaffold --port 8080\n"
    "  tarnwick dev skaffold --context my-shared-cluster\n"
    "  tarnwick dev skaffold my-dev-cluster --service cart --non-interactive --deployment-mode=oss-tenant\n"
    "\n"
    "Without a terminal every answer comes from flags: --service names the\n"
    "service (under --non-interactive the only one is taken), the cluster is\n"
    "named or given with --context, and the chart reinstall takes\n"
    "--deployment-mode with --non-interactive (or is skipped with\n"
    "--skip-bootstrap). The reinstall asks its questions first; its time\n"
    "budget (--reinstall-timeout) starts once they are answered, and when it\n"
    "runs out the command fails without starting Skaffold.";

}  // namespace

Error scaffoldRun(ScaffoldOptions& opts) {
  Factory& f = *opts.F;
  // What a run from flags needs is checked before anything is done.
  if (opts.Flags.ReinstallTimeout <= std::chrono::nanoseconds::zero()) {
    // Zero is refused along with negative values, so both `0s` and `-5m` end here. Unlike the next
    // check, this one also applies under --skip-bootstrap.
    return platform::errors::Errorf("--reinstall-timeout must be greater than zero, got %v",
                                    opts.Flags.ReinstallTimeout);
  }
  // The deployment mode and its pairing with --non-interactive concern the chart reinstall, so
  // --skip-bootstrap lifts these checks.
  if (!opts.Flags.SkipBootstrap) {
    if (Error err = tarnwick::chart::services::ValidateInstallFlags(opts.Flags.DeploymentMode,
                                                                    opts.Flags.NonInteractive,
                                                                    opts.Flags.ReinstallTimeout)) {
      return err;
    }
  }
  // This is a warning and not an error, so the run continues. Only flags actually given count: the
  // default port of 8080 causes no warning, while `--port 3000 --image web` names both flags in
  // one line, joined by a comma.
  if (!opts.Unheeded.empty()) {
    platform::term::Warning(*f.IOStreams,
                            platform::errors::Sprintf("Ignoring %s: the Skaffold workflow takes ports, images and file "
                                                      "sync from the Skaffold file",
                                                      platform::text::Join(opts.Unheeded, ", ")));
  }
  if (!opts.Flags.KubeContext.empty()) {
    // The context is checked before anything runs: it exists and answers.
    tarnwick::cluster::target::Resolver resolver(f.Executor(false, opts.Verbose), nullptr);
    // The resolver is built without a k3d listing, since looking up a named context is all it does
    // here. Its executor is never dry, so a missing context is refused under --dry-run too. The
    // result is dropped because the workflow receives the name through opts.Flags.
    if (auto named = resolver.ResolveNamed(opts.Ctx, opts.Flags.KubeContext); !named) return named.error();
  }
  scaffold::Collaborators c;
  // --reinstall-timeout; left at its default, the test setting may replace it.
  c.chartBudget = opts.Flags.ReinstallTimeout;
  // The comparison is by value: a --reinstall-timeout typed out with the default duration counts
  // as left alone, and the factory's setting may still replace it. A different duration on the
  // command line wins over that setting.
  if (c.chartBudget == scaffold::kChartBudget && f.ChartReinstallBudget) c.chartBudget = *f.ChartReinstallBudget;
  // Set before the kubectl provider and the Skaffold runner, which both draw on this executor.
  c.executor = f.Executor(opts.DryRun, opts.Verbose);
  // No context is bound to this provider here, unlike in the interactive intercept. A --context
  // value travels separately, in the flags given to the workflow.
  c.kubectlProvider = std::make_shared<tarnwick::dev::providers::kubectl::Provider>(c.executor, opts.Verbose,
                                                                                   f.IOStreams);
  // The same listing is handed to the registry wrapper below, so the workflow and the registry
  // lookup see clusters through one function.
  c.listClusters = listClustersFor(f, opts.DryRun, opts.Verbose, opts.Ctx);
  // A dry run reaches the reinstall too: it shows the installation's plan.
  // Its questions go through the factory's prompter, like every other.
  c.reinstaller = tarnwick::dev::providers::chart::NewChartReinstaller(f, f.Prompter, opts.DryRun);
  c.io = f.IOStreams;
  // The hint is attached only to the workflow's own prompter. The reinstaller above was given the
  // factory's plain one, whose questions this advice would not answer.
  c.prompter = shared::factory::WithNonInteractiveHint(
      f.Prompter, "name the service with --service and the cluster as an argument (or use --non-interactive)");
  c.clock = f.Clock;
  c.interrupts = f.Interrupts;
  // A registry beside the cluster is Skaffold's default repository; the
  // run's --kubeconfig reaches Skaffold like every other tool.
  c.runSkaffold = scaffold::WithClusterRegistry(scaffold::TerminalSkaffoldRunner(), c.listClusters,
                                                shared::executor::EnvironmentOf(c.executor.get()));
  // c is moved from here and must not be read afterwards. opts.Args holds at most one cluster
  // name, and none when --context was given, because the argument check refuses the two together.
  return scaffold::Service(std::move(c), opts.Verbose).RunScaffoldWorkflow(opts.Ctx, opts.Args, opts.Flags);
}

std::unique_ptr<cli::Command> NewScaffoldCmd(Factory& f, RunF<ScaffoldOptions> runF) {
  auto raw = std::make_shared<RawFlags<tarnwick::dev::models::ScaffoldFlags>>();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "skaffold [cluster-name]";
  cmd->Short = "Deploy development versions of services with live reloading";
  cmd->Long = kLong;
  // `dev skaffold demo` and `dev skaffold --context shared` pass; giving both at once, or two
  // cluster names, is refused before the run function is reached.
  cmd->Args = ClusterNameOrContext(1);
  cmd->ValidArgsFunction = cluster::completeClusterNames(f);
  // Accepted for the command line's sake, but Skaffold reads these from its
  // own file: the run says so rather than pretend.
  wireCommand<ScaffoldOptions>(*cmd, f, raw, scaffoldRun, std::move(runF),
                               {"port", "image", "sync-local", "sync-remote"});

  // Parsed values go straight into the record the wiring was given above, so these bindings need
  // that record and not a copy of it.
  tarnwick::dev::models::ScaffoldFlags& flags = raw->Own;
  cli::FlagSet& set = cmd->Flags();
  set.IntVar(&flags.Port, "port", 8080, "Local development port");
  set.StringVar(&flags.Namespace, "namespace", "", "Kubernetes namespace to deploy to");
  set.StringVar(&flags.Image, "image", "", "Docker image to use for the service");
  set.StringVar(&flags.SyncLocal, "sync-local", "", "Local directory to sync to the container");
  set.StringVar(&flags.SyncRemote, "sync-remote", "", "Remote directory to sync files to");
  set.BoolVar(&flags.SkipBootstrap, "skip-bootstrap", false, "Skip bootstrapping cluster");
  set.StringVar(&flags.HelmValuesFile, "helm-values", "", "Custom Helm values file for bootstrap");
  set.StringVar(&flags.Service, "service", "",
                "Skaffold service to develop (its name, or the directory of its skaffold.yaml) instead of the menu");
  // The flag comes from the chart commands' helper, and its value is judged by the chart service's
  // own check in scaffoldRun.
  chart::AddDeploymentModeFlag(set, &flags.DeploymentMode);
  set.BoolVar(&flags.NonInteractive, "non-interactive", false,
              "Ask nothing: take the only service, and reinstall from the existing helm-values.yaml with "
              "--deployment-mode");
  // Separate from --non-interactive: scaffoldRun does not pass this value to ValidateInstallFlags,
  // so --yes alone does not bring in the rules for a run without questions.
  set.BoolVarP(&flags.AssumeYes, "yes", "y", false, "Reinstall the charts without the confirmation question");
  // The default has to remain the constant that scaffoldRun compares with. With a different one,
  // an untouched flag would look like a chosen value and the factory's budget would be ignored.
  set.DurationVar(&flags.ReinstallTimeout, "reinstall-timeout", scaffold::kChartBudget,
                  "Longest time the chart reinstall may take once its questions are answered");
  AddContextFlag(*cmd, &flags.KubeContext, f,
                 "Kube context to develop against instead of a k3d cluster (kubectl's current context is left alone)");
  return cmd;
}

}  // namespace tarnwick::cmd::dev
