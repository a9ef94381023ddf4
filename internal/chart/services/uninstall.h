#pragma once
// `tarnwick chart uninstall`: removes what `chart install` put on a cluster
// and keeps the cluster. In order: the app-of-apps release (Argo CD removes
// its applications and their resources with it), a wait until the
// applications are gone (within a budget), the Argo CD release, and the
// argocd namespace. It looks first: a cluster without the platform has
// nothing to remove (no error), a dry run prints the plan, and every step
// names the cluster's context on its call. A failed step stops the run and
// says what is left and the command that removes it by hand.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "internal/chart/utils/types/services.h"
#include "internal/shared/factory/factory.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/prompt/prompt.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::services {

// How long the applications get to be gone after the app-of-apps release.
inline constexpr std::chrono::minutes UninstallApplicationsBudget{5};

struct UninstallRequest {
  std::string ClusterName;  // a local k3d cluster
  std::string KubeContext;  // or any context of the kubeconfig (--context)
  bool DryRun = false;
  bool Yes = false;             // --yes: no question
  bool NonInteractive = false;  // --non-interactive: no question, needs --yes
  bool Verbose = false;
  std::chrono::nanoseconds ApplicationsBudget = UninstallApplicationsBudget;
};

struct UninstallCollaborators {
  std::shared_ptr<platform::term::IOStreams> io;
  std::shared_ptr<platform::prompt::Prompter> prompter;
  shared::factory::ExecutorMaker executor;
  std::shared_ptr<platform::clock::Clock> clock;
  std::shared_ptr<utils::types::ClusterLister> clusters;
};

// Errors: "cluster '<name>' not found"; "name the cluster (tarnwick chart
// uninstall NAME) or its context (--context CTX)"; the context resolver's;
// "<target> is not a cluster on this machine: removing the platform there
// without a question needs --yes"; "--non-interactive needs --yes: ...";
// "uninstall cancelled by user"; a failed step: "<step> failed: <cause>"
// with what is left and how to remove it by hand.
platform::errors::Error UninstallPlatform(const platform::context::Context& ctx, const UninstallRequest& request,
                                          const UninstallCollaborators& c);

}  // namespace tarnwick::chart::services
