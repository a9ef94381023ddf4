#pragma once
// The outside world as the chart prerequisite checks see it: finding a
// program on the search path, running it (output captured, or attached to
// the terminal for a password prompt), the user's home directory, the files
// the checks look at, the machine's total memory, and the platform.
//
// The checks start their tools directly rather than through the
// CommandExecutor, so dry-run and verbose never change their answers. Every
// call takes the caller's context: an interrupt stops a hung tool.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "internal/cluster/prerequisites/host.h"
#include "internal/shared/executor/executor.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace tarnwick::chart::prerequisites {

using cluster::prerequisites::Platform;
using platform::context::Context;
using platform::errors::Error;

struct RunRequest {
  std::string program{};
  std::vector<std::string> args{};
  std::string dir{};  // working directory; empty: ours
};

struct Host {
  // The path of program on the search path; empty when it is not there.
  std::function<std::string(const std::string& program)> lookPath;
  // Runs the request with standard output captured (standard error
  // discarded). No error exactly when it exited with status 0.
  std::function<std::pair<std::string, Error>(const Context& ctx, const RunRequest& request)> run;
  // Runs the request on the terminal, so the user can answer it.
  std::function<Error(const Context& ctx, const RunRequest& request)> runAttached;
  // The user's home directory; empty when unknown.
  std::function<std::string()> homeDir;
  // Total physical memory in bytes.
  std::function<std::expected<std::int64_t, Error>()> totalMemoryBytes;
  std::function<bool(const std::string& path)> fileExists;
  // The error of program's last run through run, or none (it succeeded, or
  // this host does not keep them).
  std::function<Error(const std::string& program)> lastFailure;
  Platform platform = Platform::Linux;
};

// The real machine. extraEnv is added to every child's environment (tests
// point HOME and CAROOT at temporary directories); a HOME in it is also the
// home directory the checks use.
Host RealHost(std::vector<std::pair<std::string, std::string>> extraEnv = {});

// A host whose tools are found with lookPath and run through executor (a
// quiet one that never runs dry, so the dry-run and verbose switches cannot
// change an answer); the terminal-attached run, the home directory, the
// files and the memory are this machine's.
Host HostFor(std::shared_ptr<shared::executor::CommandExecutor> executor,
             std::function<std::string(const std::string&)> lookPath);

// Total physical memory of this machine in bytes (sysconf on Linux, the
// hw.memsize sysctl on macOS).
std::expected<std::int64_t, Error> SystemMemoryBytes();

bool commandExists(const Host& host, const std::string& program);

}  // namespace tarnwick::chart::prerequisites
