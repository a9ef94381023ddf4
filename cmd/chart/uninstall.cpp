// The "chart uninstall" command.

#include "cmd/chart/chart.h"
#include "cmd/cluster/cluster.h"
#include "cmd/context_flag.h"
#include "internal/chart/services/chart_service.h"
#include "internal/chart/services/uninstall.h"

namespace tarnwick::cmd::chart {

namespace cli = platform::cli;
namespace services = tarnwick::chart::services;

namespace {

// The steps and their order described here are carried out by UninstallPlatform, not in this file;
// a change there leaves this text behind unless it is edited too.
constexpr const char* kUninstallLong =
    "Remove the Tarnwick platform from a cluster and keep the cluster.\n"
    "\n"
    "Removes what 'chart install' put there, in this order: the app-of-apps\n"
    "release (Argo CD removes its applications and their resources with it), a\n"
    "wait of up to 5 minutes for the applications to be gone, the Argo CD\n"
    "release (argo-cd) and the argocd namespace. Acts on the local cluster\n"
    "NAME, or on the kube context given with --context; never on whichever\n"
    "context happens to be current.\n"
    "\n"
    "Asks first on a terminal (--yes skips the question; --non-interactive\n"
    "needs --yes). --dry-run prints the plan and changes nothing. A cluster\n"
    "without the platform (or a second run) has nothing to remove: it says so\n"
    "and exits 0. A step that fails stops the run with status 1, naming what is\n"
    "still there and the command that removes it by hand.\n"
    "\n"
    "Examples:\n"
    "  tarnwick chart uninstall dev\n"
    "  tarnwick chart uninstall dev --dry-run\n"
    "  tarnwick chart uninstall --context staging --yes";

struct UninstallFlags {
  // The name of the kube context from --context, not the run's own context, which is Ctx in the
  // Invocation half.
  std::string Context;
  bool DryRun = false;
  bool Yes = false;
  bool NonInteractive = false;
  bool Verbose = false;  // the root's persistent --verbose/-v
};

struct UninstallOptions : Invocation, UninstallFlags {};

// The result is returned as it comes: unlike installRun, nothing here passes it to the global
// error handler.
Error uninstallRun(UninstallOptions& opts) {
  Factory& f = *opts.F;
  auto collaborators = services::CollaboratorsFor(f);
  // Designated initializers must keep the declaration order of UninstallRequest, and a field left
  // out simply takes its default. 'chart uninstall dev --dry-run' gives ClusterName dev, an empty
  // KubeContext and DryRun true; with no argument ClusterName is empty.
  services::UninstallRequest request{.ClusterName = opts.Args.empty() ? "" : opts.Args.front(),
                                     .KubeContext = opts.Context,
                                     .DryRun = opts.DryRun,
                                     .Yes = opts.Yes,
                                     .NonInteractive = opts.NonInteractive,
                                     .Verbose = opts.Verbose};
  // Executor is handed over uncalled, so the dry-run and verbose switches, which go along in the
  // request, can still be applied when a runner is made from it. The lister gets false where
  // installRun passes opts.Verbose, so --verbose does not reach the listing.
  return services::UninstallPlatform(opts.Ctx, request,
                                     {.io = f.IOStreams,
                                      .prompter = shared::factory::WithNonInteractiveHint(
                                          f.Prompter, "confirm with --yes: tarnwick chart uninstall NAME --yes"),
                                      .executor = f.Executor,
                                      .clock = f.Clock,
                                      .clusters = collaborators.clusterLister(false)});
}

}  // namespace

std::unique_ptr<cli::Command> NewUninstallCmd(Factory& f) {
  auto raw = std::make_shared<UninstallFlags>();
  auto cmd = std::make_unique<cli::Command>();
  // The first word is the command's name, and the chart group's pre-run compares it with
  // 'uninstall' to skip the prerequisite check. Renamed here alone, the command would go through
  // that check.
  cmd->Use = "uninstall [CLUSTER]";
  cmd->Short = "Remove Argo CD and the app-of-apps chart, keeping the cluster";
  cmd->Long = kUninstallLong;
  cmd->Args = ClusterNameOrContext(1);
  cmd->ValidArgsFunction = cluster::completeClusterNames(f);
  Wire<UninstallFlags, UninstallOptions>(
      *cmd, f, raw,
      {.Complete = [](cli::Command& self, UninstallFlags& flags) -> Error {
         flags.Verbose = BoolFlag(self, "verbose");
         return {};
       },
       .Validate = [](const UninstallFlags& r) -> std::expected<UninstallOptions, Error> {
         UninstallOptions opts;
         // A plain copy with no checks: --non-interactive without --yes gets through here, and
         // UninstallPlatform receives both values.
         static_cast<UninstallFlags&>(opts) = r;
         return opts;
       },
       .Run = uninstallRun});
  AddContextFlag(*cmd, &raw->Context, f, "Kube context to remove the platform from instead of a local cluster's");
  cmd->Flags().BoolVar(&raw->DryRun, "dry-run", false, "Show what would be removed without changing anything");
  cmd->Flags().BoolVarP(&raw->Yes, "yes", "y", false, "Do not ask for confirmation");
  cmd->Flags().BoolVar(&raw->NonInteractive, "non-interactive", false, "Never ask; needs --yes");
  return cmd;
}

}  // namespace tarnwick::cmd::chart
