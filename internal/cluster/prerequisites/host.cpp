/*
 * Builds the Host through which the prerequisite checks reach the system, and turns probe results
 * into answers and messages. HostFor binds the executor, clock and context into closures;
 * runsCleanly looks a program up and then runs it, and the run closure records the outcome under
 * the program's name. ProbeFailed can later word such a recorded error as a broken tool. The
 * install texts all draw on one table per platform.
 */
#include "internal/cluster/prerequisites/host.h"

#include "platform/context/context.h"
#include "platform/errors/format.h"

#include <map>
#include <mutex>

namespace tarnwick::cluster::prerequisites {

Platform CurrentPlatform() {
#if defined(__APPLE__)
  return Platform::MacOS;
#else
  return Platform::Linux;
#endif
}

std::string_view PlatformName(Platform platform) {
  return platform == Platform::MacOS ? "macOS" : "Linux";
}

Host HostFor(std::shared_ptr<shared::executor::CommandExecutor> executor,
             std::function<std::string(const std::string&)> lookPath, std::shared_ptr<platform::clock::Clock> clock,
             platform::context::Context ctx) {
  // Each program's last failure is kept, to tell a broken (or hung) tool
  // from a missing one.
  struct Probes {
    // PrerequisiteChecker runs its probes on several threads, so every access to the map takes
    // this lock.
    std::mutex mu;
    std::map<std::string, Error> lastFailure;
  };
  // Shared ownership lets the run and lastFailure closures, and every copy of the Host, use one
  // record that lives as long as any of them.
  auto probes = std::make_shared<Probes>();
  Host host;
  host.lookPath = std::move(lookPath);
  host.run = [executor, ctx, probes](const std::string& program, const std::vector<std::string>& args) {
    auto [result, err] = executor->Execute(ctx, program, args);
    // Locked only after Execute has returned, so a slow probe does not hold up the others.
    std::lock_guard lock(probes->mu);
    // Success stores an empty Error and so clears an earlier failure. The key is the program
    // alone: a later call with other arguments replaces the entry too.
    probes->lastFailure[program] = err;
    return err;
  };
  host.sleep = [clock, ctx](std::chrono::nanoseconds d) { return clock->Sleep(ctx, d); };
  host.interrupted = [ctx] { return ctx.Err(); };
  host.lastFailure = [probes](const std::string& program) {
    std::lock_guard lock(probes->mu);
    auto it = probes->lastFailure.find(program);
    return it == probes->lastFailure.end() ? Error() : it->second;
  };
  host.platform = CurrentPlatform();
  return host;
}

bool commandExists(const Host& host, const std::string& program) {
  return host.lookPath && !host.lookPath(program).empty();
}

// Expects a real failure for a tool already found on the path. Without a ToolFailure the bare
// program name stands in for the command line, and without a Cause the whole probe error is
// printed.
Error ProbeFailed(const std::string& program, const Error& probeErr) {
  const auto* failure = platform::errors::As<shared::executor::ToolFailure>(probeErr);
  const std::string probe = failure ? failure->CommandLine : program;
  // Tested before the general wording, so an error that carries both kinds is reported as a hang,
  // with its time limit.
  if (const auto* hung = platform::errors::As<shared::executor::ToolTimeout>(probeErr)) {
    std::string text = platform::errors::Sprintf("%s is installed but `%s` did not answer within %v (%s)", program,
                                                 probe, hung->Limit, shared::executor::QueryTimeoutVariable);
    if (!hung->Hint.empty()) text += ": " + hung->Hint;
    return platform::errors::Wrap(std::move(text), probeErr);
  }
  // The runner's own words ("exit status 1"); the tool's are shown beside.
  const Error cause = failure && failure->Cause ? failure->Cause : probeErr;
  return platform::errors::Wrap(
      platform::errors::Sprintf("%s is installed but `%s` failed: %v", program, probe, cause), probeErr);
}

bool runsCleanly(const Host& host, const std::string& program, const std::vector<std::string>& args) {
  // A program that is not on the path is never run, so this call records no failure for it. That
  // is what lets lastFailure tell a missing tool from a broken one.
  if (!commandExists(host, program) || !host.run) return false;
  // An empty Error means exit status 0, hence the negation.
  return !host.run(program, args);
}

const InstallPages& InstallPagesFor(Platform platform) {
  // Both tables are static, so the returned reference stays valid after the call.
  static const InstallPages linuxPages{
      .dockerProduct = "Docker Engine",
      .dockerPage = "https://docs.docker.com/engine/install/",
      .kubectlPage = "https://kubernetes.io/docs/tasks/tools/install-kubectl-linux/",
      .k3dInstallPage = "https://k3d.io/#installation",
      .k3dReleasesPage = "https://github.com/k3d-io/k3d/releases",
      .k3dHint = " or follow the install guide at https://k3d.io/#installation",
  };
  static const InstallPages macosPages{
      .dockerProduct = "Docker Desktop",
      .dockerPage = "https://www.docker.com/products/docker-desktop/",
      .kubectlPage = "https://kubernetes.io/docs/tasks/tools/install-kubectl-macos/",
      .k3dInstallPage = "https://k3d.io/#installation",
      .k3dReleasesPage = "https://github.com/k3d-io/k3d/releases",
      .k3dHint = " or use Homebrew 'brew install k3d'",
  };
  return platform == Platform::MacOS ? macosPages : linuxPages;
}

std::string dockerInstallText(Platform platform) {
  const auto& pages = InstallPagesFor(platform);
  return "Docker: Install " + pages.dockerProduct + " from " + pages.dockerPage;
}

std::string kubectlInstallText(Platform platform) {
  return "kubectl: Download from " + InstallPagesFor(platform).kubectlPage;
}

std::string k3dInstallText(Platform platform) {
  const auto& pages = InstallPagesFor(platform);
  // The hint brings its own leading space and "or", so it must follow the address directly.
  return "k3d: Download from " + pages.k3dReleasesPage + pages.k3dHint;
}

}  // namespace tarnwick::cluster::prerequisites
