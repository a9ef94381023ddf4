#pragma once
// What the dev commands add to the common wiring (cmd/wiring.h): the
// group's switches, read by name, ride along with the command's flags.

#include <memory>
#include <string>
#include <vector>

#include "cmd/dev/dev.h"
#include "internal/dev/models/services.h"

namespace tarnwick::cmd::dev {

// Wires a dev command: complete reads the group's switches by name and notes
// which of the unheedable flags were given, and validate hands the command's
// flags and those switches to the run as they are (a dev command has nothing
// to check before it runs). Only options with an Unheeded list can name
// unheedable flags.
template <typename Opts, typename Flags>
void wireCommand(platform::cli::Command& cmd, Factory& f, std::shared_ptr<RawFlags<Flags>> raw, RunF<Opts> run,
                 RunF<Opts> runF, std::vector<std::string> unheedable = {}) {
  using Raw = RawFlags<Flags>;
  Steps<Raw, Opts> steps{
      .Complete = [unheedable = std::move(unheedable)](platform::cli::Command& self, Raw& r) -> Error {
        r.Group.Verbose = BoolFlag(self, "verbose");
        r.Group.DryRun = BoolFlag(self, "dry-run");
        r.Unheeded.clear();
        for (const std::string& name : unheedable) {
          if (self.Changed(name)) r.Unheeded.push_back("--" + name);
        }
        return {};
      },
      .Validate = [](const Raw& r) -> std::expected<Opts, Error> {
        Opts opts;
        static_cast<Switches&>(opts) = r.Group;
        opts.Flags = r.Own;
        if constexpr (requires { opts.Unheeded; }) opts.Unheeded = r.Unheeded;
        return opts;
      },
      .Run = std::move(run),
  };
  Wire<Raw, Opts>(cmd, f, std::move(raw), std::move(steps), std::move(runF));
}

// The clusters k3d knows, listed through the cluster service with these
// switches (a listing changes nothing, so it runs even in a dry run) under
// ctx.
tarnwick::dev::models::ListClustersFunc listClustersFor(Factory& f, bool dryRun, bool verbose,
                                                        platform::context::Context ctx);

}  // namespace tarnwick::cmd::dev
