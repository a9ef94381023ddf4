#pragma once
// What `tarnwick doctor` found, and the pure functions that turn it into
// text: the report a person reads, the JSON record a script reads, and the
// list of problems that decides the exit status. Nothing here runs a tool.

#include <optional>
#include <string>
#include <vector>

namespace tarnwick::doctor {

// One outside tool.
struct ToolCheck {
  std::string Name{};                    // "kubectl"
  std::vector<std::string> RequiredBy{}; // command groups: "cluster", "chart", "bootstrap", "dev"
  std::string Path{};                    // absolute path on the search path; empty when not found
  std::string Version{};                 // as the tool reports it ("v1.31.0"); empty when unknown
  std::string Error{};                   // why the version query failed (found but not working); empty when fine
  std::string Probe{};                   // the version query that failed, as typed ("kubectl version --client")
  std::string InstallHint{};             // how to get it on this platform
  bool Found() const { return !Path.empty(); }
  // Missing, or present but its version query failed or hung.
  bool Problem() const { return !Found() || !Error.empty(); }
};

// The Docker daemon, asked through `docker info`.
struct DockerCheck {
  bool Checked = false;       // false when the docker program is missing
  bool Reachable = false;
  std::string ServerVersion{};  // empty when unknown
  std::string Error{};          // why it did not answer
  std::vector<std::string> StartHint{};  // how to start it on this platform, one line each
};

// One host port a new cluster publishes.
struct PortCheck {
  std::string Purpose{};   // "Kubernetes API", "HTTP", "HTTPS"
  int Preferred = 0;
  bool PreferredFree = false;
  int Chosen = 0;        // the port a new cluster would take; 0 when none is free
};

// The kubeconfig as kubectl sees it.
struct KubeconfigCheck {
  bool Checked = false;  // false when kubectl is missing
  std::vector<std::string> Contexts{};
  size_t ContextsOmitted = 0;  // contexts beyond those listed
  std::string Current{};   // empty when none is set
  std::string Error{};     // why the contexts could not be read
};

// One Argo CD application.
struct AppState {
  std::string Name{};
  std::string Health{};
  std::string Sync{};
  bool Ready() const { return Health == "Healthy" && Sync == "Synced"; }
};

// The cluster of the current context.
struct ClusterCheck {
  std::string Context{};
  bool APIReachable = false;
  std::string APIError{};
  // Whether Argo CD's Application resource exists; empty when it could not
  // be told (the API did not answer, or the listing failed otherwise).
  std::optional<bool> ArgoCDInstalled{};
  std::string ArgoCDError{};
  std::vector<AppState> Applications{};
};

struct Report {
  std::string Platform{};  // "Linux" or "macOS"
  std::vector<ToolCheck> Tools{};
  DockerCheck Docker{};
  std::vector<PortCheck> Ports{};
  std::string PortsNote{};  // why ports claimed by clusters could not be counted; empty when they were
  KubeconfigCheck Kubeconfig{};
  std::optional<ClusterCheck> Cluster{};  // present when a current context is set
};

// One thing some command group needs that is missing or broken.
struct Problem {
  std::string Item{};    // "helm", "docker daemon", "port 6550"
  std::string Reason{};  // "not found", "does not answer: ..."
};

// Everything required by a command group that is missing: tools not found
// or not working, a Docker daemon that does not answer, a port slot with no
// free port. Kubeconfig, cluster and Argo CD findings are information, not
// requirements (a new machine has no cluster yet).
std::vector<Problem> Problems(const Report& report);

// "2 problems: helm not found; docker daemon does not answer: ..."
std::string ProblemSummary(const std::vector<Problem>& problems);

// The report for a person: sections for the tools (a table), the Docker
// daemon, the ports, the kubeconfig and the current cluster, how to get
// each missing item, what to do about each broken tool (run its probe by
// hand, reinstall it), and a closing verdict line. Colour marks only the
// state words and only when color is set.
std::string RenderText(const Report& report, bool color);

// The record for scripts, one JSON object ending with a line feed (the
// stable keys are listed in the command's help).
std::string RenderJSON(const Report& report);

}  // namespace tarnwick::doctor
