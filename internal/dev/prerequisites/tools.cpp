/*
 * Looks up the developer tools, reads their versions and words the advice on getting them. The
 * lookup and the version query are shared by all three installers, which differ in their program
 * name, version argument and texts. Every text takes its address from one table chosen by the
 * host's platform, so the help line and the error from Install name the same page.
 */
#include "internal/dev/prerequisites/tools.h"

#include "platform/errors/format.h"
#include "platform/process/process.h"
#include "platform/text/strings.h"

namespace tarnwick::dev::prerequisites {

using platform::errors::Errorf;
using platform::errors::Sprintf;

// Every platform other than macOS gets the Linux pages. The tables are function statics, built on
// first use, so the returned reference stays valid. Callers append a hint straight to its address,
// which is why a hint brings its own leading space and an empty one adds nothing.
const DevToolPages& DevToolPagesFor(Platform platform) {
  static const DevToolPages linuxPages{
      .jq = "https://jqlang.org/download/",
      .jqHint = " or use your package manager, e.g. 'apt-get install jq'",
      .skaffold = "https://skaffold.dev/docs/install/",
      .skaffoldHint = "",
      .telepresence = "https://telepresence.io/docs/install/client",
  };
  static const DevToolPages macosPages{
      .jq = "https://jqlang.org/download/",
      .jqHint = " or use Homebrew 'brew install jq'",
      .skaffold = "https://skaffold.dev/docs/install/",
      .skaffoldHint = " or use Homebrew 'brew install skaffold'",
      .telepresence = "https://telepresence.io/docs/install/client",
  };
  return platform == Platform::MacOS ? macosPages : linuxPages;
}

bool CommandTool::IsInstalled() const { return cluster::prerequisites::commandExists(host_, program_); }

// Looks the program up again rather than relying on an earlier IsInstalled. For jq it runs the
// path found with the single argument "--version".
std::expected<std::string, Error> CommandTool::GetVersion(const platform::context::Context& ctx) const {
  // A host without a lookup function is treated like a tool that was not found.
  const std::string path = host_.lookPath ? host_.lookPath(program_) : std::string();
  if (path.empty()) return std::unexpected(Errorf("%s is not installed", program_));
  platform::process::Options options;
  // The path just found is run, not the bare name, so the program started is the one the lookup
  // reported.
  options.program = path;
  options.args = {versionArg_};
  auto [result, err] = platform::process::Run(ctx, options);
  if (err) return std::unexpected(Errorf("failed to get %s version: %w", program_, err));
  return std::string(platform::text::TrimSpace(result.out));
}

// On macOS this gives "jq: Install from", the page, then "or use Homebrew 'brew install jq'".
std::string JqInstaller::GetInstallHelp() const {
  const auto& pages = DevToolPagesFor(host_.platform);
  return "jq: Install from " + pages.jq + pages.jqHint;
}

// Starts nothing and changes nothing; the returned error carries the whole instruction, including
// the platform's name.
Error JqInstaller::Install() {
  const auto& pages = DevToolPagesFor(host_.platform);
  return platform::errors::New(Sprintf("automatic jq installation on %s not supported. Please install from %s%s",
                                       cluster::prerequisites::PlatformName(host_.platform), pages.jq, pages.jqHint));
}

std::string ScaffoldInstaller::GetInstallHelp() const {
  const auto& pages = DevToolPagesFor(host_.platform);
  return "Download from " + pages.skaffold + pages.skaffoldHint;
}

Error ScaffoldInstaller::Install() {
  const auto& pages = DevToolPagesFor(host_.platform);
  return platform::errors::New(Sprintf("automatic Skaffold installation on %s not supported. Please install from %s%s",
                                       cluster::prerequisites::PlatformName(host_.platform), pages.skaffold,
                                       pages.skaffoldHint));
}

// Telepresence has no package manager hint on either platform, so the address ends the text.
std::string TelepresenceInstaller::GetInstallHelp() const {
  return "Install from " + DevToolPagesFor(host_.platform).telepresence;
}

Error TelepresenceInstaller::Install() {
  return platform::errors::New(
      Sprintf("automatic Telepresence installation on %s not supported. Please install from %s",
              cluster::prerequisites::PlatformName(host_.platform), DevToolPagesFor(host_.platform).telepresence));
}

}  // namespace tarnwick::dev::prerequisites
