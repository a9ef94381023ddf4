#pragma once
// The outside world as the cluster prerequisite checks see it: finding a
// program on the search path, running it with its output discarded, waiting,
// and which operating system we run on (it decides the install pages, the
// manual instructions and how Docker is started).
//
// The checks deliberately start the tools directly rather than through the
// CommandExecutor, so dry-run and verbose settings never change their
// answers. Everything goes through a Host so tests can script every flow,
// including the 30 one-second waits for Docker, without real tools or real
// time.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/shared/executor/executor.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace tarnwick::cluster::prerequisites {

using platform::errors::Error;

enum class Platform { Linux, MacOS };

// The system this binary was built for.
Platform CurrentPlatform();
// "Linux" or "macOS", as messages name it.
std::string_view PlatformName(Platform platform);

struct Host {
  // The path of program on the search path; empty when it is not there.
  std::function<std::string(const std::string& program)> lookPath;
  // Runs program with args, output discarded, and waits for it. No error
  // exactly when it ran and exited with status 0.
  std::function<Error(const std::string& program, const std::vector<std::string>& args)> run;
  // Waits for d. An error (the user pressed Ctrl-C) ends the wait early.
  std::function<Error(std::chrono::nanoseconds d)> sleep;
  // Why the checks' answers prove nothing, or none: the run's context ended
  // (Ctrl-C).
  std::function<Error()> interrupted;
  // The error of program's last probe, or none (it succeeded or never ran):
  // a probe that failed or hung while its tool is on the path tells a
  // broken tool from a missing one.
  std::function<Error(const std::string& program)> lastFailure;
  Platform platform = Platform::Linux;
};

// A host whose probes run through executor (a quiet one that never runs dry,
// so dry-run and verbose switches cannot change an answer), whose programs
// are found with lookPath and whose waits use clock, all bound to ctx: when
// ctx ends, a running probe is stopped and a wait returns at once.
Host HostFor(std::shared_ptr<shared::executor::CommandExecutor> executor,
             std::function<std::string(const std::string&)> lookPath, std::shared_ptr<platform::clock::Clock> clock,
             platform::context::Context ctx);


// True when program is found on the search path.
bool commandExists(const Host& host, const std::string& program);

// The error for a tool that is on the search path but whose probe failed or
// hung, so it is reported as broken rather than missing:
//   "k3d is installed but `k3d version` failed: exit status 1"
//   "k3d is installed but `k3d version` did not answer within 30s (TARNWICK_QUERY_TIMEOUT)"
// probeErr (the executor's error) stays the cause, so the tool's own last
// words can be shown beside the message.
Error ProbeFailed(const std::string& program, const Error& probeErr);

// True when program is on the search path and `program args...` exits with
// status 0. Any failure to start counts as false.
bool runsCleanly(const Host& host, const std::string& program, const std::vector<std::string>& args);

// Where the user installs each tool on a given platform. Every address and
// hint the checks and the installer show comes from here.
struct InstallPages {
  std::string dockerProduct;  // "Docker Engine" or "Docker Desktop"
  std::string dockerPage;     // where that product is installed from
  std::string kubectlPage;    // kubectl's installation page for the platform
  std::string k3dInstallPage; // k3d's installation instructions
  std::string k3dReleasesPage;
  std::string k3dHint;        // appended to the k3d download line, starts with " or "
};

const InstallPages& InstallPagesFor(Platform platform);

// The one-line manual instruction for each tool, "<Tool>: <instruction>".
std::string dockerInstallText(Platform platform);
std::string kubectlInstallText(Platform platform);
std::string k3dInstallText(Platform platform);

}  // namespace tarnwick::cluster::prerequisites
