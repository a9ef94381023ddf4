#include "cmd/dev/dev.h"
#include "cmd/dev/setup.h"
#include "internal/dev/providers/chart/reinstaller.h"
#include "internal/dev/providers/kubectl/provider.h"
#include "internal/dev/services/scaffold/service.h"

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
    "  tarnwick dev skaffold --port 8080";

}  // namespace

Error scaffoldRun(ScaffoldOptions& opts) {
  Factory& f = *opts.F;
  scaffold::Collaborators c;
  c.executor = f.Executor(opts.DryRun, opts.Verbose);
  c.kubectlProvider = std::make_shared<tarnwick::dev::providers::kubectl::Provider>(c.executor, opts.Verbose,
                                                                                   f.IOStreams);
  c.listClusters = listClustersFor(f, opts.DryRun, opts.Verbose, opts.Ctx);
  // A dry run reaches the reinstall too: it shows the installation's plan.
  c.reinstaller = tarnwick::dev::providers::chart::NewChartReinstaller(f, opts.DryRun);
  c.io = f.IOStreams;
  // The service menu has no flag to answer it: it needs a terminal.
  c.prompter = shared::factory::WithNonInteractiveHint(
      f.Prompter, "tarnwick dev skaffold asks which service to develop; run it in a terminal");
  c.clock = f.Clock;
  c.interrupts = f.Interrupts;
  return scaffold::Service(std::move(c), opts.Verbose).RunScaffoldWorkflow(opts.Ctx, opts.Args, opts.Flags);
}

std::unique_ptr<cli::Command> NewScaffoldCmd(Factory& f, RunF<ScaffoldOptions> runF) {
  auto raw = std::make_shared<RawFlags<tarnwick::dev::models::ScaffoldFlags>>();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "skaffold [cluster-name]";
  cmd->Short = "Deploy development versions of services with live reloading";
  cmd->Long = kLong;
  cmd->Args = cli::MaximumNArgs(1);
  wireCommand<ScaffoldOptions>(*cmd, f, raw, scaffoldRun, std::move(runF));

  tarnwick::dev::models::ScaffoldFlags& flags = raw->Own;
  cli::FlagSet& set = cmd->Flags();
  set.IntVar(&flags.Port, "port", 8080, "Local development port");
  set.StringVar(&flags.Namespace, "namespace", "", "Kubernetes namespace to deploy to");
  set.StringVar(&flags.Image, "image", "", "Docker image to use for the service");
  set.StringVar(&flags.SyncLocal, "sync-local", "", "Local directory to sync to the container");
  set.StringVar(&flags.SyncRemote, "sync-remote", "", "Remote directory to sync files to");
  set.BoolVar(&flags.SkipBootstrap, "skip-bootstrap", false, "Skip bootstrapping cluster");
  set.StringVar(&flags.HelmValuesFile, "helm-values", "", "Custom Helm values file for bootstrap");
  return cmd;
}

}  // namespace tarnwick::cmd::dev
