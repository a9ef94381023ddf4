#pragma once
// The program's version: what --version and the "version" command print.
//
// "version" prints the same line as --version ("<version> (<commit>) built
// on <date>"); with -o json one object {"version", "commit", "buildDate"}
// for scripts.

#include <functional>
#include <memory>
#include <string>

#include "cmd/output.h"
#include "cmd/wiring.h"
#include "internal/shared/factory/factory.h"
#include "platform/cli/command.h"

namespace tarnwick::cmd {

struct VersionInfo {
  std::string Version;
  std::string Commit;
  std::string Date;
};

}  // namespace tarnwick::cmd

namespace tarnwick::cmd::version {

using platform::errors::Error;
using shared::factory::Factory;

// "<version> (<commit>) built on <date>"
std::string VersionLine(const VersionInfo& info);

// The values the command's flags are bound to, as given.
struct VersionFlags {
  std::string Output;  // --output/-o: empty or "json"
};

// The checked values the run reads.
struct VersionOptions : Invocation {
  VersionInfo Info;
  OutputFormat Output = OutputFormat::Human;  // Human or JSON
};

using VersionRunF = RunF<VersionOptions>;

std::unique_ptr<platform::cli::Command> NewVersionCmd(Factory& f, VersionInfo info, VersionRunF runF = nullptr);

// The run function the command uses when no runF is given.
Error versionRun(VersionOptions& opts);

}  // namespace tarnwick::cmd::version
