#pragma once
// Starts tests/support/fake_kube_api.py on 127.0.0.1 for the length of a
// test, with a kubeconfig that points the real kubectl at it. While it is
// alive, KUBECONFIG and KUBECACHEDIR of this process name its files (so
// kubectl children inherit them); the previous values come back afterwards.
//
//   FakeKubeApi api;
//   api.SetFixture(R"({"namespaces": ["default", "shop"], "services": [...]})");
//   ASSERT_TRUE(api.Start()) << api.Problem();

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys/fs.h"
#include "support/source_dir.h"

extern char** environ;

namespace tarnwick::testing {

class FakeKubeApi {
 public:
  FakeKubeApi() {
    platform::sys::TempDirectory::Create(platform::sys::TempDir(), "fake-kube-api-", dir_);
    SetFixture(R"({"namespaces": ["default", "kube-system"]})");
  }
  ~FakeKubeApi() { Stop(); }
  FakeKubeApi(const FakeKubeApi&) = delete;
  FakeKubeApi& operator=(const FakeKubeApi&) = delete;

  // Replaces the cluster's objects; takes effect with the next request.
  void SetFixture(const std::string& json) {
    const std::string path = File("fixture.json");
    platform::sys::WriteFileAtomic(path, json, 0644);
  }

  // Starts the server and waits until it listens. False (see Problem()) when
  // it could not be started.
  bool Start() {
    std::string script = SourceDir() + "/tests/support/fake_kube_api.py";
    int out[2];
    if (::pipe(out) != 0) return Fail("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> args = {"python3", script, "--fixture", File("fixture.json"), "--kubeconfig",
                                     File("kubeconfig"), "--log", File("requests.log")};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&pid_, "python3", &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    if (rc != 0) {
      ::close(out[0]);
      pid_ = -1;
      return Fail("cannot start python3");
    }
    // The server prints its port once it accepts connections.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) return Fail("the fake API server did not start");
    port_ = std::stoi(line);
    SetEnv("KUBECONFIG", File("kubeconfig"));
    SetEnv("KUBECACHEDIR", File("cache"));
    return true;
  }

  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      int status;
      ::waitpid(pid_, &status, 0);
      pid_ = -1;
    }
    for (auto& [name, value] : saved_env_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    saved_env_.clear();
  }

  int Port() const { return port_; }
  const std::string& Problem() const { return problem_; }
  std::string KubeconfigPath() const { return File("kubeconfig"); }
  // "GET <path>?<query>" per request so far.
  std::vector<std::string> Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(File("requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string File(const std::string& name) const { return dir_.path() + "/" + name; }

 private:
  bool Fail(std::string problem) {
    problem_ = std::move(problem);
    return false;
  }
  void SetEnv(const std::string& name, const std::string& value) {
    const char* old = std::getenv(name.c_str());
    saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }

  platform::sys::TempDirectory dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string problem_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

}  // namespace tarnwick::testing
