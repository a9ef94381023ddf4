/*
 * Intercepts a cluster service's traffic along two paths that meet in startIntercept. With a
 * service name, resolveInterceptContext checks or pins the kube context in opts.Flags and the
 * command's own flags are used. Without one, runInteractiveIntercept settles on a cluster, binds
 * kubectl to its context, asks its questions and builds fresh flags from the answers. Resolving
 * and switching the context run for real even in a dry run, while the intercept itself follows
 * --dry-run. The context has to be settled before the intercept starts, because it travels inside
 * the flags.
 */
#include "cmd/dev/dev.h"
#include "cmd/context_flag.h"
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
    "  tarnwick dev intercept my-service --mount /tmp/volumes --env-file .env\n"
    "  tarnwick dev intercept my-service --context my-shared-cluster";

// What to do when a question cannot be asked for want of a terminal.
constexpr const char* kNonInteractiveHint =
    "name the service instead: tarnwick dev intercept <service-name> [--namespace <namespace>] [--port <port>]";

// The cluster selection and the service questions both take their prompter from here, so a run
// without a terminal gives the same advice whichever question comes first.
std::shared_ptr<platform::prompt::Prompter> questions(Factory& f) {
  return shared::factory::WithNonInteractiveHint(f.Prompter, kNonInteractiveHint);
}

// The resolver of the dev workflows: kubectl's read-only queries and the
// k3d clusters that exist.
tarnwick::cluster::target::Resolver resolverFor(const Options& opts) {
  // Dry run is off for the executor and for the listing, even under --dry-run, because a context
  // can be accepted or refused only on real answers. The listing also stays quiet under --verbose.
  return tarnwick::cluster::target::Resolver(
      opts.F->Executor(false, opts.Verbose),
      [list = listClustersFor(*opts.F, false, false, opts.Ctx)](
          const platform::context::Context&) -> std::expected<std::vector<std::string>, Error> {
        // A failed listing is handed on as an error and not as an empty list, so the resolver can
        // tell "could not list" from "no clusters exist".
        auto clusters = list();
        if (!clusters) return std::unexpected(clusters.error());
        std::vector<std::string> names;
        for (const auto& cluster : *clusters) names.push_back(cluster.Name);
        return names;
      });
}

// Creates the intercept and holds it until Ctrl-C, which cleans it up and
// ends the command successfully.
Error startIntercept(const Options& opts, const std::string& serviceName, models::InterceptFlags* flags) {
  Factory& f = *opts.F;
  tarnwick::dev::services::intercept::Service service(f.Executor(opts.DryRun, opts.Verbose), opts.Verbose,
                                                      f.IOStreams, f.Clock, f.Interrupts);
  // flags is passed as a pointer and must stay valid for the whole call, which lasts as long as
  // the intercept is held. Both callers wait for the result, so a record on their stack is enough.
  return service.StartIntercept(opts.Ctx, serviceName, flags);
}

}  // namespace

