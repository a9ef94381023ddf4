/*
 * Turns the request into one target cluster, looks there for the two Helm releases and the
 * namespace, and lets that single finding decide the printed plan and the steps that run. Up to
 * the confirmation there are only reads, so an early return leaves the cluster as it was. After
 * it, a list of what is still present shrinks as steps succeed, and a failing step reports that
 * list. Calls that touch the cluster go through an executor bound to the target's context, which
 * is why no argument list here names one.
 */
#include "internal/chart/services/uninstall.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "internal/chart/providers/helm/manager.h"
#include "internal/chart/providers/argocd/reader.h"
#include "internal/cluster/models/types.h"
#include "internal/cluster/target/target.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/ui/prompts.h"
#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::services {

namespace argocd = providers::argocd;
namespace helm = providers::helm;
namespace target = cluster::target;
namespace term = platform::term;
using platform::errors::Error;
using platform::errors::Errorf;
using platform::errors::Sprintf;

namespace {

// Pause between two listings of the applications; the default budget of five minutes leaves room
// for about 150 of them.
constexpr auto kPollInterval = std::chrono::seconds(2);

// What the platform has on the cluster now.
struct Found {
  std::set<std::string> releases;  // of app-of-apps and argo-cd, those installed
  // Counted on its own: a namespace left behind without any release still gives the run something
  // to remove.
  bool namespaceExists = false;
  bool empty() const { return releases.empty() && !namespaceExists; }
};

// True only for a tool that ran and reported a missing object. An error of another kind, such as a
// cancelled context, carries no ToolFailure and stays a real failure.
bool NotFound(const Error& err) {
  const auto* failure = platform::errors::As<shared::executor::ToolFailure>(err);
  return failure && (failure->Stderr.find("NotFound") != std::string::npos ||
                     failure->Stderr.find("not found") != std::string::npos);
}

// Asks helm for the releases and kubectl for the namespace. Either question failing for another
// reason than absence is an error, so an unreadable cluster is not mistaken for an empty one.
std::expected<Found, Error> look(const platform::context::Context& ctx, shared::executor::CommandExecutor& exec) {
  Found found;
  auto [list, listErr] = exec.Execute(ctx, "helm", {"list", "-n", std::string(helm::ArgoNamespace), "-o", "json"});
  if (listErr) return std::unexpected(Errorf("failed to list the Helm releases in namespace argocd: %w", listErr));
  // With exceptions off, text that is not JSON parses to a discarded value, which is no array and
  // ends in the error below. An empty listing, [], is an array and passes.
  auto releases = nlohmann::json::parse(list.Stdout, nullptr, false);
  if (!releases.is_array()) return std::unexpected(platform::errors::New("helm printed output that is not a release listing"));
  for (const auto& release : releases) {
    std::string name = release.is_object() ? release.value("name", "") : "";
    // Other releases in the namespace are not recorded, so they get no uninstall step of their
    // own.
    if (name == helm::AppOfAppsReleaseName || name == helm::ArgoReleaseName) found.releases.insert(name);
  }
  auto [ns, nsErr] = exec.Execute(ctx, "kubectl", {"get", "namespace", std::string(helm::ArgoNamespace)});
  if (nsErr && !NotFound(nsErr)) return std::unexpected(Errorf("failed to look for namespace argocd: %w", nsErr));
  found.namespaceExists = !nsErr;
  return found;
}

// The commands a user runs by hand, naming the context.
std::string byHand(const std::string& context, const std::string& step) {
  // The step names are the strings kept in the list of what is left; a name matching none of the
  // three tests gets the namespace command. The text is only printed, so it has to carry the
  // context itself.
  if (step == "app-of-apps") return Sprintf("helm --kube-context %s uninstall app-of-apps -n argocd", context);
  if (step == "applications") {
    return Sprintf("kubectl --context %s -n argocd delete applications.argoproj.io --all", context);
  }
  if (step == "argo-cd") return Sprintf("helm --kube-context %s uninstall argo-cd -n argocd", context);
  return Sprintf("kubectl --context %s delete namespace argocd", context);
}

}  // namespace

