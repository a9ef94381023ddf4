#pragma once
// Docker as a cluster prerequisite: whether its daemon answers, whether the
// program is installed at all, starting it with the platform's usual means,
// and waiting for it to come up.

#include <chrono>
#include <string>

#include "internal/cluster/prerequisites/host.h"

namespace tarnwick::cluster::prerequisites {

// How often and how far apart WaitForDocker asks the daemon.
inline constexpr int kDockerWaitAttempts = 30;
inline constexpr std::chrono::seconds kDockerWaitInterval{1};

// True when `docker ps` exits with status 0, i.e. the daemon is reachable.
bool IsDockerRunning(const Host& host);

// True when probeErr (a failed "docker ps") says that the Docker client
// cannot reach its daemon, which a start can mend; false for a client that
// fails for any other reason, hangs or is killed.
bool DockerDaemonUnreachable(const Error& probeErr);

// True when the docker program is on the search path (running or not); this
// tells a missing Docker from a stopped one.
bool isDockerInstalled(const Host& host);

// Asks the system to start Docker; does not wait for it.
//   Linux: `systemctl start docker`, then, if that fails, the user's Docker
//          Desktop service `systemctl --user start docker-desktop`; when both
//          fail: "failed to start Docker: <second failure>".
//   macOS: `open -a Docker`; on failure "failed to start Docker Desktop: <failure>".
Error StartDocker(const Host& host);

// Checks up to kDockerWaitAttempts times, sleeping kDockerWaitInterval after
// each failed check. No error as soon as Docker answers; "timeout waiting for
// Docker to start" after the last failed check and its sleep. A sleep that is
// cut short (Ctrl-C) ends the wait with the sleep's error.
Error WaitForDocker(const Host& host);

// The lines after "Please start Docker manually and try again:", each
// starting with a bullet or an indented command (commands in cyan when color
// is on).
std::string dockerStartInstructions(Platform platform, bool color);

// The install page for the platform's Docker product.
std::string dockerInstallHelp(const Host& host);

class DockerInstaller {
 public:
  explicit DockerInstaller(Host host) : host_(std::move(host)) {}
  // isDockerInstalled.
  bool IsInstalled() const;
  // Automatic installation is not offered: always "automatic Docker
  // installation on <platform> not supported. Please install <product> from
  // <page>".
  Error Install() const;

 private:
  Host host_;
};

}  // namespace tarnwick::cluster::prerequisites
