#include "internal/chart/services/chart_service.h"

#include <optional>

#include "internal/chart/prerequisites/checker.h"
#include "internal/chart/prerequisites/installer.h"
#include "internal/chart/services/appofapps.h"
#include "internal/chart/services/argocd.h"
#include "internal/chart/services/budget.h"
#include "internal/chart/services/installer.h"
#include "internal/chart/services/validation.h"
#include "internal/chart/ui/configuration/helpers.h"
#include "internal/chart/ui/configuration/wizard.h"
#include "internal/chart/ui/templates/helm_modifier.h"
#include "internal/chart/utils/config/builder.h"
#include "internal/chart/utils/config/models.h"
#include "internal/chart/utils/config/settings.h"
#include "internal/chart/utils/errors/chart_errors.h"
#include "internal/cluster/providers/k3d/manager.h"
#include "internal/cluster/target/target.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/errors/retry.h"
#include "internal/shared/executor/real_executor.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/sys/signals.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"
#include "platform/yaml/path.h"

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

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// Every byte but the unreserved ones as %XX, so any password survives as the
// user information of an address.
std::string percentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (unreserved(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The host of an "https://[user@]host[:port]/path" address, lower-cased;
// empty for anything without a scheme.
std::string addressHost(std::string_view address) {
  auto scheme = address.find("://");
  if (scheme == std::string_view::npos) return "";
  std::string_view rest = address.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.starts_with('[')) rest = rest.substr(0, rest.find(':'));
  return platform::text::ToLower(rest);
}

}  // namespace

const Error& ErrNoCluster() {
  static const Error err = errors::New("no cluster to install on");
  return err;
}

Collaborators CollaboratorsFor(const shared::factory::Factory& f) { return CollaboratorsFor(f, f.Prompter); }

Collaborators CollaboratorsFor(const shared::factory::Factory& f, std::shared_ptr<platform::prompt::Prompter> prompter) {
  Collaborators c;
  c.io = f.IOStreams;
  c.prompter = shared::factory::WithNonInteractiveHint(std::move(prompter),
                                                       std::string(ui::configuration::DefaultNonInteractiveHint));
  c.executor = f.Executor;
  c.clock = f.Clock;
  if (f.ArgoCDGracePeriod) c.argoCDGracePeriod = *f.ArgoCDGracePeriod;
  c.clusterLister = [io = f.IOStreams, executor = f.Executor,
                     clock = f.Clock](bool verbose) -> std::shared_ptr<utils::types::ClusterLister> {
    // Listing changes nothing, so it runs for real even in a dry run.
    auto exec = executor(false, verbose);
    auto manager = std::make_shared<cluster::providers::k3d::K3dManager>(exec, false, io);
    return std::make_shared<ClusterServiceLister>(
        std::make_shared<cluster::service::ClusterService>(manager, exec, false, io, clock));
  };
  c.checkPrerequisites = [io = f.IOStreams, prompter = c.prompter, executor = f.Executor, lookPath = f.LookPath](
                             const Context& ctx, bool nonInteractive) {
    auto host = prerequisites::HostFor(executor(false, false), lookPath);
    auto hinted = shared::factory::WithNonInteractiveHint(
        prompter, "install the missing tools (git, helm, mkcert), then run the command again");
    prerequisites::Installer installer(prerequisites::NewPrerequisiteChecker(host), io, hinted);
    return installer.CheckAndInstallNonInteractive(ctx, nonInteractive);
  };
  c.regenerateCertificates = [io = f.IOStreams, prompter = c.prompter, executor = f.Executor,
                              lookPath = f.LookPath](const Context& ctx, const std::string& certDir) {
    auto host = prerequisites::HostFor(executor(false, false), lookPath);
    prerequisites::Installer installer(prerequisites::NewPrerequisiteChecker(host), io, prompter);
    (void)installer.RegenerateCertificatesOnly(ctx, certDir);
  };
  return c;
}

// ---- ChartService ----

