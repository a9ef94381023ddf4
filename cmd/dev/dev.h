#pragma once
// The "dev" command group (alias "d") and its two developer workflows:
// "intercept", which routes a cluster service's traffic to this machine with
// Telepresence, and "skaffold", which runs a Skaffold development loop
// against a cluster.
//
// Every command is wired the same way (cmd/wiring.h): its flags are bound to
// a raw record, its validate step makes the options from it, and its run
// function reads only those options and the factory. A test may pass its own run function (runF) to see the
// options a command line produces without running anything. Errors return
// to the entry point, which prints them once and exits with status 1; what a
// service already reported comes back marked as handled.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cmd/wiring.h"
#include "internal/dev/models/flags.h"
#include "internal/shared/factory/factory.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace tarnwick::cmd::dev {

using platform::errors::Error;
using shared::factory::Factory;

// The group's switches, looked up by name when the command line is
// completed.
struct Switches {
  bool Verbose = false;  // the group's --verbose/-v, in place of the root's
  bool DryRun = false;   // the group's --dry-run
};

// What a dev command's flags are bound to, and the group's switches.
template <typename Flags>
struct RawFlags {
  Flags Own;
  Switches Group;
  // Flags given on the command line that the workflow cannot honour.
  std::vector<std::string> Unheeded;
};

// What both dev commands read besides their own flags: the group's
// switches, the factory, the run's context and the positional arguments.
struct Options : Invocation, Switches {};

struct InterceptOptions : Options {
  tarnwick::dev::models::InterceptFlags Flags;
};

struct ScaffoldOptions : Options {
  tarnwick::dev::models::ScaffoldFlags Flags;
  // Flags given on the command line that the workflow cannot honour
  // ("--port", "--image", "--sync-local", "--sync-remote"), said on a
  // warning line.
  std::vector<std::string> Unheeded;
};

// The group with "intercept" and "skaffold" and the group flags. Its pre-run
// shows the logo (for a subcommand) and checks the tools and the cluster the
// chosen workflow needs; alone it shows the logo and its help.
std::unique_ptr<platform::cli::Command> GetDevCmd(Factory& f);

// The group's persistent --verbose/-v, --silent and --dry-run, kept in
// storage of the flag set and read by name.
void AddGlobalFlags(platform::cli::Command& cmd);

std::unique_ptr<platform::cli::Command> NewInterceptCmd(Factory& f, RunF<InterceptOptions> runF = nullptr);
std::unique_ptr<platform::cli::Command> NewScaffoldCmd(Factory& f, RunF<ScaffoldOptions> runF = nullptr);

// The run functions the commands use when no runF is given.
//
// With a service name: the intercept with the command's flags, held until
// Ctrl-C; without one: runInteractiveIntercept.
Error interceptRun(InterceptOptions& opts);
// The Skaffold workflow with the command's flags.
Error scaffoldRun(ScaffoldOptions& opts);

// Chooses the cluster, makes it kubectl's context (always for real, even in
// a dry run), checks the connection, asks which service, port and local port
// and starts the intercept with those answers (the command's own intercept
// flags are not used). Errors: "failed to set kubectl context: <cause>",
// "kubectl is not connected to cluster: <cause>", the questions' errors, the
// intercept's.
Error runInteractiveIntercept(InterceptOptions& opts);
// The cluster to intercept in, chosen from the k3d list; empty when nothing
// was chosen. No cluster at all is a failure already reported on screen
// (an ERROR line telling how to create one).
std::expected<std::string, Error> selectClusterForIntercept(const Options& opts);
// `kubectl config use-context k3d-<name>` through an executor that never
// runs dry (after reading the current one, said on an INFO line when it
// changes). "failed to switch kubectl context to k3d-<name>: <cause>".
Error setKubectlContext(const Options& opts, const std::string& clusterName);
// The kube context of an intercept: --context, once it exists and answers;
// else, for a named service, kubectl's current context pinned into
// opts.Flags.KubeContext, refused when it is not a cluster on this machine
// ("kubectl's current context '<ctx>' (API server <server>) is not a cluster
// on this machine; to intercept there, name it: --context <ctx>").
Error resolveInterceptContext(InterceptOptions& opts);

}  // namespace tarnwick::cmd::dev
