/*
 * Supplies the Host callbacks that the prerequisite checks call. RealHost fills them from the
 * operating system and the process library; HostFor starts from that and replaces program lookup
 * and captured runs, adding a record of each program's latest result. That record is shared by the
 * callbacks and guarded by a mutex.
 */
#include "internal/chart/prerequisites/host.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#if defined(__APPLE__)
#include <sys/sysctl.h>
#include <sys/types.h>
#endif

#include "platform/process/process.h"
#include "platform/sys/fs.h"

namespace tarnwick::chart::prerequisites {

namespace errors = platform::errors;

std::expected<std::int64_t, Error> SystemMemoryBytes() {
#if defined(__APPLE__)
  std::int64_t bytes = 0;
  // sysctlbyname reads size as the buffer's capacity and writes back the length it stored.
  std::size_t size = sizeof bytes;
  if (::sysctlbyname("hw.memsize", &bytes, &size, nullptr, 0) != 0) {
    return std::unexpected(errors::New(std::string("sysctl hw.memsize: ") + std::strerror(errno)));
  }
  return bytes;
#else
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf returns -1 for a value it cannot give, so this must be tested before multiplying.
  if (pages <= 0 || pageSize <= 0) return std::unexpected(errors::New("total memory is not known"));
  // Both factors are widened first because long can be 32 bits: 4194304 pages of 4096 bytes make
  // 17179869184, which would overflow it.
  return static_cast<std::int64_t>(pages) * static_cast<std::int64_t>(pageSize);
#endif
}

Host RealHost(std::vector<std::pair<std::string, std::string>> extraEnv) {
  Host host;
  host.lookPath = platform::sys::LookPathAbsolute;
  // extraEnv is captured by copy, since the callback outlives this call.
  host.run = [extraEnv](const Context& ctx, const RunRequest& request) {
    platform::process::Options options;
    options.program = request.program;
    options.args = request.args;
    options.dir = request.dir;
    options.extra_env = extraEnv;
    auto [result, err] = platform::process::Run(ctx, options);
    return std::pair<std::string, Error>{std::move(result.out), err};
  };
  host.runAttached = [extraEnv](const Context& ctx, const RunRequest& request) {
    platform::process::Options options;
    options.program = request.program;
    options.args = request.args;
    options.dir = request.dir;
    options.extra_env = extraEnv;
    return platform::process::RunInteractive(ctx, options).second;
  };
  std::string home;
  // With several HOME entries the last one wins; an empty one falls back to the system's home
  // directory.
  for (const auto& [name, value] : extraEnv) {
    if (name == "HOME") home = value;
  }
  host.homeDir = [home] { return home.empty() ? platform::sys::HomeDir() : home; };
  host.totalMemoryBytes = SystemMemoryBytes;
  host.fileExists = [](const std::string& path) { return platform::sys::Exists(path); };
  host.platform = cluster::prerequisites::CurrentPlatform();
  return host;
}

Host HostFor(std::shared_ptr<shared::executor::CommandExecutor> executor,
             std::function<std::string(const std::string&)> lookPath) {
  // Each program's last failure, to tell a broken tool from a missing one.
  struct Failures {
    std::mutex mu;
    std::map<std::string, Error> last;
  };
  // std::function needs copyable callables and a mutex cannot be copied, so the record sits behind
  // a shared_ptr. All copies of this Host then see the same failures.
  auto failures = std::make_shared<Failures>();
  Host host = RealHost();
  host.lookPath = std::move(lookPath);
  host.run = [executor = std::move(executor), failures](const Context& ctx, const RunRequest& request) {
    shared::executor::ExecuteOptions options;
    options.Command = request.program;
    options.Args = request.args;
    options.Dir = request.dir;
    auto [result, err] = executor->ExecuteWithOptions(ctx, options);
    {
      // The lock covers only the map update, not the run above, so a slow tool does not hold up
      // other callers.
      std::lock_guard lock(failures->mu);
      // A success is stored too, as an empty error, which clears an earlier failure of the same
      // program.
      failures->last[request.program] = err;
    }
    return std::pair<std::string, Error>{std::move(result.Stdout), err};
  };
  host.lastFailure = [failures](const std::string& program) {
    std::lock_guard lock(failures->mu);
    auto it = failures->last.find(program);
    return it == failures->last.end() ? Error() : it->second;
  };
  return host;
}

bool commandExists(const Host& host, const std::string& program) {
  // A host without lookPath finds nothing, rather than throwing on the empty function.
  return host.lookPath && !host.lookPath(program).empty();
}

}  // namespace tarnwick::chart::prerequisites
