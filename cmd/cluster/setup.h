#pragma once
// What the cluster commands add to the common wiring (cmd/wiring.h): the
// group's switches are copied into the command's own record before it is
// checked, the options carry a copy of both, and the run handler reports a
// failure through the common error wrapper.

#include <memory>
#include <utility>

#include "cmd/cluster/cluster.h"
#include "internal/cluster/ui/operations.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "platform/term/style.h"

namespace tarnwick::cmd::cluster {

// The raw record over the group's records; a test that passes none gets
// fresh ones.
template <typename Raw, typename Flags>
std::shared_ptr<Raw> newRaw(std::shared_ptr<CommonFlags> global, std::shared_ptr<Flags> own) {
  auto raw = std::make_shared<Raw>();
  raw->Global = global ? std::move(global) : std::make_shared<CommonFlags>();
  raw->Own = own ? std::move(own) : std::make_shared<Flags>();
  return raw;
}

// The options every cluster command starts from: a copy of the group's
// switches and of the command's own record.
template <typename Opts, typename Raw>
Opts optionsFrom(const Raw& raw) {
  Opts opts;
  opts.Global = *raw.Global;
  opts.Flags = *raw.Own;
  return opts;
}

// Wires a cluster command: complete copies the group's switches into the
// command's record (and runs the command's own completion, if any), then
// validate and run as given; the run handler goes through the common wrapper.
template <typename Raw, typename Opts>
void wireCommand(platform::cli::Command& cmd, Factory& f, std::shared_ptr<Raw> raw, Steps<Raw, Opts> steps,
                 RunF<Opts> runF) {
  steps.Complete = [complete = std::move(steps.Complete)](platform::cli::Command& self, Raw& r) -> Error {
    // The root's persistent --verbose/-v, read by name like every command's.
    r.Global->Verbose = BoolFlag(self, "verbose");
    r.Own->GlobalFlags = *r.Global;
    return complete ? complete(self, r) : Error{};
  };
  steps.Wrap = [&f, global = raw->Global](platform::cli::RunFunc handler) {
    return tarnwick::cluster::utils::WrapCommandWithCommonSetup(f, global, std::move(handler));
  };
  Wire<Raw, Opts>(cmd, f, std::move(raw), std::move(steps), std::move(runF));
}

// The success screen of an operation, or in a dry run the plain statement
// that the plan above is all that happened.
inline void showOutcome(const Options& opts, tarnwick::cluster::ui::OperationsUI& operations,
                        const std::string& operation, const std::string& name) {
  if (opts.Global.DryRun) {
    platform::term::Info(*opts.F->IOStreams, "Dry run: nothing was changed.");
    return;
  }
  operations.ShowOperationSuccess(operation, name);
}

}  // namespace tarnwick::cmd::cluster
