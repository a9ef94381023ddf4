/*
 * Probes, starts and waits for Docker through the functions of a Host, and words the instructions
 * shown when that does not work. Two questions are kept apart: whether the program is on the
 * search path, and whether `docker ps` succeeds, which needs a live daemon. StartDocker only asks
 * for a start, so WaitForDocker has to follow it before Docker can be relied on.
 */
#include "internal/cluster/prerequisites/docker.h"

#include "platform/errors/format.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"
#include "internal/shared/executor/executor.h"

namespace tarnwick::cluster::prerequisites {

using platform::errors::Errorf;
using platform::errors::Sprintf;

bool IsDockerRunning(const Host& host) { return runsCleanly(host, "docker", {"ps"}); }

// Only a client that exited with a positive status is judged by its words; an error that carries
// no ToolFailure gives false.
bool DockerDaemonUnreachable(const Error& probeErr) {
  const auto* failure = platform::errors::As<shared::executor::ToolFailure>(probeErr);
  if (failure == nullptr || failure->ExitCode <= 0) return false;
  // The Docker client's words when its daemon is down or its socket absent
  // (Docker Engine, Docker Desktop on Linux and macOS).
  const std::string text = platform::text::ToLower(failure->Stderr);
  // The phrases must stay in lower case, because they are searched for in lowered text.
  return text.find("cannot connect to the docker daemon") != std::string::npos ||
         text.find("is the docker daemon running") != std::string::npos ||
         text.find("docker desktop is not running") != std::string::npos;
}

bool isDockerInstalled(const Host& host) { return commandExists(host, "docker"); }

namespace {

// Calling an empty std::function would throw, so a Host without run yields an ordinary error
// instead. As with host.run, an empty Error means the starter succeeded.
Error runStarter(const Host& host, const std::string& program, const std::vector<std::string>& args) {
  if (!host.run) return platform::errors::New("no way to run " + program);
  return host.run(program, args);
}

Error startDockerLinux(const Host& host) {
  // The system service first (Docker Engine). --no-ask-password keeps
  // systemctl from waiting on a password prompt nobody can see; without the
  // rights it simply fails and we try the user's Docker Desktop service.
  if (!runStarter(host, "systemctl", {"start", "docker", "--no-ask-password"})) return {};
  // Reached only when the system service did not start. That first error is dropped, and only this
  // one is reported.
  if (Error err = runStarter(host, "systemctl", {"--user", "start", "docker-desktop"})) {
    return Errorf("failed to start Docker: %w", err);
  }
  return {};
}

Error startDockerMacOS(const Host& host) {
  if (Error err = runStarter(host, "open", {"-a", "Docker"})) {
    return Errorf("failed to start Docker Desktop: %w", err);
  }
  return {};
}

}  // namespace

// Success means that the start command exited with status 0, not that the daemon answers yet.
Error StartDocker(const Host& host) {
  return host.platform == Platform::MacOS ? startDockerMacOS(host) : startDockerLinux(host);
}

Error WaitForDocker(const Host& host) {
  // With 30 attempts one second apart, the sleeps add up to at most 30 seconds, and the time the
  // probes take comes on top. If the third check succeeds, only two sleeps were made.
  for (int attempt = 0; attempt < kDockerWaitAttempts; ++attempt) {
    if (IsDockerRunning(host)) return {};
    // Without a sleep function the checks run back to back.
    if (host.sleep) {
      if (Error err = host.sleep(kDockerWaitInterval)) return err;
    }
  }
  return platform::errors::New("timeout waiting for Docker to start");
}

std::string dockerStartInstructions(Platform platform, bool color) {
  // Each command is indented and ends its own line, so the pieces below can simply be joined.
  auto command = [color](std::string_view text) {
    return Sprintf("  %s\n", platform::term::Paint(text, {.fg = platform::term::Color::Cyan}, color));
  };
  if (platform == Platform::MacOS) {
    return "• Start Docker Desktop from Applications or Launchpad\n"
           "• Or run from Terminal:\n" +
           command("open -a Docker") +
           "• Wait for Docker to fully start (menu bar icon should show running)\n";
  }
  return "• Start the Docker service:\n" + command("sudo systemctl start docker") +
         "• Or, with Docker Desktop, run:\n" + command("systemctl --user start docker-desktop") +
         "• Wait for Docker to fully start (\"docker ps\" should succeed)\n";
}

std::string dockerInstallHelp(const Host& host) {
  // Only the search path is consulted, not the daemon, so the text below says "not running"
  // whenever the program is found. Ask for this help only after IsDockerRunning has failed.
  if (!isDockerInstalled(host)) return dockerInstallText(host.platform);
  return "Docker is installed but not running. Please start Docker Desktop or the Docker daemon.";
}

bool DockerInstaller::IsInstalled() const { return isDockerInstalled(host_); }

// Runs nothing: the error itself carries the instruction, with product and page taken from the
// platform's table.
Error DockerInstaller::Install() const {
  const auto& pages = InstallPagesFor(host_.platform);
  return platform::errors::New(Sprintf("automatic Docker installation on %s not supported. Please install %s from %s",
                                       PlatformName(host_.platform), pages.dockerProduct, pages.dockerPage));
}

}  // namespace tarnwick::cluster::prerequisites
