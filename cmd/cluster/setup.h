#pragma once
// The wiring every cluster command shares: before the handler, the group's
// switches are copied into the command's own record; the handler gets the
// options with the run's context and arguments filled in and runs inside the
// common error wrapper.

#include <memory>
#include <vector>

#include "cmd/cluster/cluster.h"
#include "internal/cluster/ui/operations.h"
#include "internal/cluster/utils/cmd_helpers.h"
#include "platform/term/style.h"

namespace tarnwick::cmd::cluster {

template <typename Opts>
void wireCommand(platform::cli::Command& cmd, std::shared_ptr<Opts> opts, RunF<Opts> runF, Error (*run)(Opts&),
                 std::function<Error(platform::cli::Command&, Opts&)> preRun = nullptr) {
  cmd.PreRunE = [opts, preRun](platform::cli::Command& self, const std::vector<std::string>&) -> Error {
    opts->Flags->GlobalFlags = *opts->Global;
    return preRun ? preRun(self, *opts) : Error{};
  };
  auto handler = [opts, runF, run](platform::cli::Command& self, const std::vector<std::string>& args) -> Error {
    opts->Ctx = self.Context();
    opts->Args = args;
    return runF ? runF(*opts) : run(*opts);
  };
  cmd.RunE = tarnwick::cluster::utils::WrapCommandWithCommonSetup(*opts->F, opts->Global, handler);
}

// The success screen of an operation, or in a dry run the plain statement
// that the plan above is all that happened.
inline void showOutcome(const Options& opts, tarnwick::cluster::ui::OperationsUI& operations,
                        const std::string& operation, const std::string& name) {
  if (opts.Global->DryRun) {
    platform::term::Info(*opts.F->IOStreams, "Dry run: nothing was changed.");
    return;
  }
  operations.ShowOperationSuccess(operation, name);
}

template <typename Opts, typename Flags>
std::shared_ptr<Opts> newOptions(Factory& f, std::shared_ptr<CommonFlags> global, std::shared_ptr<Flags> flags) {
  auto opts = std::make_shared<Opts>();
  opts->F = &f;
  opts->Global = global ? std::move(global) : std::make_shared<CommonFlags>();
  opts->Flags = flags ? std::move(flags) : std::make_shared<Flags>();
  return opts;
}

}  // namespace tarnwick::cmd::cluster
