#pragma once
// The "doctor" command: one report of everything the command groups need on
// this machine, for a person (text) or a script (-o json). It ends with
// status 1 when something a group requires is missing.

#include <functional>
#include <memory>
#include <string>

#include "cmd/output.h"
#include "cmd/wiring.h"
#include "internal/shared/factory/factory.h"
#include "platform/cli/command.h"
#include "platform/context/context.h"

namespace tarnwick::cmd::doctor {

using shared::factory::Factory;
using platform::errors::Error;

// The values the command's flags are bound to, as given.
struct DoctorFlags {
  std::string Output;  // -o/--output: "" or "json"
};

// The checked values the run reads.
struct DoctorOptions : Invocation {
  OutputFormat Output = OutputFormat::Human;  // Human or JSON
};

// The command; runF replaces the run function in tests.
std::unique_ptr<platform::cli::Command> NewDoctorCmd(Factory& f, RunF<DoctorOptions> runF = nullptr);

// Examines the machine, prints the report (standard output) and, when
// something is missing, the one-line summary on standard error; returns that
// summary as an error already reported, so the status is 1.
Error doctorRun(DoctorOptions& opts);

}  // namespace tarnwick::cmd::doctor
