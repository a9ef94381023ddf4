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

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX sequences decoded, as git decodes the user information of an address;
// a malformed sequence stays as written.
std::string percentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Hands the secret from the environment to git on "get" and ignores
// "store" and "erase", so nothing is ever written anywhere. The text holds
// only variable names; git runs it with the shell.
std::string helperScript() {
  return Sprintf(
      "!f() { test \"$1\" = get || return 0; printf 'username=%%s\\npassword=%%s\\n' \"$%s\" \"$%s\"; }; f",
      UsernameVariable, PasswordVariable);
}

bool carriesBreak(std::string_view text) {
  return text.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos;
}

// "scheme://host[:port]" of an address without user information.
std::string origin(std::string_view url) {
  std::size_t scheme = url.find("://");
  std::size_t end = url.find_first_of("/?#", scheme + 3);
  return std::string(url.substr(0, end));
}

}  // namespace

RepositoryAddress SplitCredentials(std::string_view address) {
  RepositoryAddress out;
  out.URL = std::string(address);
  std::size_t scheme = address.find("://");
  if (scheme == std::string_view::npos) return out;
  std::string lowerScheme = platform::text::ToLower(address.substr(0, scheme));
  if (lowerScheme != "http" && lowerScheme != "https") return out;
  std::size_t authority = scheme + 3;
  std::size_t authorityEnd = address.find_first_of("/?#", authority);
  if (authorityEnd == std::string_view::npos) authorityEnd = address.size();
  std::string_view hostPart = address.substr(authority, authorityEnd - authority);
  std::size_t at = hostPart.rfind('@');
  if (at == std::string_view::npos) return out;
  std::string_view userinfo = hostPart.substr(0, at);
  std::size_t colon = userinfo.find(':');
  out.Username = percentDecode(userinfo.substr(0, colon));
  if (colon != std::string_view::npos) out.Password = percentDecode(userinfo.substr(colon + 1));
  out.HasCredentials = true;
  out.URL = std::string(address.substr(0, authority)) + std::string(address.substr(authority + at + 1));
  return out;
}

std::expected<std::map<std::string, std::string>, Error> CloneEnvironment(const RepositoryAddress& address) {
  std::map<std::string, std::string> env{{"GIT_TERMINAL_PROMPT", "0"}};
  if (!address.HasCredentials) return env;
  if (carriesBreak(address.Username) || carriesBreak(address.Password)) {
    return std::unexpected(errors::New("repository credentials must not contain line breaks"));
  }
  // An empty helper first empties the list of helpers from every
  // configuration file, so a "store" helper cannot write the secret to disk.
  env["GIT_CONFIG_COUNT"] = "2";
  env["GIT_CONFIG_KEY_0"] = "credential.helper";
  env["GIT_CONFIG_VALUE_0"] = "";
  env["GIT_CONFIG_KEY_1"] = "credential." + origin(address.URL) + ".helper";
  env["GIT_CONFIG_VALUE_1"] = helperScript();
  env[std::string(UsernameVariable)] = address.Username;
  env[std::string(PasswordVariable)] = address.Password;
  return env;
}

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
