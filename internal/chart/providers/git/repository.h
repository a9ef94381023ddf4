#pragma once
// The chart repository clone: a shallow, single-branch clone into a fresh
// temporary directory ("tarnwick-chart-*" in the temporary directory), and
// its removal.
//
// Credentials: a repository address may carry a user name and password (or a
// token) as user information ("https://token@host/..."). Git never sees them
// on its command line and never stores them: it is given the plain address,
// and the secret travels in its environment, where a credential helper set up
// through GIT_CONFIG_COUNT/KEY/VALUE (for that host only, with every other
// configured helper switched off, so none can store it) hands it over when
// the server asks. The clone's .git/config therefore holds the plain address,
// and no process's command line holds the secret. Terminal prompts are off
// (GIT_TERMINAL_PROMPT=0): git runs in the background with no input, and a
// prompt would only hang.

#include <expected>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/chart/models/appofapps.h"
#include "internal/chart/providers/git/credentials.h"
#include "internal/shared/executor/executor.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/term/iostreams.h"

namespace tarnwick::chart::providers::git {

using platform::context::Context;
using platform::errors::Error;

struct CloneResult {
  std::string TempDir;    // the clone's temporary directory
  std::string ChartPath;  // the chart directory inside it
};

// The arguments after "git" that clone branch of url into dir. "--" keeps an
// address that starts with "-" from being read as an option.
std::vector<std::string> CloneArgs(const std::string& branch, const std::string& url, const std::string& dir);

// A clone git refused for a reason waiting cannot heal: the repository is
// not there (or not visible to these credentials), or the server turned the
// credentials down. Its text names the address (without its user
// information) and what to check; it unwraps to git's failure.
class RepositoryAccessError : public platform::errors::ErrorObject {
 public:
  enum class Reason { NotFound, Authentication };
  RepositoryAccessError(Reason reason, std::string address, Error cause)
      : Why(reason), Address(std::move(address)), Cause(std::move(cause)) {}
  std::string Message() const override;
  Error Unwrap() const override { return Cause; }

  Reason Why;
  std::string Address;
  Error Cause;
};

// The permanent reason in git's standard error, if it gives one.
std::optional<RepositoryAccessError::Reason> PermanentCloneFailure(std::string_view gitStderr);

class Repository {
 public:
  // io receives the clean-up warning; nullptr: the process-wide streams.
  explicit Repository(std::shared_ptr<shared::executor::CommandExecutor> executor,
                      std::shared_ptr<platform::term::IOStreams> io);

  // Clones config.GitHubBranch of config.GitHubRepo into a new temporary
  // directory and checks that config.ChartPath exists in it. On failure the
  // directory is already gone. Errors:
  //   "failed to create temporary directory: ..."
  //   shared::errors::BranchNotFoundError, only when git itself reports the
  //     branch missing ("Remote branch ... not found")
  //   "failed to clone repository: <executor error>" (git's standard error
  //     stays in that executor error, beside the text)
  //   "chart path '<ChartPath>' does not exist in repository"
  // No error text contains the address's credentials.
  std::expected<CloneResult, Error> CloneChartRepository(const Context& ctx, const models::AppOfAppsConfig& config);

  // Removes tempDir and everything in it; an empty path does nothing. A
  // failure only prints "Warning: failed to cleanup temporary directory
  // <path>: <error>" on standard output.
  void Cleanup(const std::string& tempDir);

  // The clone command line as messages show it (credentials left out), with
  // dir standing for the temporary directory.
  static std::string DescribeClone(const models::AppOfAppsConfig& config, const std::string& dir);

 private:
  platform::term::IOStreams& io() const;

  std::shared_ptr<shared::executor::CommandExecutor> executor_;
  std::shared_ptr<platform::term::IOStreams> io_;
};

std::shared_ptr<Repository> NewRepository(std::shared_ptr<shared::executor::CommandExecutor> executor,
                                          std::shared_ptr<platform::term::IOStreams> io);

}  // namespace tarnwick::chart::providers::git