// Returns no error when everything was removed, when there was nothing to remove and after a dry
// run; a declined question is an error. A cluster name takes precedence over a context when both
// are set.
Error UninstallPlatform(const platform::context::Context& ctx, const UninstallRequest& request,
                        const UninstallCollaborators& c) {
  // Which cluster: named, never guessed.
  std::optional<target::Target> where;
  // Used directly for a named cluster and handed to the resolver for a named context, hence its
  // own context parameter.
  auto names = [&c](const platform::context::Context& listCtx) -> std::expected<std::vector<std::string>, Error> {
    auto listed = c.clusters->ListClusters(listCtx);
    if (!listed) return std::unexpected(listed.error());
    std::vector<std::string> out;
    for (const auto& cl : *listed) out.push_back(cl.Name);
    return out;
  };
  if (!request.ClusterName.empty()) {
    auto listed = names(ctx);
    if (!listed) return listed.error();
    // The target is built from the name alone, so this listing is what proves that the cluster
    // exists.
    if (std::find(listed->begin(), listed->end(), request.ClusterName) == listed->end()) {
      return Errorf("cluster '%s' not found", request.ClusterName);
    }
    where = target::ForK3dCluster(request.ClusterName);
  } else if (!request.KubeContext.empty()) {
    target::Resolver resolver(c.executor(false, request.Verbose), names);
    auto named = resolver.ResolveNamed(ctx, request.KubeContext);
    if (!named) return named.error();
    where = std::move(*named);
    // Tested before the dry run returns, so it holds for a dry run too.
    if (!where->OnThisMachine() && request.NonInteractive && !request.Yes) {
      return Errorf("%s is not a cluster on this machine: removing the platform there without a question needs --yes",
                    where->Describe());
    }
  } else {
    return platform::errors::New("name the cluster (tarnwick chart uninstall NAME) or its context (--context CTX)");
  }
  // Refers into the target, which must not be reassigned from here on. Commands use this value;
  // messages use the shorter name below.
  const std::string& context = where->Context;
  const std::string shown = where->IsK3d() ? where->K3dCluster : where->Context;

  // What is there: reading changes nothing, so it runs in a dry run too.
  auto reader = target::Bind(c.executor(false, request.Verbose), context);
  auto found = look(ctx, *reader);
  if (!found) return found.error();
  if (found->empty()) {
    term::Info(*c.io, Sprintf("Nothing to remove: %s has no Tarnwick platform (no Argo CD, no app-of-apps, no argocd "
                              "namespace)",
                              shown));
    return {};
  }

  std::vector<std::string> plan;
  const bool appOfApps = found->releases.contains(std::string(helm::AppOfAppsReleaseName));
  const bool argoCD = found->releases.contains(std::string(helm::ArgoReleaseName));
  if (appOfApps) plan.push_back("uninstall the app-of-apps release (Argo CD removes its applications with it)");
  // The same condition guards the waiting step and its entry in the list of what is left; keep the
  // three together.
  if (argoCD || appOfApps) {
    plan.push_back(Sprintf("wait up to %v for the Argo CD applications to be gone", request.ApplicationsBudget));
  }
  if (argoCD) plan.push_back("uninstall the Argo CD release (argo-cd)");
  if (found->namespaceExists) plan.push_back("delete the argocd namespace");
  std::string planText = Sprintf("%s the Tarnwick platform from %s (the cluster stays):\n",
                                 request.DryRun ? "Would remove" : "Removing", shown);
  for (std::size_t i = 0; i < plan.size(); ++i) planText += Sprintf("  %d. %s\n", i + 1, plan[i]);
  if (request.DryRun) {
    c.io->Print(planText);
    return {};
  }

  if (!request.Yes) {
    // Refused before the plan is printed, so the output does not announce a removal that will not
    // happen.
    if (request.NonInteractive) {
      return platform::errors::New("--non-interactive needs --yes: removing the platform cannot be undone");
    }
    c.io->Print(planText);
    auto yes = shared::ui::ConfirmActionInteractive(
        *c.prompter, Sprintf("Remove the Tarnwick platform from '%s'?", shown), false);
    // A question that could not be asked is kept apart from the answer no, and its cause stays
    // wrapped.
    if (!yes) return Errorf("confirmation failed: %w", yes.error());
    if (!*yes) {
      term::Info(*c.io, "Uninstall cancelled.");
      return platform::errors::New("uninstall cancelled by user");
    }
  } else {
    c.io->Print(planText);
  }

  auto exec = target::Bind(c.executor(false, request.Verbose), context);
  // Says which step failed, what is still there, and how to remove it.
  auto failed = [&](const std::string& what, const Error& cause, const std::vector<std::string>& left) -> Error {
    // Built from the list as it stands at the moment of failure. If uninstalling argo-cd fails
    // after the earlier steps succeeded, only argo-cd and namespace are printed, each with its
    // command.
    std::string rest = Sprintf("\n  Still on %s, with the command that removes it by hand:", shown);
    for (const auto& item : left) rest += "\n  - " + item + ": " + byHand(context, item);
    // Wrapped, so an interrupt still reads as one.
    return Errorf("%s failed: %w%s", what, cause, rest);
  };
  // Filled in the order of the steps, so the commands printed after a failure can be run from top
  // to bottom.
  std::vector<std::string> left;
  if (appOfApps) left.push_back("app-of-apps");
  if (appOfApps || argoCD) left.push_back("applications");
  if (argoCD) left.push_back("argo-cd");
  if (found->namespaceExists) left.push_back("namespace");
  auto done = [&left](const std::string& item) { left.erase(std::remove(left.begin(), left.end(), item), left.end()); };

  if (appOfApps) {
    auto [out, err] = exec->Execute(ctx, "helm", {"uninstall", std::string(helm::AppOfAppsReleaseName), "-n", std::string(helm::ArgoNamespace)});
    if (err) return failed("uninstalling the app-of-apps release", err, left);
    done("app-of-apps");
    term::Success(*c.io, "app-of-apps release removed");
  }
  if (appOfApps || argoCD) {
    argocd::ApplicationReader apps(exec);
    // A monotonic clock keeps the budget right when the system time is changed during the wait.
    const auto deadline = c.clock->Monotonic() + request.ApplicationsBudget;
    std::vector<std::string> remaining;
    for (;;) {
      auto listed = apps.Read(ctx);
      if (!listed) {
        // No Application type left: nothing can be waiting.
        const auto* failure = platform::errors::As<shared::executor::ToolFailure>(listed.error());
        if (!failure || failure->Stderr.find("doesn't have a resource type") == std::string::npos) {
          // An interrupt is returned bare, without the list of leftovers; any other listing
          // failure ends the run at once instead of being retried.
          if (ctx.Err()) return ctx.Err();
          return failed("listing the Argo CD applications", listed.error(), left);
        }
        remaining.clear();
      } else {
        remaining.clear();
        // Rebuilt on each round, so a timeout names only the applications seen in the latest
        // listing.
        for (const auto& app : *listed) remaining.push_back(app.Name);
      }
      if (remaining.empty()) break;
      // Checked after the listing, so even a budget of zero gets one look and succeeds if nothing
      // is there. The last pause may carry the wait slightly past the deadline.
      if (c.clock->Monotonic() >= deadline) {
        return failed(Sprintf("waiting for the applications to be gone (%s still there after %v)",
                              platform::text::Join(remaining, ", "), request.ApplicationsBudget),
                      platform::errors::New("time is up"), left);
      }
      if (Error err = c.clock->Sleep(ctx, kPollInterval)) return err;
    }
    done("applications");
    term::Success(*c.io, "Argo CD applications gone");
  }
  // Comes after the wait because Argo CD's own controller completes the deletion of applications
  // that carry its finalizer; without it they would stay stuck in deletion.
  if (argoCD) {
    auto [out, err] = exec->Execute(ctx, "helm", {"uninstall", std::string(helm::ArgoReleaseName), "-n", std::string(helm::ArgoNamespace)});
    if (err) return failed("uninstalling the Argo CD release", err, left);
    done("argo-cd");
    term::Success(*c.io, "Argo CD release removed");
  }
  if (found->namespaceExists) {
    // The namespace was seen before the question and the earlier steps, and may have gone since;
    // the flag makes that a success. By default kubectl waits until the deletion has finished.
    auto [out, err] = exec->Execute(ctx, "kubectl",
                                    {"delete", "namespace", std::string(helm::ArgoNamespace), "--ignore-not-found=true"});
    if (err) return failed("deleting the argocd namespace", err, left);
    done("namespace");
    term::Success(*c.io, "argocd namespace deleted");
  }
  term::Success(*c.io, Sprintf("Tarnwick platform removed from %s; the cluster stays", shown));
  return {};
}

}  // namespace tarnwick::chart::services
