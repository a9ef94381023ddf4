#pragma once
// The chart reinstall that comes before a Skaffold development loop: it
// writes the development values ("helm-values.yaml" with global.autoSync
// false, so Argo CD does not overwrite what Skaffold deploys) and runs the
// chart installation again through a ChartReinstaller.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "internal/cluster/target/target.h"
#include "internal/shared/executor/executor.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::dev::providers::chart {

using platform::context::Context;
using platform::errors::Error;

// The values file of the working directory that the reinstall starts from.
inline constexpr const char* kDevValuesFile = "helm-values.yaml";

// What one chart reinstall installs on and how it may ask.
struct ReinstallRequest {
  cluster::target::Target where;  // a k3d cluster, or a --context
  bool verbose = false;
  std::string deploymentMode;     // "oss-tenant", ...; empty: the wizard asks
  bool nonInteractive = false;    // no questions: the existing values with deploymentMode
  bool assumeYes = false;         // no confirmation question
  // How long the installation may take once its questions are answered
  // (the confirmation says it); zero: the installation's own default.
  std::chrono::nanoseconds budget{0};
  // Called once the installation has asked everything it will ask; the
  // rest needs nobody (see chart::services::Collaborators).
  std::function<void()> questionsAnswered;
};

// Runs the chart installation for one cluster (the installation workflow
// with its defaults: default repository, branch "main", not forced, not a
// dry run). It must stop when ctx ends: its running commands, and any
// question it has open on the terminal.
class ChartReinstaller {
 public:
  virtual ~ChartReinstaller() = default;
  virtual Error ReinstallCharts(const Context& ctx, const ReinstallRequest& request) = 0;
};

// The reinstall was stopped because its context ended (compare with
// errors::Is); the installation may be incomplete.
const Error& ErrReinstallStopped();

class Provider {
 public:
  // io is required. workDir: where "helm-values.yaml" is.
  Provider(std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose,
           std::shared_ptr<ChartReinstaller> reinstaller, std::shared_ptr<platform::term::IOStreams> io,
           std::string workDir = ".");

  // Writes the development values from baseValuesFile (may be empty) and
  // reinstalls the charts as request says (its verbose switch is this
  // provider's). Errors: "failed to create
  // development helm values: <cause>", "chart installation cancelled[: <ctx
  // error>]" (the user or the context stopped it before it started),
  // ErrReinstallStopped() wrapped as "chart installation stopped: <ctx
  // error>" when ctx ended while it ran, "chart installation failed: <cause>".
  // Prints "ArgoCD Applications reinstalled" only when it finished.
  Error InstallChartsWithContext(const Context& ctx, ReinstallRequest request, const std::string& baseValuesFile);

 private:
  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  bool verbose_;
  std::shared_ptr<ChartReinstaller> reinstaller_;
  std::shared_ptr<platform::term::IOStreams> io_;
  std::string workDir_;
};

// Makes outputFile the development values: its own keys (if it exists and
// reads as a mapping), then every top-level key of baseValuesFile (when
// given and not the same path text) replacing its own, then global.autoSync
// false (global becomes a mapping if it is anything else). Written
// atomically; 0600 when the values hold credentials (a key naming a
// password, token, secret or API key), else 0644, and never with wider
// permissions than an existing file had. An existing file that is not valid
// YAML is left alone: "failed to parse existing helm values: <cause>".
Error createDevHelmValuesFile(const std::string& baseValuesFile, const std::string& outputFile, bool verbose,
                              platform::term::IOStreams& io);

// The base values file exists. Errors: "helm values file path cannot be
// empty", "failed to resolve absolute path for <path>: <cause>", "helm
// values file not found: <absolute path>".
Error validateHelmValuesFile(const std::string& path, bool verbose, platform::term::IOStreams& io);

}  // namespace tarnwick::dev::providers::chart
