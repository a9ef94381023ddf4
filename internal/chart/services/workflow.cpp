// The installation workflow: the target chosen and confirmed, the
// configuration, the certificates, the attempts, and the temporary values
// file put back however the run ends.

#include <optional>

#include "internal/chart/services/attempts.h"
#include "internal/chart/services/chart_service.h"
#include "internal/chart/ui/templates/helm_modifier.h"
#include "internal/chart/utils/config/builder.h"
#include "internal/chart/utils/errors/chart_errors.h"
#include "internal/cluster/target/target.h"
#include "internal/shared/errors/handler.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/sys/signals.h"
#include "platform/term/style.h"

namespace tarnwick::chart::services {

namespace chart_errors = utils::errors;
namespace errors = platform::errors;
namespace target = cluster::target;
namespace term = platform::term;
using errors::Error;
using errors::Errorf;
using errors::Sprintf;
using utils::types::DeploymentMode;

namespace {

// Runs f when it goes out of scope unless dismissed.
class Finally {
 public:
  explicit Finally(std::function<void()> f) : f_(std::move(f)) {}
  ~Finally() {
    if (f_) f_();
  }
  void Dismiss() { f_ = nullptr; }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  std::function<void()> f_;
};

}  // namespace

InstallationWorkflow::InstallationWorkflow(ChartService& service, shared::files::FileCleanup& cleanup)
    : service_(service), cleanup_(cleanup) {}

std::expected<ChartInstallConfig, Error> InstallationWorkflow::buildInstallConfig(const InstallationRequest& request,
                                                                                  const ChartConfiguration& config,
                                                                                  const std::string& clusterName) {
  const auto& c = service_.collaborators();
  utils::config::Builder builder(service_.configService(), service_.operationsUI(), c.io);
  return builder.BuildInstallConfigWithCustomHelmPath(
      request.Force, request.DryRun, request.Verbose, request.NonInteractive, clusterName,
      RepositoryForInstallation(request, config), request.GitHubBranch, request.CertDir, config.TempHelmValuesPath,
      config.DeploymentMode ? config.DeploymentMode->String() : std::string(), request.GitHubBranchExplicit);
}

Error InstallationWorkflow::installWithRetries(const Context& ctx, const InstallationRequest& request,
                                               const ChartInstallConfig& config, const std::string& kubeContext) {
  const auto& c = service_.collaborators();
  // helm and kubectl name the target's context on every call.
  AttemptSteps steps{
      .helm = providers::helm::NewHelmManager(target::Bind(service_.chartExecutor(), kubeContext), c.io, kubeContext),
      .repository = service_.repository(),
      // The application wait only reads; it runs for real and quietly.
      .waitExecutor = target::Bind(c.executor(false, false), kubeContext),
      .pathResolver = c.pathResolver,
      .io = c.io,
      .clock = c.clock,
      .argoCDGracePeriod = c.argoCDGracePeriod,
  };
  return InstallWithRetries(ctx, config, request.WaitTimeout, steps);
}

std::expected<target::Target, Error> InstallationWorkflow::resolveNamedContext(const Context& ctx,
                                                                               const InstallationRequest& request) {
  const auto& c = service_.collaborators();
  if (!request.Args.empty()) {
    return std::unexpected(Errorf("a cluster name (%s) and --context cannot be used together", request.Args.front()));
  }
  // Reading the kubeconfig and asking the server change nothing: they run
  // for real in a dry run too.
  target::Resolver resolver(c.executor(false, request.Verbose),
                            [lister = service_.clusterLister()](const Context& listCtx)
                                -> std::expected<std::vector<std::string>, Error> {
                              auto clusters = lister->ListClusters(listCtx);
                              if (!clusters) return std::unexpected(clusters.error());
                              std::vector<std::string> names;
                              for (const auto& cluster : *clusters) names.push_back(cluster.Name);
                              return names;
                            });
  auto named = resolver.ResolveNamed(ctx, request.KubeContext);
  if (!named) return named;
  if (!named->OnThisMachine() && request.NonInteractive && !request.AssumeYes) {
    return std::unexpected(Errorf("%s is not a cluster on this machine: installing there without a question needs "
                                  "--yes",
                                  named->Describe()));
  }
  return named;
}

Error InstallationWorkflow::ExecuteWithContext(const Context& ctx, const InstallationRequest& request) {
  const auto& c = service_.collaborators();
  auto [runCtx, cancelRun] = platform::context::WithCancel(ctx);
  Finally release([cancel = cancelRun] { cancel(); });

  // A context named on the command line is checked before anything is
  // asked, written or installed: it exists, and its API server answers.
  std::optional<target::Target> where;
  if (!request.KubeContext.empty()) {
    auto named = resolveNamedContext(runCtx, request);
    if (!named) return named.error();
    where = std::move(*named);
  }

  // The temporary values file is registered before anything can write it:
  // whatever happens from here (a failure, an interrupt, a declined
  // confirmation), it is put back as it was, and removed when there was none.
  // A dry run writes nothing.
  std::optional<platform::sys::EmergencyHook> restoreOnForcedExit;
  if (!request.DryRun) {
    if (Error err = cleanup_.BackupFile(valuesPath(ui::templates::TempValuesFileName), true)) return err;
    // A second Ctrl-C ends the process at once (while helm is given time to
    // stop, say): the file, which may hold secrets, is put back even then.
    restoreOnForcedExit.emplace([entry = cleanup_.Backups().back()] {
      if (entry.FileExisted) {
        (void)platform::sys::WriteFileAtomic(entry.OriginalPath, entry.OriginalContent,
                                             entry.OriginalMode ? entry.OriginalMode : 0600);
      } else {
        (void)platform::sys::RemoveFile(entry.OriginalPath);
      }
    });
  }
  Finally restoreOnExit([this] { (void)cleanup_.RestoreFiles(false); });

  // When the wizard will ask questions, which clusters there are (and that
  // the one named exists) is known before its first one: no answers are
  // given for nothing. Without questions the listing comes after the
  // configuration, which may fail on its own first.
  ClusterSelector selector(service_.clusterLister(), service_.operationsUI(), c.io);
  std::optional<std::vector<cluster::models::ClusterInfo>> clusters;
  if (!where && !request.DryRun && !request.NonInteractive) {
    auto listed = selector.ListForInstallation(runCtx, request.Args, request.Verbose);
    if (!listed) return listed.error();
    // Nothing to install on is a failure: the reason is already on screen.
    if (listed->empty()) return shared::errors::NewAlreadyHandledError(ErrNoCluster());
    clusters = std::move(*listed);
  }

  auto config = obtainConfiguration(runCtx, request);
  if (!config) return config.error();

  if (!where && request.DryRun && !request.PlannedCluster.empty()) {
    // The plan's own cluster does not exist yet: nothing to look up.
    where = target::ForK3dCluster(request.PlannedCluster);
  }
  if (!where) {
    auto clusterName = clusters ? selector.Choose(*clusters, request.Args)
                                : selector.SelectCluster(runCtx, request.Args, request.Verbose);
    if (!clusterName) return clusterName.error();
    // Nothing to install on is a failure: the reason is already on screen.
    if (clusterName->empty()) return shared::errors::NewAlreadyHandledError(ErrNoCluster());
    where = target::ForK3dCluster(*clusterName);
  }
  // The name the installation's records and messages carry.
  const std::string clusterName = where->IsK3d() ? where->K3dCluster : where->Context;

  if (!request.NonInteractive && !request.AssumeYes) {
    auto confirmed = where->From == target::Origin::NamedContext
                         ? service_.operationsUI()->ConfirmInstallationOnContext(where->Context, where->Server,
                                                                                 request.WaitTimeout)
                         : service_.operationsUI()->ConfirmInstallationOnCluster(clusterName, request.WaitTimeout);
    if (!confirmed) {
      // Ctrl-C ends the run; a question that cannot be asked says why.
      if (shared::errors::IsUserInterruption(confirmed.error()) ||
          confirmed.error().Is<platform::prompt::NotTerminalError>()) {
        return Errorf("confirmation failed: %w", confirmed.error());
      }
    }
    if (!confirmed || !*confirmed) {
      term::Info(*c.io, "Installation cancelled.");
      return errors::New("installation cancelled by user");
    }
  }

  // Every later helm and kubectl call names the target's context. A k3d
  // cluster chosen by name or menu also becomes kubectl's current context,
  // as it always did (said on an INFO line); a context named with --context
  // leaves the user's current one alone. In a dry run the switch is only
  // shown, like every other change.
  if (where->From == target::Origin::K3dCluster) {
    if (Error switchErr =
            target::MakeCurrent(runCtx, *c.executor(request.DryRun, request.Verbose), *c.io, where->Context)) {
      return Errorf("failed to switch kubectl context to %s: %w", where->Context, switchErr);
    }
  }

  // Nothing after this point asks the user anything.
  if (c.questionsAnswered) c.questionsAnswered();

  if (!where->OnThisMachine()) {
    if (Error err = skipLocalOnlySettings(request, *config, *where)) return err;
  }

  if (request.NonInteractive) {
    term::Warning(*c.io, "Skipping certificate regeneration (non-interactive mode)");
  } else if (request.DryRun) {
    term::Info(*c.io, "Skipping certificate regeneration (dry-run mode)");
  } else if (!where->OnThisMachine()) {
    term::Warning(*c.io, Sprintf("Skipping certificate regeneration: the local TLS certificates serve localhost, and "
                                 "%s is not a cluster on this machine\n",
                                 where->Describe()));
  } else {
    c.regenerateCertificates(runCtx, request.CertDir);
  }

  auto installConfig = buildInstallConfig(request, *config, clusterName);
  if (!installConfig) {
    return chart_errors::WrapAsChartError("configuration", "build", installConfig.error())->WithCluster(clusterName);
  }
  // The local certificate pair (and its private key) never leaves this machine.
  installConfig->LocalCertificates = where->OnThisMachine();

  Error err = installWithRetries(runCtx, request, *installConfig, where->Context);
  restoreOnExit.Dismiss();
  if (err) {
    if (Error restoreErr = cleanup_.RestoreFiles(request.Verbose)) {
      term::Warning(*c.io, Sprintf("Failed to clean up files after error: %v\n", restoreErr));
    }
    return err;
  }
  if (runCtx.Err()) {
    (void)cleanup_.RestoreFiles(false);
    return errors::New("installation cancelled by user");
  }
  if (Error restoreErr = cleanup_.RestoreFilesOnSuccess(request.Verbose)) {
    term::Warning(*c.io, Sprintf("Failed to clean up files after successful installation: %v\n", restoreErr));
  }
  if (!request.DryRun) {
    term::Info(*c.io, "See the platform at any time with: tarnwick status " +
                          (where->IsK3d() ? where->K3dCluster : "--context " + where->Context));
  }
  return {};
}

}  // namespace tarnwick::chart::services
