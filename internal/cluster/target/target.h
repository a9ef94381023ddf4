#pragma once
// The cluster a workflow acts on: one kube context, resolved once at the
// start of the workflow and named in every call it makes afterwards
// (`kubectl --context <ctx>`, `helm --kube-context <ctx>`, `skaffold
// --kube-context <ctx>`, `telepresence connect --context <ctx>`). Nothing a
// workflow does depends on which context happens to be kubectl's current one.
//
// A target is either a local k3d cluster (its context "k3d-<name>", for a
// cluster that `k3d cluster list` shows) or any other context of the
// kubeconfig. The kubeconfig is read through `kubectl config view -o json`,
// so KUBECONFIG (and its list of files) is honoured exactly as kubectl
// honours it.
//
// Where a target came from decides what the workflow may do with it:
//   K3dCluster      a k3d cluster chosen by name or menu; its context is made
//                   kubectl's current one, as the local workflows always did
//                   (said on an INFO line naming the old and new context)
//   NamedContext    --context <ctx>: the user's current context is never
//                   switched
//   CurrentContext  the context that was current when the command started,
//                   pinned so that a later switch by anyone changes nothing;
//                   only ever taken when it is on this machine
//
// A context whose API server is not on this machine (not a loopback
// address, not a k3d cluster) is never chosen implicitly.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/shared/executor/executor.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::cluster::target {

using platform::context::Context;
using platform::errors::Error;

enum class Origin { K3dCluster, NamedContext, CurrentContext };

struct Target {
  std::string Context;     // the kube context every call names
  std::string Server;      // its API server address; empty when not read
  std::string K3dCluster;  // the k3d cluster's name when it is one, else empty
  Origin From = Origin::K3dCluster;

  bool IsK3d() const { return !K3dCluster.empty(); }
  // A k3d cluster, or an API server on a loopback address.
  bool OnThisMachine() const;
  // "context '<ctx>' (API server <server>)", or without the server part when
  // it is not known.
  std::string Describe() const;
};

// The target of the k3d cluster name: context "k3d-<name>", origin K3dCluster.
Target ForK3dCluster(const std::string& name);

// The server address names this machine: its host is "localhost" (or a
// name under it), an address in 127.0.0.0/8, "::1", or "0.0.0.0" / "::"
// (which k3d writes for its own clusters).
bool IsLoopbackServer(std::string_view server);

// One context of the kubeconfig, with the server of its cluster.
struct KubeconfigContext {
  std::string Name;
  std::string Cluster;
  std::string Server;  // empty when the context names a cluster that is not there
};

struct Kubeconfig {
  std::string CurrentContext;  // empty when none is set
  std::vector<KubeconfigContext> Contexts;

  const KubeconfigContext* Find(std::string_view name) const;
  std::vector<std::string> ContextNames() const;
};

// The kubeconfig as `kubectl config view -o json` prints it. Missing or
// null lists are empty; anything that is not such a document fails with
// "unexpected kubeconfig JSON: <why>".
std::expected<Kubeconfig, Error> ParseKubeconfigJSON(std::string_view text);

// The k3d clusters that exist, by name.
using K3dClusterNames = std::function<std::expected<std::vector<std::string>, Error>(const Context&)>;

class Resolver {
 public:
  // executor runs kubectl's read-only queries (its query limit bounds them);
  // k3dClusters may be empty (then no context counts as a k3d cluster).
  Resolver(std::shared_ptr<shared::executor::CommandExecutor> executor, K3dClusterNames k3dClusters);

  // `kubectl config view -o json`. "failed to read the kubeconfig: <cause>".
  std::expected<Kubeconfig, Error> ReadKubeconfig(const Context& ctx);

  // The context named on the command line, once it is known to exist and
  // its API server answers. Errors (each names the context):
  //   "kube context '<ctx>' not found in the kubeconfig (contexts: a, b)"
  //   "the API server of context '<ctx>' (<server>) does not answer: <cause>"
  //   the kubeconfig read's error
  std::expected<Target, Error> ResolveNamed(const Context& ctx, const std::string& name);

  // kubectl's current context, pinned (origin CurrentContext); a target with
  // an empty Context when none is set. Not checked for an answer.
  std::expected<Target, Error> ResolveCurrent(const Context& ctx);

  // `kubectl --context <ctx> cluster-info` succeeds. "the API server of
  // context '<ctx>' (<server>) does not answer: <cause>".
  Error CheckReachable(const Context& ctx, const Target& target);

 private:
  Target fromKubeconfig(const Context& ctx, const KubeconfigContext& entry, Origin origin);

  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  K3dClusterNames k3dClusters_;
};

// args with the context named the way program expects it: "--context <ctx>"
// first for kubectl, "--kube-context <ctx>" first for helm and skaffold
// (after skaffold's subcommand), "--context <ctx>" after telepresence's
// "connect". Unchanged for other programs, for an empty context, and when
// args already name a context.
std::vector<std::string> WithContext(std::string_view program, const std::vector<std::string>& args,
                                     const std::string& context);

// An executor that runs every call through inner with WithContext applied:
// the one place where a workflow's calls get their target. DryRun() is
// inner's.
std::shared_ptr<shared::executor::CommandExecutor> Bind(std::shared_ptr<shared::executor::CommandExecutor> inner,
                                                        std::string context);

// Makes context kubectl's current one (the k3d-cluster path): reads the
// current one first and, when it differs, runs `kubectl config use-context
// <ctx>` and says so on an INFO line: "Switched kubectl's current context
// from '<old>' to '<new>'" (or "Set kubectl's current context to '<new>'"
// when none was set). In a dry run the switch is only shown by the executor
// and no line is printed. Returns the tool's error of the switch.
Error MakeCurrent(const Context& ctx, shared::executor::CommandExecutor& executor, platform::term::IOStreams& io,
                  const std::string& context);

// The names of the kubeconfig's contexts, for shell completion; empty when
// the kubeconfig cannot be read.
std::vector<std::string> CompleteContextNames(const Context& ctx, shared::executor::CommandExecutor& executor);

}  // namespace tarnwick::cluster::target