std::expected<std::string, Error> selectClusterForIntercept(const Options& opts) {
  Factory& f = *opts.F;
  term::IOStreams& io = *f.IOStreams;
  // listClustersFor only builds a function; the trailing parentheses run it at once. The listing
  // follows --dry-run and --verbose here, unlike the one inside resolverFor.
  auto clusters = listClustersFor(f, opts.DryRun, opts.Verbose, opts.Ctx)();
  if (!clusters) {
    // Ctrl-C during the listing is an interruption, not a missing cluster.
    if (Error stopped = opts.Ctx.Err()) return std::unexpected(Errorf("failed to list clusters: %w", stopped));
    // Not "no clusters": the listing's own error says why it failed.
    return std::unexpected(clusters.error());
  } else if (!clusters->empty()) {
    if (opts.Verbose) {
      term::Info(io, Sprintf("Found %d clusters\n", clusters->size()));
      for (const auto& cluster : *clusters) term::Info(io, Sprintf("  - %s (%s)\n", cluster.Name, cluster.Status));
    }
    tarnwick::cluster::ui::Selector selector("intercept", f.IOStreams, questions(f));
    // No arguments are passed on, since a name on this command line is a service and never a
    // cluster.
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
  // A cluster named "demo" has the context "k3d-demo".
  const std::string contextName = Sprintf("k3d-%s", clusterName);
  if (opts.Verbose) term::Info(*f.IOStreams, Sprintf("Setting kubectl context to: %s\n", contextName));
  // Never dry: the questions that follow read the chosen cluster.
  auto executor = f.Executor(false, opts.Verbose);
  if (Error err = tarnwick::cluster::target::MakeCurrent(opts.Ctx, *executor, *f.IOStreams, contextName)) {
    // The caller wraps this error once more, so the user reads "failed to set kubectl context:
    // failed to switch kubectl context to k3d-demo: <cause>".
    return Errorf("failed to switch kubectl context to %s: %w", contextName, err);
  }
  return {};
}

Error runInteractiveIntercept(InterceptOptions& opts) {
  Factory& f = *opts.F;
  // With --context given, both the selection and the switch are skipped, so kubectl's current
  // context stays as it was. interceptRun has already checked the named context by then.
  std::string kubeContext = opts.Flags.KubeContext;
  if (kubeContext.empty()) {
    auto clusterName = selectClusterForIntercept(opts);
    if (!clusterName) return clusterName.error();
    // Choosing nothing is a normal end, and it returns before kubectl's context is touched.
    if (clusterName->empty()) return {};
    if (Error err = setKubectlContext(opts, *clusterName)) return Errorf("failed to set kubectl context: %w", err);
    // This must be the context that setKubectlContext has just made current; otherwise the
    // questions would be put to a different cluster from the one kubectl now points at.
    kubeContext = tarnwick::cluster::target::ForK3dCluster(*clusterName).Context;
  }

  // Every question about the cluster names the chosen context.
  auto kubectl = std::make_shared<tarnwick::dev::providers::kubectl::Provider>(
      tarnwick::cluster::target::Bind(f.Executor(opts.DryRun, opts.Verbose), kubeContext), opts.Verbose, f.IOStreams);
  // Checked before the first question, so a cluster that does not answer ends the run before the
  // user has entered anything.
  if (Error err = kubectl->CheckConnection(opts.Ctx)) return Errorf("kubectl is not connected to cluster: %w", err);

  // One provider fills two roles of the dialogue, so both work through the same bound context.
  auto interceptUI = std::make_shared<tarnwick::dev::ui::InterceptUI>(kubectl, kubectl, f.IOStreams, questions(f));
  tarnwick::dev::ui::Service devUI(interceptUI, nullptr, opts.Verbose);
  auto setup = devUI.InteractiveInterceptSetup(opts.Ctx);
  if (!setup) return setup.error();

  // Only the answers count here, not the intercept flags of the command line.
  models::InterceptFlags flags;
  flags.Port = setup->LocalPort;
  flags.Namespace = setup->Namespace;
  // The remote port goes by name when it has one: a port "http" with number 80 gives "http", while
  // an unnamed port 8080 gives "8080".
  flags.RemotePortName =
      setup->KubernetesPort.Name.empty() ? std::to_string(setup->KubernetesPort.Port) : setup->KubernetesPort.Name;
  // Tells the intercept which cluster the answers came from, whether it was chosen from the list
  // or named with --context.
  flags.KubeContext = kubeContext;
  return startIntercept(opts, setup->ServiceName, &flags);
}

Error resolveInterceptContext(InterceptOptions& opts) {
  auto resolver = resolverFor(opts);
  if (!opts.Flags.KubeContext.empty()) {
    // Only the check matters here. KubeContext already holds the name, so the resolved result is
    // dropped and nothing is written back.
    auto named = resolver.ResolveNamed(opts.Ctx, opts.Flags.KubeContext);
    if (!named) return named.error();
    return {};
  }
  // A service named without --context runs where kubectl points now, pinned
  // for the whole run, and only when that is a cluster on this machine. A
  // kubeconfig that cannot be read is left to the intercept's own checks,
  // which say what is missing.
  auto current = resolver.ResolveCurrent(opts.Ctx);
  if (!current) {
    // An interruption has to stop the command. Without this test, Ctrl-C during the query would
    // look like an unreadable kubeconfig and the run would go on.
    if (Error stopped = opts.Ctx.Err()) return stopped;
    return {};
  }
  // With no current context there is nothing to pin, so KubeContext stays empty and the intercept
  // starts without one.
  if (current->Context.empty()) return {};
  // Only a context picked up silently from kubectl is held to this machine. The --context branch
  // above has no such test, so naming the same context explicitly is accepted.
  if (!current->OnThisMachine()) {
    return Errorf("kubectl's current %s is not a cluster on this machine; to intercept there, name it: --context %s",
                  current->Describe(), current->Context);
  }
  // Written into the options themselves, because interceptRun passes a pointer to these flags to
  // startIntercept afterwards.
  opts.Flags.KubeContext = current->Context;
  return {};
}

Error interceptRun(InterceptOptions& opts) {
  if (opts.Args.empty()) {
    // Without a service, only an explicit --context is resolved. Otherwise the interactive run
    // chooses a cluster itself, and checking kubectl's current context would refuse the run over a
    // context that is about to be replaced.
    if (!opts.Flags.KubeContext.empty()) {
      if (Error err = resolveInterceptContext(opts)) return err;
    }
    return runInteractiveIntercept(opts);
  }
  if (Error err = resolveInterceptContext(opts)) return err;
  return startIntercept(opts, opts.Args.front(), &opts.Flags);
}

std::unique_ptr<cli::Command> NewInterceptCmd(Factory& f, RunF<InterceptOptions> runF) {
  auto raw = std::make_shared<RawFlags<models::InterceptFlags>>();

  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "intercept [service-name]";
  cmd->Short = "Intercept cluster traffic to local development environment";
  cmd->Long = kLong;
  // The single argument is a service, so it may be combined with --context. That is why the check
  // that keeps a cluster name and --context apart is not used here.
  cmd->Args = cli::MaximumNArgs(1);
  wireCommand<InterceptOptions>(*cmd, f, raw, interceptRun, std::move(runF));

  // The flags are bound to addresses inside this shared record, so it has to live as long as the
  // command does.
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
  AddContextFlag(*cmd, &flags.KubeContext, f,
                 "Kube context to intercept in instead of a k3d cluster (kubectl's current context is left alone)");
  return cmd;
}

}  // namespace tarnwick::cmd::dev
