#pragma once
// The wiring both dev commands share: before the handler, the group's
// switches are read by name into the command's options; the handler gets
// the options with the run's context and arguments filled in.

#include <memory>
#include <string_view>
#include <vector>

#include "cmd/dev/dev.h"
#include "internal/dev/models/services.h"

namespace tarnwick::cmd::dev {

// A boolean flag of the command's merged flags; a failed lookup counts as false.
inline bool boolFlag(platform::cli::Command& cmd, std::string_view name) {
  auto value = cmd.GetBool(name);
  return value && *value;
}

template <typename Opts>
void wireCommand(platform::cli::Command& cmd, std::shared_ptr<Opts> opts, RunF<Opts> runF, Error (*run)(Opts&)) {
  cmd.PreRunE = [opts](platform::cli::Command& self, const std::vector<std::string>&) -> Error {
    opts->Verbose = boolFlag(self, "verbose");
    opts->DryRun = boolFlag(self, "dry-run");
    return {};
  };
  cmd.RunE = [opts, runF, run](platform::cli::Command& self, const std::vector<std::string>& args) -> Error {
    opts->Ctx = self.Context();
    opts->Args = args;
    return runF ? runF(*opts) : run(*opts);
  };
}

// The clusters k3d knows, listed through the cluster service with these
// switches (a listing changes nothing, so it runs even in a dry run) under
// ctx.
tarnwick::dev::models::ListClustersFunc listClustersFor(Factory& f, bool dryRun, bool verbose,
                                                        platform::context::Context ctx);

}  // namespace tarnwick::cmd::dev
