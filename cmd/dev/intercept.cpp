#include "cmd/dev/dev.h"
#include "cmd/dev/setup.h"
#include "internal/cluster/ui/selector.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "internal/dev/providers/kubectl/provider.h"
#include "internal/dev/services/intercept/service.h"
#include "internal/dev/ui/service.h"
#include "internal/shared/errors/handler.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"

namespace tarnwick::cmd::dev {

namespace cli = platform::cli;
namespace term = platform::term;
namespace models = tarnwick::dev::models;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {

constexpr const char* kLong =
    "Intercept Cluster Traffic - Route service traffic to your local machine\n"
    "\n"
    "Uses Telepresence to redirect the traffic of a Kubernetes service to your\n"
    "local development environment, and manages the whole lifecycle:\n"
    "  1. Connect to the cluster\n"
    "  2. Set up the interception for the service\n"
    "  3. Route matching traffic to your local machine\n"
    "  4. Clean up and disconnect when you press Ctrl+C\n"
    "\n"
    "Without a service name it asks for the cluster, the service and the ports.\n"
    "\n"
    "Examples:\n"
    "  tarnwick dev intercept                      # Interactive service selection\n"
    "  tarnwick dev intercept my-service --port 8080\n"
    "  tarnwick dev intercept my-service --port 8080 --namespace my-namespace\n"
    "  tarnwick dev intercept my-service --mount /tmp/volumes --env-file .env";

// What to do when a question cannot be asked for want of a terminal.
constexpr const char* kNonInteractiveHint =
    "name the service instead: tarnwick dev intercept <service-name> [--namespace <namespace>] [--port <port>]";

std::shared_ptr<platform::prompt::Prompter> questions(Factory& f) {
  return shared::factory::WithNonInteractiveHint(f.Prompter, kNonInteractiveHint);
}

// Creates the intercept and holds it until Ctrl-C, which cleans it up and
// ends the command successfully.
Error startIntercept(const Options& opts, const std::string& serviceName, models::InterceptFlags* flags) {
  Factory& f = *opts.F;
  tarnwick::dev::services::intercept::Service service(f.Executor(opts.DryRun, opts.Verbose), opts.Verbose,
                                                      f.IOStreams, f.Clock, f.Interrupts);
  return service.StartIntercept(opts.Ctx, serviceName, flags);
}

}  // namespace

std::expected<std::string, Error> selectClusterForIntercept(const Options& opts) {
  Factory& f = *opts.F;
  term::IOStreams& io = *f.IOStreams;
  auto clusters = listClustersFor(f, opts.DryRun, opts.Verbose, opts.Ctx)();
  if (!clusters) {
    // Ctrl-C during the listing is an interruption, not a missing cluster.
    if (Error stopped = opts.Ctx.Err()) return std::unexpected(Errorf("failed to list clusters: %w", stopped));
    if (opts.Verbose) term::Error(io, Sprintf("Failed to list clusters: %v\n", clusters.error()));
  } else if (!clusters->empty()) {
    if (opts.Verbose) {
      term::Info(io, Sprintf("Found %d clusters\n", clusters->size()));
      for (const auto& cluster : *clusters) term::Info(io, Sprintf("  - %s (%s)\n", cluster.Name, cluster.Status));
    }
    tarnwick::cluster::ui::Selector selector("intercept", f.IOStreams, questions(f));
    return selector.SelectCluster(*clusters, {});
  } else if (opts.Verbose) {
    term::Info(io, "Found 0 clusters\n");
  }
  term::Error(io, "No clusters found. Create a cluster first with: tarnwick cluster create");
  // Nothing to intercept in: the command failed, and the reason is on screen.
  return std::unexpected(shared::errors::NewAlreadyHandledError(platform::errors::New("no clusters found")));
}

Error setKubectlContext(const Options& opts, const std::string& clusterName) {
  Factory& f = *opts.F;
  const std::string contextName = Sprintf("k3d-%s", clusterName);
  if (opts.Verbose) term::Info(*f.IOStreams, Sprintf("Setting kubectl context to: %s\n", contextName));
  // Never dry: the questions that follow read the chosen cluster.
  auto executor = f.Executor(false, opts.Verbose);
  auto [result, err] = executor->Execute(opts.Ctx, "kubectl", {"config", "use-context", contextName});
  if (err) return Errorf("failed to switch kubectl context to %s: %w", contextName, err);
  return {};
}

Error runInteractiveIntercept(InterceptOptions& opts) {
  Factory& f = *opts.F;
  auto clusterName = selectClusterForIntercept(opts);
  if (!clusterName) return clusterName.error();
  if (clusterName->empty()) return {};

  if (Error err = setKubectlContext(opts, *clusterName)) return Errorf("failed to set kubectl context: %w", err);

  auto kubectl = std::make_shared<tarnwick::dev::providers::kubectl::Provider>(f.Executor(opts.DryRun, opts.Verbose),
                                                                              opts.Verbose, f.IOStreams);
  if (Error err = kubectl->CheckConnection(opts.Ctx)) return Errorf("kubectl is not connected to cluster: %w", err);

  auto interceptUI = std::make_shared<tarnwick::dev::ui::InterceptUI>(kubectl, kubectl, f.IOStreams, questions(f));
  tarnwick::dev::ui::Service devUI(interceptUI, nullptr, opts.Verbose);
  auto setup = devUI.InteractiveInterceptSetup(opts.Ctx);
  if (!setup) return setup.error();

  // Only the answers count here, not the intercept flags of the command line.
  models::InterceptFlags flags;
  flags.Port = setup->LocalPort;
  flags.Namespace = setup->Namespace;
  flags.RemotePortName =
      setup->KubernetesPort.Name.empty() ? std::to_string(setup->KubernetesPort.Port) : setup->KubernetesPort.Name;
  return startIntercept(opts, setup->ServiceName, &flags);
}

Error interceptRun(InterceptOptions& opts) {
  if (opts.Args.empty()) return runInteractiveIntercept(opts);
  return startIntercept(opts, opts.Args.front(), &opts.Flags);
}

std::unique_ptr<cli::Command> NewInterceptCmd(Factory& f, RunF<InterceptOptions> runF) {
  auto raw = std::make_shared<RawFlags<models::InterceptFlags>>();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "intercept [service-name]";
  cmd->Short = "Intercept cluster traffic to local development environment";
  cmd->Long = kLong;
  cmd->Args = cli::MaximumNArgs(1);
  wireCommand<InterceptOptions>(*cmd, f, raw, interceptRun, std::move(runF));

  models::InterceptFlags& flags = raw->Own;
  cli::FlagSet& set = cmd->Flags();
  set.IntVar(&flags.Port, "port", 8080, "Local port to forward traffic to");
  set.StringVar(&flags.Namespace, "namespace", "default", "Kubernetes namespace of the service");
  set.StringVar(&flags.Mount, "mount", "", "Mount remote volumes to local path");
  set.StringVar(&flags.EnvFile, "env-file", "", "Load environment variables from file");
  set.BoolVar(&flags.Global, "global", false, "Intercept all traffic (not just from specific headers)");
  set.StringSliceVar(&flags.Header, "header", {}, "Only intercept traffic with these headers (format: key=value)");
  set.BoolVar(&flags.Replace, "replace", false, "Replace existing intercept if it exists");
  set.StringVar(&flags.RemotePortName, "remote-port", "", "Remote port name for intercept (defaults to port number)");
  return cmd;
}

}  // namespace tarnwick::cmd::dev
