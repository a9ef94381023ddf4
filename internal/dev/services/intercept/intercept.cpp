/*
 * Turns an intercept request into telepresence command lines, runs them through the executor and
 * reads back whether the intercept shows up. StartIntercept calls createIntercept first and
 * interceptListed afterwards, since a successful exit alone is not taken as proof.
 * undoWithoutIntercept asks for the same listing again when the creation was stopped or could not
 * be confirmed.
 */
#include "internal/dev/services/intercept/service.h"
#include "platform/errors/format.h"
#include "platform/text/strings.h"

namespace tarnwick::dev::services::intercept {

using platform::errors::Errorf;
using platform::errors::Sprintf;

std::string getRemotePortName(const InterceptFlags& flags) {
  return flags.RemotePortName.empty() ? std::to_string(flags.Port) : flags.RemotePortName;
}

std::vector<std::string> interceptArgs(const std::string& serviceName, const InterceptFlags& flags) {
  // Without a mount point the remote file system is not mounted at all.
  std::vector<std::string> args = {"intercept", serviceName, "--port",
                                   Sprintf("%d:%s", flags.Port, getRemotePortName(flags)),
                                   "--mount=" + (flags.Mount.empty() ? std::string("false") : flags.Mount)};
  if (!flags.EnvFile.empty()) {
    args.push_back("--env-file");
    args.push_back(flags.EnvFile);
  }
  if (flags.Global) args.push_back("--global");
  // Each header gets a flag of its own, in the caller's order; validateInputs has already made
  // sure that it contains "=".
  for (const auto& header : flags.Header) {
    args.push_back("--http-header");
    args.push_back(header);
  }
  if (flags.Replace) args.push_back("--replace");
  return args;
}

std::expected<bool, Error> Service::interceptListed(const Context& ctx, const std::string& serviceName) {
  auto [result, err] = executor_->Execute(ctx, "telepresence", {"list", "--intercepts"});
  if (err) return std::unexpected(err);
  // Telepresence names each intercepted workload on a line of its own:
  // "<name>: intercepted" (newer versions put the workload's kind first).
  for (const std::string& line : platform::text::NonEmptyLines(result.Stdout)) {
    const std::string_view text = platform::text::TrimSpace(line);
    const size_t at = text.find(serviceName + ":");
    // The name must start the line or follow a space: looking for "api" in "my-api: intercepted"
    // matches at 3, where text[2] is '-', so the line is skipped.
    if (at == std::string_view::npos || (at > 0 && text[at - 1] != ' ')) continue;
    // Searching only behind the colon keeps a workload whose own name contains "intercepted" from
    // counting.
    if (text.substr(at + serviceName.size() + 1).find("intercepted") != std::string_view::npos) return true;
  }
  return false;
}

Error Service::createIntercept(const Context& ctx, const std::string& serviceName, const InterceptFlags& flags) {
  auto [result, err] = executor_->Execute(ctx, "telepresence", interceptArgs(serviceName, flags));
  if (err) return Errorf("failed to create intercept: %w", err);
  return {};
}

}  // namespace tarnwick::dev::services::intercept
