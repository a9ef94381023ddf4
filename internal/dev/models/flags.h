#pragma once
// The option records of the two developer workflows, filled from the
// command line (or, for an interactive intercept, from the answers).

#include <chrono>
#include <string>
#include <vector>

namespace tarnwick::dev::models {

// Options of an intercept.
struct InterceptFlags {
  int Port = 8080;                   // local port that receives the traffic
  std::string Namespace = "default"; // namespace of the service
  std::string Mount;                 // where Telepresence mounts the remote volumes; empty: no mount
  std::string EnvFile;               // file for the intercept's environment
  bool Global = false;               // take all traffic, not only matching headers
  std::vector<std::string> Header;   // key=value headers that select the traffic
  bool Replace = false;              // replace an existing intercept
  std::string RemotePortName;        // the service port to take over; empty: Port
  // The kube context the intercept works in, named on every kubectl call and
  // on Telepresence's connect; empty: kubectl's current one.
  std::string KubeContext;
};

// Options of a Skaffold development loop. The workflow reads only
// Namespace, SkipBootstrap, HelmValuesFile and KubeContext.
struct ScaffoldFlags {
  std::string Image;
  int Port = 8080;
  std::string Namespace;
  std::string SyncLocal;
  std::string SyncRemote;
  std::string ConfigMap;
  std::string Secret;
  std::string ClusterName;
  bool SkipBootstrap = false;
  std::string HelmValuesFile;
  // --context: develop against this kube context instead of a k3d cluster;
  // kubectl's current context is then left alone.
  std::string KubeContext;
  // --service: the Skaffold service to develop; empty: the menu asks (or,
  // under NonInteractive, the only one there is).
  std::string Service;
  // For the chart reinstall: --deployment-mode, --non-interactive (no
  // question at all: the existing helm-values.yaml with that mode), --yes
  // (no confirmation).
  std::string DeploymentMode;
  bool NonInteractive = false;
  bool AssumeYes = false;
  // --reinstall-timeout: how long the chart reinstall may take once its
  // questions are answered (the command hands it to the workflow).
  std::chrono::nanoseconds ReinstallTimeout = std::chrono::seconds(150);
};

}  // namespace tarnwick::dev::models
