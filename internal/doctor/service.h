#pragma once
// `tarnwick doctor`: asks the machine, in one go, about everything the
// command groups need: each outside tool (found, where, which version, which
// groups need it), the Docker daemon, the host ports a new cluster would
// take, the kubeconfig's contexts, and for the current context whether its
// API server answers and how Argo CD's applications stand.
//
// Every probe is a read-only query run through the injected executor, so
// each is bounded by the executor's limit for queries (TARNWICK_QUERY_TIMEOUT)
// and stopped when the run's context ends; the probes run side by side, so
// the whole examination costs about as long as the slowest one.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/cluster/prerequisites/host.h"
#include "internal/doctor/report.h"
#include "internal/shared/executor/executor.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace tarnwick::doctor {

using platform::context::Context;
using platform::errors::Error;
using cluster::prerequisites::Platform;

// One outside tool the program drives.
struct ToolSpec {
  std::string Name;
  std::vector<std::string> VersionArgs;  // a query that prints its version and needs no daemon
  std::vector<std::string> RequiredBy;   // the command groups that run it
};

// The tools in the order the report lists them: docker, kubectl, k3d, git,
// helm, mkcert, bash, telepresence, skaffold, jq.
const std::vector<ToolSpec>& Tools();

// How to get tool on platform, one line, as the groups' own prerequisite
// checks word it (their installers' texts without the tool's name in front).
std::string InstallHint(const std::string& tool, Platform platform);

// How much of a probe's output is read for a version or a name, and how
// many columns of it are shown: a tool that floods its output is repeated
// no further than this.
inline constexpr size_t kMaxProbeText = 4096;
inline constexpr size_t kMaxShownColumns = 80;
// At most this many kubeconfig contexts are listed; the rest are counted.
inline constexpr size_t kMaxContextsShown = 20;

// The version number in a tool's version output: the first word that looks
// like one ("v1.31.0", "2.39.2", "1.6" from "jq-1.6") within its first
// kMaxProbeText bytes, else ShortAnswer; empty for empty output.
std::string ExtractVersion(std::string_view output);

// FirstLine of an answer of at most kMaxProbeText bytes; empty for a longer
// one, which is no version answer.
std::string ShortAnswer(std::string_view output);

// The first non-empty line of output (within its first kMaxProbeText
// bytes), trimmed and cut to kMaxShownColumns.
std::string FirstLine(std::string_view output);

struct Collaborators {
  // Runs the probes: quiet, never a dry run, with the limit for queries.
  std::shared_ptr<shared::executor::CommandExecutor> Executor;
  // The absolute path of a program on the search path; empty when absent.
  std::function<std::string(const std::string&)> LookPath;
  // Whether a host port can be listened on (the k3d provider's test).
  std::function<bool(int)> PortAvailable;
  Platform OnPlatform = Platform::Linux;
};

class Doctor {
 public:
  explicit Doctor(Collaborators c) : c_(std::move(c)) {}

  // Runs every probe and gathers what they found. A probe that fails or
  // hangs until the limit is part of the report, not an error; the only
  // error is the run's context ending (Ctrl-C), returned as that context's
  // error.
  std::expected<Report, Error> Examine(const Context& ctx) const;

 private:
  ToolCheck checkTool(const Context& ctx, const ToolSpec& spec) const;
  DockerCheck checkDocker(const Context& ctx) const;
  std::vector<PortCheck> checkPorts(const Context& ctx, std::string& note) const;
  KubeconfigCheck checkKubeconfig(const Context& ctx) const;
  ClusterCheck checkCluster(const Context& ctx, const std::string& context) const;

  Collaborators c_;
};

}  // namespace tarnwick::doctor
