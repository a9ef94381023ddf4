#pragma once
// How every command goes from its parsed command line to its work, in three
// steps:
//
//   complete  copies into the raw record (the values the flags are bound to)
//             what only the parsed command knows: which flags were given,
//             switches inherited from a parent group, read by name;
//   validate  checks the raw record and makes the command's options from it:
//             typed values (an output format rather than its spelling), a
//             copy of the rest. A failure ends the command before it runs;
//   run       reads only those options, with the factory, the run's context
//             and the positional arguments filled in.
//
// Complete and validate are the command's pre-run step, so they come after
// the parent groups' persistent pre-run hooks (logo, prerequisites); run is
// the command's run handler, which a group may wrap (the cluster commands
// report a failure through a common wrapper). The raw record stays behind
// the flags; the run function never sees it.
//
// A command adds a flag by binding it into its raw record, a check by
// extending its validate function, and reads the result from its options:
//
//   auto raw = std::make_shared<FooFlags>();
//   Wire<FooFlags, FooOptions>(*cmd, f, raw, {.Validate = validateFoo, .Run = fooRun}, std::move(runF));
//   cmd->Flags().StringVar(&raw->Name, "name", "", "...");

#include <concepts>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/shared/factory/factory.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace tarnwick::cmd {

// What every command's options carry besides its own values.
struct Invocation {
  shared::factory::Factory* F = nullptr;
  platform::context::Context Ctx;       // the run's context
  std::vector<std::string> Args;        // the positional arguments
};

// A command's run function; tests pass their own to see the options a
// command line produces without running anything.
template <typename Opts>
using RunF = std::function<platform::errors::Error(Opts&)>;

template <typename Raw, typename Opts>
struct Steps {
  // Optional: fills the raw record from the parsed command.
  std::function<platform::errors::Error(platform::cli::Command&, Raw&)> Complete = nullptr;
  // Required: the checks, and the options they let through.
  std::function<std::expected<Opts, platform::errors::Error>(const Raw&)> Validate = nullptr;
  // The command's own run function, used when no test run function is given.
  RunF<Opts> Run = nullptr;
  // Optional: wraps the run handler (the cluster commands' error report).
  std::function<platform::cli::RunFunc(platform::cli::RunFunc)> Wrap = nullptr;
};

// Sets cmd's pre-run step (complete, validate) and run handler (run, with
// runF in place of steps.Run when given) over the raw record the command's
// flags are bound to.
template <typename Raw, std::derived_from<Invocation> Opts>
void Wire(platform::cli::Command& cmd, shared::factory::Factory& f, std::shared_ptr<Raw> raw, Steps<Raw, Opts> steps,
          RunF<Opts> runF = nullptr) {
  using platform::errors::Error;
  // The command prints (help, parse errors) on the factory's streams, also
  // when it runs alone, outside the program's tree.
  cmd.SetIO(f.IOStreams);
  auto validated = std::make_shared<std::optional<Opts>>();
  auto prepare = [&f, raw, validated, complete = std::move(steps.Complete), validate = std::move(steps.Validate)](
                     platform::cli::Command& self, const std::vector<std::string>& args) -> Error {
    validated->reset();
    if (complete) {
      if (Error err = complete(self, *raw)) return err;
    }
    auto opts = validate(*raw);
    if (!opts) return opts.error();
    opts->F = &f;
    opts->Ctx = self.Context();
    opts->Args = args;
    validated->emplace(std::move(*opts));
    return {};
  };
  cmd.PreRunE = prepare;
  platform::cli::RunFunc handler = [prepare, validated, run = runF ? std::move(runF) : std::move(steps.Run)](
                                       platform::cli::Command& self, const std::vector<std::string>& args) -> Error {
    // The pre-run step has filled the options; a caller that skipped it
    // still gets them checked. Each set of options serves one run.
    if (!*validated) {
      if (Error err = prepare(self, args)) return err;
    }
    Opts opts = std::move(**validated);
    validated->reset();
    return run(opts);
  };
  cmd.RunE = steps.Wrap ? steps.Wrap(std::move(handler)) : std::move(handler);
}

// A boolean flag of the command's merged flags (its own and those it
// inherits), looked up by name; a failed lookup counts as false.
inline bool BoolFlag(platform::cli::Command& cmd, std::string_view name) {
  auto value = cmd.GetBool(name);
  return value && *value;
}

}  // namespace tarnwick::cmd
