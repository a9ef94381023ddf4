#pragma once
// `tarnwick status`: the platform at a glance, read-only. A reader gathers
// the cluster (name, context, API server, running or stopped, nodes), Argo
// CD (installed or not, chart version, how to reach its UI and read its
// initial admin password: commands, never the password) and every
// application with its state and Argo CD's reason (one kubectl call, the
// ApplicationReader the installation's wait uses). Renderers turn the result
// into the text screen or one JSON/YAML document; the summary decides the
// exit status.

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "internal/chart/providers/argocd/reader.h"
#include "internal/chart/utils/types/services.h"
#include "internal/shared/executor/executor.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace tarnwick::chart::services {

struct PlatformStatus {
  struct ClusterPart {
    std::string Name;     // the k3d cluster's name; empty for a context that is not one
    std::string Context;  // the kube context read
    std::string Server;   // its API server; empty when unknown
    std::string State;    // "running", "stopped", or empty when not a local cluster
    int NodesRunning = -1;  // -1: unknown
    int Nodes = -1;
  } Cluster;
  struct ArgoCDPart {
    bool Installed = false;
    std::string ChartVersion;  // empty when unknown
    std::string Namespace = "argocd";
    std::string UICommand;        // port-forward command line
    std::string PasswordCommand;  // reads the initial admin password
  } ArgoCD;
  std::vector<providers::argocd::ApplicationRecord> Applications;

  std::size_t Ready() const;
  // Argo CD is installed, applications are listed, and every one is ready.
  bool AllReady() const;
};

// "N of M applications healthy and synced", or "Argo CD is not installed".
std::string StatusSummary(const PlatformStatus& status);

// What was asked for: a k3d cluster by name, a kube context (--context), or
// neither (kubectl's current context).
struct StatusTarget {
  std::string ClusterName;
  std::string KubeContext;
};

class StatusReader {
 public:
  // executor runs the read-only kubectl and helm calls (never a dry run);
  // clusters lists the local k3d clusters.
  StatusReader(std::shared_ptr<shared::executor::CommandExecutor> executor,
               std::shared_ptr<utils::types::ClusterLister> clusters);

  // The whole picture. Errors (each reads as "could not read"): "cluster
  // '<name>' not found", "cluster '<name>' is stopped: start it with: k3d
  // cluster start <name>", "no kube context is set: name a cluster or use
  // --context", the kubeconfig's and the API server's, kubectl's and helm's
  // failures, NotAListingError.
  std::expected<PlatformStatus, platform::errors::Error> Read(const platform::context::Context& ctx,
                                                              const StatusTarget& target);
  // Only the applications again, for the context already read (--watch).
  platform::errors::Error Refresh(const platform::context::Context& ctx, PlatformStatus& status);

 private:
  platform::errors::Error readArgoCD(const platform::context::Context& ctx, PlatformStatus& status);

  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  std::shared_ptr<utils::types::ClusterLister> clusters_;
};

// The screen: the cluster, Argo CD, the application table (NAME, HEALTH,
// SYNC, LAST SYNC, MESSAGE) and the summary line. width > 0 cuts each table
// line to that many columns (a terminal); 0 leaves them whole.
std::string RenderStatusText(const PlatformStatus& status, int width);
// One document with stable keys (see the command's help).
std::string RenderStatusJSON(const PlatformStatus& status);
std::string RenderStatusYAML(const PlatformStatus& status);
// One line per application for --watch off a terminal: "<name>: <state>[: <reason>]".
std::string ApplicationLine(const providers::argocd::ApplicationRecord& app);

}  // namespace tarnwick::chart::services
