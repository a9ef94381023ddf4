
#include <string>
#include <vector>

#include "cmd/root.h"
#include "cmd/version/build_info.h"
#include "internal/shared/factory/factory.h"
#include "platform/sys/signals.h"

int main(int argc, char** argv) {
  // Signals are taken by the watcher thread before anything else starts.
  platform::sys::StartSignalWatcher();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Main returns only after the command's stack has unwound, so every
  // temporary file and terminal mode has been cleaned up by then.
  auto factory = tarnwick::shared::factory::NewFactory();
  const auto& build = tarnwick::cmd::version::kBuild;
  // A second Ctrl-C that has begun its forced exit decides the status (130)
  // even when the command got to its end meanwhile.
  return platform::sys::FinishProcess(tarnwick::cmd::Main(factory, args, {build.Version, build.Commit, build.Date}));
}
