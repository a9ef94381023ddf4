#pragma once
// The outside tools of the developer workflows: Telepresence and jq for
// intercepts, Skaffold for development loops. Each installer finds its tool
// on the search path (absolute entries only) and tells where to get it;
// none installs anything itself: downloading and running an installer is
// left to the user, who is pointed at the tool's own installation page.

#include <expected>
#include <string>

#include "internal/cluster/prerequisites/host.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace tarnwick::dev::prerequisites {

using cluster::prerequisites::Host;
using cluster::prerequisites::Platform;
using platform::errors::Error;

class ToolInstaller {
 public:
  virtual ~ToolInstaller() = default;
  // A one-line instruction on how to get the tool.
  virtual std::string GetInstallHelp() const = 0;
  // Always fails: automatic installation is not offered on this platform.
  virtual Error Install() = 0;
  // The tool is on the search path. Starts no process.
  virtual bool IsInstalled() const = 0;
};

// Where each tool is installed from, per platform.
struct DevToolPages {
  std::string jq;
  std::string jqHint;        // after the address, starts with " or "
  std::string skaffold;
  std::string skaffoldHint;  // after the address, starts with " or "
  std::string telepresence;
};
const DevToolPages& DevToolPagesFor(Platform platform);

// A tool found by name, with its version command and texts.
class CommandTool : public ToolInstaller {
 public:
  CommandTool(Host host, std::string program, std::string displayName, std::string versionArg)
      : host_(std::move(host)),
        program_(std::move(program)),
        displayName_(std::move(displayName)),
        versionArg_(std::move(versionArg)) {}
  bool IsInstalled() const override;
  // The tool's own version text, trimmed, run directly (not through the
  // command executor). Errors: "<tool> is not installed", "failed to get
  // <tool> version: <cause>".
  std::expected<std::string, Error> GetVersion(const platform::context::Context& ctx) const;

 protected:
  Host host_;
  std::string program_;
  std::string displayName_;
  std::string versionArg_;
};

class JqInstaller : public CommandTool {
 public:
  explicit JqInstaller(Host host) : CommandTool(std::move(host), "jq", "jq", "--version") {}
  std::string GetInstallHelp() const override;
  Error Install() override;
};

class ScaffoldInstaller : public CommandTool {
 public:
  explicit ScaffoldInstaller(Host host) : CommandTool(std::move(host), "skaffold", "Skaffold", "version") {}
  std::string GetInstallHelp() const override;
  Error Install() override;
};

class TelepresenceInstaller : public CommandTool {
 public:
  explicit TelepresenceInstaller(Host host) : CommandTool(std::move(host), "telepresence", "Telepresence", "version") {}
  std::string GetInstallHelp() const override;
  Error Install() override;
};

}  // namespace tarnwick::dev::prerequisites
