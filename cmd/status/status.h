#pragma once
// The "status" command: the platform at a glance (cluster, Argo CD, the
// applications), read-only, for a local cluster by name, a kube context
// (--context) or kubectl's current context; -o json|yaml for scripts,
// --watch to follow it. Exit status 0 when every application is healthy and
// synced, 1 when the state could not be read, 2 when it was read and
// something is not ready (or Argo CD is not installed).

#include <chrono>
#include <memory>
#include <string>

#include "cmd/output.h"
#include "cmd/wiring.h"
#include "internal/shared/factory/factory.h"
#include "platform/cli/command.h"

namespace tarnwick::cmd::status {

using platform::errors::Error;
using shared::factory::Factory;

struct StatusFlags {
  std::string Output;   // -o/--output: "", "json" or "yaml"
  std::string Context;  // --context
  bool Watch = false;   // --watch/-w
};

struct StatusOptions : Invocation {
  OutputFormat Output = OutputFormat::Human;
  std::string Context;
  bool Watch = false;
  // How often --watch reads again.
  std::chrono::nanoseconds Interval = std::chrono::seconds(2);
};

std::unique_ptr<platform::cli::Command> NewStatusCmd(Factory& f, RunF<StatusOptions> runF = nullptr);

Error statusRun(StatusOptions& opts);

}  // namespace tarnwick::cmd::status