ChartService::ChartService(bool dryRun, bool verbose, Collaborators collaborators)
    : c_(std::move(collaborators)),
      chartExecutor_(c_.executor(dryRun, verbose)),
      clusterLister_(c_.clusterLister(verbose)),
      configService_(shared::config::NewSystemService(), c_.pathResolver),
      operationsUI_(ui::NewOperationsUI(c_.io, c_.prompter)),
      helm_(providers::helm::NewHelmManager(chartExecutor_, c_.io)),
      repository_(providers::git::NewRepository(chartExecutor_, c_.io)) {
  // An interrupted helm needs time to mark its release failed and let go
  // of the release lock; without it the next run finds the release stuck.
  if (auto real = std::dynamic_pointer_cast<shared::executor::RealCommandExecutor>(chartExecutor_)) {
    real->SetKillGrace(providers::helm::HelmKillGrace);
  }
  // The log and certificate directories; the certificate step reports a
  // directory it cannot write, so a failure here changes nothing.
  (void)configService_.Initialize();
}

std::shared_ptr<ChartService> NewChartService(bool dryRun, bool verbose, Collaborators collaborators) {
  return std::make_shared<ChartService>(dryRun, verbose, std::move(collaborators));
}

Error ChartService::InstallWithContext(const Context& ctx, const InstallationRequest& request) {
  if (Error err = ctx.Err()) return Errorf("chart installation cancelled: %w", err);
  shared::files::FileCleanup cleanup(*c_.io);
  cleanup.SetCleanupOnSuccessOnly(true);
  return InstallationWorkflow(*this, cleanup).ExecuteWithContext(ctx, request);
}

// ---- InstallationWorkflow ----

InstallationWorkflow::InstallationWorkflow(ChartService& service, shared::files::FileCleanup& cleanup)
    : service_(service), cleanup_(cleanup) {}

std::string InstallationWorkflow::valuesPath(std::string_view name) const {
  return platform::sys::JoinPath(service_.collaborators().workingDirectory, name);
}

std::expected<DeploymentMode, Error> MapDeploymentMode(const std::string& mode) {
  if (const auto* choice = utils::types::FindDeploymentModeChoice(mode)) return DeploymentMode(choice->Mode);
  return std::unexpected(Errorf("invalid deployment mode: %s", mode));
}

std::expected<ChartConfiguration, Error> InstallationWorkflow::loadExistingConfiguration(
    const InstallationRequest& request) {
  const auto& c = service_.collaborators();
  ui::templates::HelmValuesModifier modifier(c.workingDirectory);
  auto values = modifier.LoadOrCreateBaseValues();
  if (!values) return std::unexpected(Errorf("failed to load helm-values.yaml: %w", values.error()));
  auto mode = MapDeploymentMode(request.DeploymentMode);
  if (!mode) return std::unexpected(mode.error());

  ChartConfiguration modeOnly;
  modeOnly.DeploymentMode = *mode;
  if (Error err = modifier.ApplyConfiguration(*values, modeOnly)) {
    return std::unexpected(Errorf("failed to auto-configure deployment mode: %w", err));
  }
  auto path = modifier.CreateTemporaryValuesFile(*values);
  // Its error already reads "failed to create temporary values file: ...".
  if (!path) return std::unexpected(path.error());

  ChartConfiguration config;
  config.BaseHelmValuesPath = valuesPath(ui::templates::BaseValuesFileName);
  config.TempHelmValuesPath = *path;
  config.ExistingValues = std::move(*values);
  config.DeploymentMode = *mode;
  if (Error err = ConfigurationValidator().ValidateConfiguration(config)) {
    return std::unexpected(Errorf("configuration validation failed: %w", err));
  }
  // The shared SaaS repository is private: its password, which the values
  // must hold for this mode, is what the clone authenticates with.
  if (*mode == DeploymentMode(utils::types::DeploymentModeSaaSShared)) {
    utils::types::SaaSConfig saas;
    saas.RepositoryPassword =
        platform::yaml::LookupString(config.ExistingValues, {"deployment", "saas", "repository", "password"})
            .value_or("");
    config.SaaSConfig = saas;
  }
  return config;
}

