#include "internal/chart/providers/git/repository.h"

#include <filesystem>
#include <system_error>

#include "internal/shared/errors/handler.h"
#include "internal/shared/executor/real_executor.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/sys/signals.h"
#include "platform/text/strings.h"

namespace tarnwick::chart::providers::git {

namespace errors = platform::errors;
namespace sys = platform::sys;
using errors::Errorf;
using errors::Sprintf;

std::vector<std::string> CloneArgs(const std::string& branch, const std::string& url, const std::string& dir) {
  return {"clone", "--depth", "1", "--single-branch", "--no-tags", "--branch", branch, "--", url, dir};
}

Repository::Repository(std::shared_ptr<shared::executor::CommandExecutor> executor,
                       std::shared_ptr<platform::term::IOStreams> io)
    : executor_(std::move(executor)), io_(std::move(io)) {}

std::shared_ptr<Repository> NewRepository(std::shared_ptr<shared::executor::CommandExecutor> executor,
                                          std::shared_ptr<platform::term::IOStreams> io) {
  return std::make_shared<Repository>(std::move(executor), std::move(io));
}

std::string RepositoryAccessError::Message() const {
  if (Why == Reason::NotFound) {
    return Sprintf("repository %s was not found: check the address (--github-repo) and, for a private repository, "
                   "that the token or password in use may read it",
                   Address);
  }
  // GitHub asks for credentials for a repository that does not exist, too.
  return Sprintf("git could not authenticate to %s: check the address (--github-repo) and the token or password "
                 "(for the shared SaaS repository, deployment.saas.repository.password in helm-values.yaml), and that "
                 "it may read the repository",
                 Address);
}

std::optional<RepositoryAccessError::Reason> PermanentCloneFailure(std::string_view gitStderr) {
  auto has = [&](std::string_view words) { return gitStderr.find(words) != std::string_view::npos; };
  // GitHub answers an unknown (or hidden private) repository with "Repository
  // not found"; git itself says "repository '<url>' not found", or, for a
  // path, "repository '<path>' does not exist" or "does not appear to be a
  // git repository".
  if (has("Repository not found") || (has("repository '") && (has("' not found") || has("' does not exist"))) ||
      has("does not appear to be a git repository")) {
    return RepositoryAccessError::Reason::NotFound;
  }
  if (has("Authentication failed") || has("could not read Username") || has("could not read Password") ||
      has("terminal prompts disabled") || has("Permission denied (publickey)") || has("HTTP Basic: Access denied") ||
      has("The requested URL returned error: 401") || has("The requested URL returned error: 403")) {
    return RepositoryAccessError::Reason::Authentication;
  }
  return std::nullopt;
}

platform::term::IOStreams& Repository::io() const { return *io_; }

std::string Repository::DescribeClone(const models::AppOfAppsConfig& config, const std::string& dir) {
  RepositoryAddress address = SplitCredentials(config.GitHubRepo);
  return shared::executor::DisplayCommand("git", CloneArgs(config.GitHubBranch, address.URL, dir));
}

std::expected<CloneResult, Error> Repository::CloneChartRepository(const Context& ctx,
                                                                   const models::AppOfAppsConfig& config) {
  sys::TempDirectory dir;  // removed on every way out unless released
  if (Error err = sys::TempDirectory::Create(sys::TempDir(), "tarnwick-chart-", dir)) {
    return std::unexpected(Errorf("failed to create temporary directory: %w", err));
  }
  // A forced exit (a second Ctrl-C while git runs) skips unwinding; the hook
  // removes the half-made clone then. Once the clone is handed over, its
  // user registers a hook of its own.
  platform::sys::EmergencyHook removeOnForcedExit([path = dir.path()] { sys::RemoveAll(path); });

  RepositoryAddress address = SplitCredentials(config.GitHubRepo);
  auto env = CloneEnvironment(address);
  if (!env) return std::unexpected(Errorf("failed to clone repository: %w", env.error()));

  shared::executor::ExecuteOptions options;
  options.Command = "git";
  options.Args = CloneArgs(config.GitHubBranch, address.URL, dir.path());
  options.Env = std::move(*env);
  auto [result, err] = executor_->ExecuteWithOptions(ctx, options);
  if (err) {
    dir.Remove();
    if (!result.Stderr.empty()) {
      if (result.Stderr.find("Remote branch") != std::string::npos &&
          result.Stderr.find("not found") != std::string::npos) {
        return std::unexpected(shared::errors::NewBranchNotFoundError(config.GitHubBranch));
      }
      if (auto reason = PermanentCloneFailure(result.Stderr)) {
        return std::unexpected(errors::Make<RepositoryAccessError>(*reason, address.URL, err));
      }
    }
    // Git's own words stay in the executor's error, shown once beside the
    // message by whoever reports it.
    return std::unexpected(Errorf("failed to clone repository: %w", err));
  }

  std::string chartDir = sys::JoinPath(dir.path(), config.ChartPath);
  std::error_code ec;
  // Only absence fails here; an unreadable path is left for helm to report.
  if (std::filesystem::status(chartDir, ec).type() == std::filesystem::file_type::not_found) {
    dir.Remove();
    return std::unexpected(errors::New(Sprintf("chart path '%s' does not exist in repository", config.ChartPath)));
  }
  return CloneResult{.TempDir = dir.Release(), .ChartPath = chartDir};
}

void Repository::Cleanup(const std::string& tempDir) {
  if (tempDir.empty()) return;
  if (Error err = sys::RemoveAll(tempDir)) {
    io().Print(Sprintf("Warning: failed to cleanup temporary directory %s: %v\n", tempDir, err));
  }
}

}  // namespace tarnwick::chart::providers::git
