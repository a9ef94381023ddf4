/*
 * Prints the build's version as one line or as a JSON object. NewVersionCmd puts the version
 * values into the validate step, which copies them with the checked format into the options, and
 * versionRun prints from those options alone.
 */
#include "cmd/version/version.h"

#include <nlohmann/json.hpp>

#include "platform/errors/format.h"

namespace tarnwick::cmd::version {

namespace cli = platform::cli;
namespace errs = platform::errors;

std::string VersionLine(const VersionInfo& info) {
  return errs::Sprintf("%s (%s) built on %s", info.Version, info.Commit, info.Date);
}

Error versionRun(VersionOptions& opts) {
  if (opts.Output == OutputFormat::JSON) {
    // The ordered type keeps the keys as written: version, commit, buildDate. The plain json type
    // would sort buildDate first.
    nlohmann::ordered_json record = {
        {"version", opts.Info.Version}, {"commit", opts.Info.Commit}, {"buildDate", opts.Info.Date}};
    opts.F->IOStreams->PrintData(record.dump(2) + "\n");
    return {};
  }
  opts.F->IOStreams->PrintData(VersionLine(opts.Info) + "\n");
  return {};
}

std::unique_ptr<cli::Command> NewVersionCmd(Factory& f, VersionInfo info, VersionRunF runF) {
  auto raw = std::make_shared<VersionFlags>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->Use = "version";
  cmd->Short = "Print the version of this build";
  cmd->Long =
      "Print the version of this build, the commit it was built from and when it\n"
      "was built: the same line as --version. With --output json it prints one\n"
      "object with the keys version, commit and buildDate.\n"
      "\n"
      "Examples:\n"
      "  tarnwick version\n"
      "  tarnwick version -o json | jq -r .version";
  cmd->Args = cli::NoArgs;
  Wire<VersionFlags, VersionOptions>(
      *cmd, f, raw,
      {.Validate = [info = std::move(info)](const VersionFlags& flags) -> std::expected<VersionOptions, Error> {
         auto format = ParseJSONOutput(flags.Output);
         if (!format) return std::unexpected(format.error());
         VersionOptions opts;
         // Copied, not moved: the step keeps its own values, so the command can run more than
         // once.
         opts.Info = info;
         opts.Output = *format;
         return opts;
       },
       .Run = versionRun},
      std::move(runF));
  // Binding --output after Wire is in time, because the steps read raw only when the command runs.
  AddJSONOutputFlag(*cmd, &raw->Output);
  return cmd;
}

}  // namespace tarnwick::cmd::version
