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
  if (opts.Output == "json") {
    nlohmann::ordered_json record = {
        {"version", opts.Info.Version}, {"commit", opts.Info.Commit}, {"buildDate", opts.Info.Date}};
    opts.F->IOStreams->PrintData(record.dump(2) + "\n");
    return {};
  }
  opts.F->IOStreams->PrintData(VersionLine(opts.Info) + "\n");
  return {};
}

std::unique_ptr<cli::Command> NewVersionCmd(Factory& f, VersionInfo info, VersionRunF runF) {
  auto opts = std::make_shared<VersionOptions>();
  opts->F = &f;
  opts->Info = std::move(info);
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
  cmd->PreRunE = [opts](cli::Command&, const std::vector<std::string>&) -> Error {
    if (!opts->Output.empty() && opts->Output != "json") {
      return errs::Errorf("unsupported output format %q: use json", opts->Output);
    }
    return {};
  };
  cmd->RunE = [opts, runF](cli::Command&, const std::vector<std::string>&) -> Error {
    return runF ? runF(*opts) : versionRun(*opts);
  };
  cmd->Flags().StringVarP(&opts->Output, "output", "o", "", "Output format: json (for scripts)")->ValueCandidates = {
      "json"};
  return cmd;
}

}  // namespace tarnwick::cmd::version
