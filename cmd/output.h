#pragma once
// The -o/--output flag of the commands that print records for scripts. The
// flag holds the text as typed; a command's validate step turns it into an
// OutputFormat with the one parser (tarnwick::cluster::ui::ParseOutputFormat),
// so an unknown format fails before anything runs and the run function only
// sees the parsed format.

#include <string>

#include "internal/cluster/ui/records.h"
#include "platform/cli/command.h"

namespace tarnwick::cmd {

using OutputFormat = tarnwick::cluster::ui::OutputFormat;

// Binds -o/--output to raw, with the format names as completion candidates.
inline void AddOutputFlag(platform::cli::Command& cmd, std::string* raw) {
  cmd.Flags().StringVarP(raw, "output", "o", "", "Output format: json, yaml or name (for scripts)")->ValueCandidates =
      tarnwick::cluster::ui::OutputFormatNames();
}

}  // namespace tarnwick::cmd
