#pragma once
// The hidden "__man DIR" command: writes the manual, one page per command,
// generated from the command tree itself (platform/cli/man.h) with the
// sections that hold for the whole program: exit status, environment, files.
// The build runs it, so the pages always match --help.

#include <functional>
#include <memory>
#include <string>

#include "cmd/version/version.h"
#include "cmd/wiring.h"
#include "internal/shared/factory/factory.h"
#include "platform/cli/command.h"
#include "platform/cli/man.h"

namespace tarnwick::cmd::man {

using platform::errors::Error;
using shared::factory::Factory;

// The page header and the program-wide sections, for a build of info.
platform::cli::ManOptions ManualOptions(const VersionInfo& info);

// What only the parsed command knows: the tree it belongs to.
struct ManFlags {
  platform::cli::Command* Root = nullptr;
};

// The checked values the run reads; the one argument (Args) names the
// directory the pages go to.
struct ManOptions : Invocation {
  VersionInfo Info;
  platform::cli::Command* Root = nullptr;  // the tree to describe
};

using ManRunF = RunF<ManOptions>;

std::unique_ptr<platform::cli::Command> NewManCmd(Factory& f, VersionInfo info, ManRunF runF = nullptr);

// The run function the command uses when no runF is given.
Error manRun(ManOptions& opts);

}  // namespace tarnwick::cmd::man
