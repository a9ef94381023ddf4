// Runs the intercept service as the intercept command will: the real
// executor, the real signals, the process streams. Used by the terminal
// suite to press Ctrl-C at a live intercept.
//
//   intercept_demo [-v] SERVICE NAMESPACE PORT [REMOTE_PORT_NAME]

#include <cstdio>
#include <string>
#include <vector>

#include "internal/dev/services/intercept/service.h"
#include "internal/shared/executor/real_executor.h"
#include "platform/errors/format.h"
#include "platform/sys/exit.h"
#include "platform/sys/signals.h"

int main(int argc, char** argv) {
  platform::sys::StartSignalWatcher();
  std::vector<std::string> args(argv + 1, argv + argc);
  bool verbose = !args.empty() && args.front() == "-v";
  if (verbose) args.erase(args.begin());
  if (args.size() < 3) {
    std::fprintf(stderr, "usage: intercept_demo [-v] SERVICE NAMESPACE PORT [REMOTE_PORT_NAME]\n");
    return 2;
  }
  tarnwick::dev::models::InterceptFlags flags;
  flags.Namespace = args[1];
  flags.Port = std::stoi(args[2]);
  if (args.size() > 3) flags.RemotePortName = args[3];
  try {
    auto service = tarnwick::dev::services::intercept::NewService(
        tarnwick::shared::executor::NewRealCommandExecutor(false, verbose), verbose);
    if (auto err = service->StartIntercept(platform::context::Background(), args[0], &flags)) {
      std::fprintf(stderr, "%s", platform::errors::Sprintf("Error: %v\n", err).c_str());
      return 1;
    }
  } catch (const platform::sys::ExitRequest& exit) {
    return exit.code();
  }
  return 0;
}
