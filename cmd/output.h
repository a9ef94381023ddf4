#pragma once
// The -o/--output flag of the commands that print records for scripts. The
// flag holds the text as typed; a command's validate step turns it into an
// OutputFormat with the one parser (tarnwick::cluster::ui::ParseOutputFormat),
// so an unknown format fails before anything runs and the run function only
// sees the parsed format.

#include <expected>
#include <string>

#include "internal/cluster/ui/records.h"
#include "platform/cli/command.h"
#include "platform/errors/format.h"

namespace tarnwick::cmd {

using OutputFormat = tarnwick::cluster::ui::OutputFormat;

// Binds -o/--output to raw, with the format names as completion candidates.
inline void AddOutputFlag(platform::cli::Command& cmd, std::string* raw) {
  cmd.Flags().StringVarP(raw, "output", "o", "", "Output format: json, yaml or name (for scripts)")->ValueCandidates =
      tarnwick::cluster::ui::OutputFormatNames();
}

// The -o/--output flag of a command whose one machine form is a JSON record
// (doctor, version).
inline void AddJSONOutputFlag(platform::cli::Command& cmd, std::string* raw) {
  cmd.Flags().StringVarP(raw, "output", "o", "", "Output format: json (for scripts)")->ValueCandidates = {"json"};
}

// "" is the human form, "json" the record; anything else fails with
// `unsupported output format "<text>": use json`.
inline std::expected<OutputFormat, platform::errors::Error> ParseJSONOutput(const std::string& text) {
  if (text.empty()) return OutputFormat::Human;
  if (text == "json") return OutputFormat::JSON;
  return std::unexpected(platform::errors::Errorf("unsupported output format %q: use json", text));
}

}  // namespace tarnwick::cmd