std::expected<ChartConfiguration, Error> InstallationWorkflow::obtainConfiguration(const Context& ctx,
                                                                                   const InstallationRequest& request) {
  const auto& c = service_.collaborators();
  if (request.DryRun) {
    auto values = ui::templates::HelmValuesModifier(c.workingDirectory).LoadOrCreateBaseValues();
    if (!values) return std::unexpected(Errorf("failed to load base values for dry-run: %w", values.error()));
    ChartConfiguration config;
    config.BaseHelmValuesPath = valuesPath(ui::templates::BaseValuesFileName);
    config.TempHelmValuesPath = valuesPath(ui::templates::TempValuesFileName);
    config.ExistingValues = std::move(*values);
    term::Info(*c.io, "Using existing configuration (dry-run mode)");
    if (!request.DeploymentMode.empty()) {
      // The plan follows the mode as a real run would: its repository, and
      // the values it switches on (applied in memory; nothing is written).
      auto mode = MapDeploymentMode(request.DeploymentMode);
      if (!mode) return std::unexpected(mode.error());
      ChartConfiguration modeOnly;
      modeOnly.DeploymentMode = *mode;
      if (Error err = ui::templates::HelmValuesModifier(c.workingDirectory)
                          .ApplyConfiguration(config.ExistingValues, modeOnly)) {
        return std::unexpected(Errorf("failed to auto-configure deployment mode: %w", err));
      }
      config.DeploymentMode = *mode;
      const auto enabled = [&](const char* section) {
        return platform::yaml::GetBool(config.ExistingValues, {"deployment", section, "enabled"}, false) ? "true"
                                                                                                        : "false";
      };
      c.io->Print(Sprintf("Would use deployment mode %s: repository %s, values %s with deployment.oss.enabled=%s, "
                          "deployment.saas.enabled=%s\n",
                          mode->String(),
                          providers::git::SplitCredentials(RepositoryForInstallation(request, config)).URL,
                          ui::templates::TempValuesFileName, enabled("oss"), enabled("saas")));
    }
    return config;
  }
  if (request.NonInteractive) {
    if (request.DeploymentMode.empty()) {
      return std::unexpected(errors::New("--deployment-mode is required when using --non-interactive"));
    }
    term::Warning(*c.io, Sprintf("Running in non-interactive mode with %s deployment\n", request.DeploymentMode));
    auto config = loadExistingConfiguration(request);
    if (!config) return std::unexpected(Errorf("non-interactive configuration failed: %w", config.error()));
    return config;
  }

  ui::configuration::ConfigurationWizard wizard(
      c.io, c.prompter,
      ui::configuration::WizardOptions{.workingDirectory = c.workingDirectory,
                                       .nonInteractiveHint = std::string(ui::configuration::DefaultNonInteractiveHint)});
  if (!request.DeploymentMode.empty()) {
    term::Warning(*c.io, Sprintf("Deployment mode pre-selected: %s\n", request.DeploymentMode));
    auto mode = MapDeploymentMode(request.DeploymentMode);
    if (!mode) return std::unexpected(Errorf("configuration wizard failed: %w", mode.error()));
    auto config = wizard.ConfigureHelmValuesWithMode(ctx, *mode);
    if (!config) return std::unexpected(Errorf("configuration wizard failed: %w", config.error()));
    return config;
  }
  auto config = wizard.ConfigureHelmValues(ctx);
  if (!config) {
    return std::unexpected(
        Errorf("configuration wizard failed: %w", Errorf("helm values configuration failed: %w", config.error())));
  }
  return config;
}

std::string RepositoryForInstallation(const InstallationRequest& request, const ChartConfiguration& config) {
  std::string repo = request.GitHubRepo;
  if (config.DeploymentMode && !request.GitHubRepoExplicit) {
    repo = utils::config::GetRepositoryURL(config.DeploymentMode->String());
  }
  const bool shared = config.DeploymentMode && *config.DeploymentMode == DeploymentMode(utils::types::DeploymentModeSaaSShared);
  // The password belongs to the shared repository's host: an address the
  // user named on another host never receives it.
  const bool sharedHost = addressHost(repo) == addressHost(utils::config::DefaultSaaSSharedRepositoryURL);
  if (shared && sharedHost && config.SaaSConfig && !config.SaaSConfig->RepositoryPassword.empty()) {
    constexpr std::string_view kScheme = "https://";
    // An address that already names its credentials keeps them.
    if (repo.starts_with(kScheme) && !providers::git::SplitCredentials(repo).HasCredentials) {
      repo = std::string(kScheme) + percentEncode(config.SaaSConfig->RepositoryPassword) + "@" +
             repo.substr(kScheme.size());
    }
  }
  return repo;
}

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
  auto helm = providers::helm::NewHelmManager(target::Bind(service_.chartExecutor(), kubeContext), c.io, kubeContext);
  auto budget = NewInstallationBudget(c.clock, request.WaitTimeout);
  auto [installCtx, cancelInstall] = budget->Bound(ctx);
  Finally release([cancel = cancelInstall] { cancel(); });

  shared::errors::RetryExecutor retry(NewBudgetRetryPolicy(shared::errors::InstallationRetryPolicy(), budget));
  retry.SetSleeper([clock = c.clock](const Context& sleepCtx, Duration d) { return clock->Sleep(sleepCtx, d); });

  // The application wait only reads; it runs for real and quietly.
  auto waitExecutor = target::Bind(c.executor(false, false), kubeContext);
  const Context& attemptCtx = installCtx;
  // One installer for every attempt: a retry resumes from the step that failed.
  Installer installer(NewArgoCD(helm, c.pathResolver, waitExecutor, c.io, c.clock, budget, c.argoCDGracePeriod),
                      NewAppOfApps(helm, service_.repository(), c.pathResolver, c.io), c.io);
  return retry.Execute(installCtx, [&]() -> Error {
    if (Error err = attemptCtx.Err()) return err;
    Error err = installer.InstallChartsWithContext(attemptCtx, config);
    if (!err) return {};
    if (err.Is<shared::errors::BranchNotFoundError>()) return err;
    return chart_errors::WrapAsChartError("installation", "chart", err)->WithCluster(config.ClusterName);
  });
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

Error InstallationWorkflow::skipLocalOnlySettings(const InstallationRequest& request, ChartConfiguration& config,
                                                 const target::Target& where) {
  const auto& c = service_.collaborators();
  bool changed = false;
  for (const char* mode : {"oss", "saas"}) {
    if (!platform::yaml::GetBool(config.ExistingValues, {"deployment", mode, "ingress", "localhost", "enabled"}, false)) {
      continue;
    }
    platform::yaml::EnsureMapping(config.ExistingValues, {"deployment", mode, "ingress", "localhost"})
        .Set("enabled", platform::yaml::Node::Bool(false));
    changed = true;
  }
  if (!changed) return {};
  term::Warning(*c.io, Sprintf("Skipping the localhost ingress: %s is not a cluster on this machine, so localhost "
                               "would not reach it\n",
                               where.Describe()));
  // A dry run writes nothing; the plan shows helm reading the file as it is.
  if (request.DryRun) return {};
  auto path = ui::templates::HelmValuesModifier(c.workingDirectory).CreateTemporaryValuesFile(config.ExistingValues);
  if (!path) return Errorf("failed to create temporary values file: %w", path.error());
  config.TempHelmValuesPath = *path;
  return {};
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
  return {};
}

// ---- entry points ----

Error ValidateInstallFlags(const std::string& deploymentMode, bool nonInteractive,
                           std::chrono::nanoseconds waitTimeout) {
  if (!deploymentMode.empty() && !utils::types::FindDeploymentModeChoice(deploymentMode)) {
    return Errorf("invalid deployment mode: %s. Valid options: %s", deploymentMode,
                  utils::types::DeploymentModeNameList());
  }
  if (nonInteractive && deploymentMode.empty()) {
    return platform::errors::New("--deployment-mode is required when using --non-interactive");
  }
  if (waitTimeout <= std::chrono::nanoseconds::zero()) {
    return Errorf("--wait-timeout must be greater than zero, got %v", waitTimeout);
  }
  return {};
}


Error InstallChartsWithConfigContext(const Context& ctx, const InstallationRequest& request,
                                     const Collaborators& collaborators) {
  if (Error err = ctx.Err()) return Errorf("chart installation cancelled: %w", err);
  if (Error err = collaborators.checkPrerequisites(ctx, request.NonInteractive)) return err;
  if (Error err = ctx.Err()) return Errorf("chart installation cancelled: %w", err);
  return NewChartService(request.DryRun, request.Verbose, collaborators)->InstallWithContext(ctx, request);
}

Error InstallChartsWithDefaultsContext(const Context& ctx, const std::vector<std::string>& args, bool force,
                                       bool dryRun, bool verbose, const Collaborators& collaborators,
                                       const std::string& kubeContext) {
  InstallationRequest request;
  request.Args = args;
  request.Force = force;
  request.DryRun = dryRun;
  request.Verbose = verbose;
  request.GitHubRepo = std::string(utils::config::DefaultOSSRepositoryURL);
  request.GitHubBranch = "main";
  request.KubeContext = kubeContext;
  return InstallChartsWithConfigContext(ctx, request, collaborators);
}

}  // namespace tarnwick::chart::services
