/*
 * Prepares a values file that switches automatic sync off and then has the charts reinstalled. The
 * provider first writes the merged file, or in a dry run only names it, and calls the reinstaller
 * only if that step succeeded and the context is still live. The merge starts from the existing
 * file, lays the base file over it and forces the development setting last. The resulting tree
 * also decides the permissions of the written file.
 */
#include "internal/dev/providers/chart/provider.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/term/style.h"
#include "platform/text/strings.h"
#include "platform/yaml/codec.h"

namespace tarnwick::dev::providers::chart {

namespace term = platform::term;
namespace yaml = platform::yaml;
using platform::errors::Errorf;
using platform::errors::Sprintf;

// One shared instance, wrapped with %w below, so that a stopped installation can be told apart
// from one that failed by itself.
const Error& ErrReinstallStopped() {
  static const Error err = platform::errors::New("chart installation stopped");
  return err;
}

namespace {

bool containsWord(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

// Whether a key names a credential, as the values layout uses them
// (passwords, ngrok's apiKey and authtoken, tokens, secrets).
bool isSecretKey(const std::string& key) {
  // Lowercasing lets "apiKey" match "apikey". The match is on any part of the key, so "authtoken"
  // counts through "token"; a harmless key such as "tokenName" counts too, which only leads to the
  // tighter file mode.
  const std::string lower = platform::text::ToLower(key);
  for (std::string_view word : {"password", "token", "secret", "apikey", "api_key"}) {
    if (containsWord(lower, word)) return true;
  }
  return false;
}

// Searches mappings and lists to any depth and stops at the first hit. A secret key counts only
// when it holds something: null and "" do not, while a number or a nested mapping does.
bool holdsSecrets(const yaml::Node& node) {
  for (const auto& entry : node.Entries()) {
    if (isSecretKey(entry.key) && !(entry.value.IsNull() || (entry.value.IsString() && entry.value.AsString()->empty()))) {
      return true;
    }
    if (holdsSecrets(entry.value)) return true;
  }
  for (const auto& item : node.Items()) {
    if (holdsSecrets(item)) return true;
  }
  return false;
}

// An empty result means failure, with the reason in problem; the working directory is needed only
// for relative paths.
std::string absolute(const std::string& path, std::string& problem) {
  if (path.starts_with('/')) return path;
  std::string cwd = platform::sys::WorkingDir();
  if (cwd.empty()) {
    problem = std::strerror(errno);
    return "";
  }
  return platform::sys::JoinPath(cwd, path);
}

}  // namespace

Error validateHelmValuesFile(const std::string& path, bool verbose, term::IOStreams& io) {
  if (path.empty()) return platform::errors::New("helm values file path cannot be empty");
  std::string problem;
  std::string abs = absolute(path, problem);
  if (abs.empty()) return Errorf("failed to resolve absolute path for %s: %w", path, platform::errors::New(problem));
  struct stat st;
  if (::stat(abs.c_str(), &st) != 0 && errno == ENOENT) return Errorf("helm values file not found: %s", abs);
  if (verbose) term::Success(io, Sprintf("Helm values file found: %s\n", abs));
  return {};
}

// Nothing is written until both inputs are parsed and the result is emitted, so an earlier failure
// leaves outputFile as it was. Example: a file with a: 1 and global.x: 5, and a base with a: 2,
// give a: 2, global.x: 5 and global.autoSync: false.
Error createDevHelmValuesFile(const std::string& baseValuesFile, const std::string& outputFile, bool verbose,
                              term::IOStreams& io) {
  yaml::Node tree = yaml::Node::Mapping();
  mode_t existingMode = 0;
  bool exists = false;
  if (struct stat st; ::stat(outputFile.c_str(), &st) == 0) {
    exists = true;
    // Keeps only the permission bits, dropping the file type, for the mode calculation below.
    existingMode = st.st_mode & 0777;
    std::string text;
    if (Error err = platform::sys::ReadFile(outputFile, text)) return Errorf("failed to read existing helm values: %w", err);
    // Rewriting a file we cannot read as values would throw the user's
    // settings away; better to stop and say so.
    auto parsed = yaml::ParseMapping(text);
    if (!parsed) return Errorf("failed to parse existing helm values: %w", parsed.error());
    tree = std::move(*parsed);
  }

  // A base that is the output file itself has already been loaded above. The comparison is on the
  // path text, so two spellings of one file are read twice.
  if (!baseValuesFile.empty() && baseValuesFile != outputFile) {
    if (Error err = validateHelmValuesFile(baseValuesFile, verbose, io)) return err;
    std::string text;
    if (Error err = platform::sys::ReadFile(baseValuesFile, text)) return Errorf("failed to read base helm values: %w", err);
    auto base = yaml::ParseMapping(text);
    if (!base) return Errorf("failed to parse base helm values: %w", base.error());
    // Top level only: a key of the base replaces the whole value of the same
    // key in the file.
    for (const auto& entry : base->Entries()) tree.Set(entry.key, entry.value);
  }

  // Must follow the merge, since a base with its own "global" replaces the whole section, autoSync
  // included. A "global" that is missing or not a mapping becomes an empty mapping, so that the
  // key can be set in it.
  yaml::Node* global = tree.Find("global");
  if (global == nullptr || !global->IsMapping()) global = &tree.Set("global", yaml::Node::Mapping());
  global->Set("autoSync", yaml::Node::Bool(false));

  auto text = yaml::Emit(tree);
  if (!text) return Errorf("failed to marshal helm values: %w", text.error());
  // Judged on the merged tree, so a password that comes only from the base file also makes the
  // output private to its owner.
  mode_t mode = holdsSecrets(tree) ? 0600 : 0644;
  // A rewrite can tighten the permissions but never widen them: 0640 without secrets stays 0640
  // (0644 & 0640), with secrets it becomes 0600, and 0666 without secrets becomes 0644.
  if (exists) mode &= existingMode;
  if (Error err = platform::sys::WriteFileAtomic(outputFile, *text, mode)) {
    return Errorf("failed to write helm values: %w", err);
  }
  if (verbose) {
    term::Info(io, Sprintf("Created development helm values file: %s\n", outputFile));
    term::Info(io, "Development settings applied: global.autoSync = false");
  }
  return {};
}

Provider::Provider(std::shared_ptr<shared::executor::CommandExecutor> executor, bool verbose,
                   std::shared_ptr<ChartReinstaller> reinstaller, std::shared_ptr<term::IOStreams> io,
                   std::string workDir)
    : executor_(std::move(executor)),
      verbose_(verbose),
      reinstaller_(std::move(reinstaller)),
      io_(std::move(io)),
      workDir_(workDir.empty() ? "." : std::move(workDir)) {}

// The request is taken by value, so setting its verbose field below does not reach the caller's
// copy.
Error Provider::InstallChartsWithContext(const Context& ctx, ReinstallRequest request,
                                         const std::string& baseValuesFile) {
  term::Warning(*io_, "Tarnwick chart needs to be reinstalled to disable autoSync for Skaffold usage...\n");
  const std::string output = workDir_ == "." ? kDevValuesFile : platform::sys::JoinPath(workDir_, kDevValuesFile);
  // Without an executor this counts as a real run. In a dry run the base file is neither read nor
  // checked.
  if (executor_ && executor_->DryRun()) {
    // A dry run leaves the user's values file as it is and says what it
    // would change.
    io_->Print(Sprintf("Would write: %s (global.autoSync: false)\n", output));
  } else if (Error err = createDevHelmValuesFile(baseValuesFile, output, verbose_, *io_)) {
    return Errorf("failed to create development helm values: %w", err);
  }
  if (verbose_) {
    term::Info(*io_, "Created helm-values.yaml with development settings\n");
    term::Info(*io_, "AutoSync is disabled for Skaffold development workflow");
  }
  // Stops before the charts are touched if the context has ended; a values file written above
  // stays in place.
  if (Error err = ctx.Err()) return Errorf("chart installation cancelled: %w", err);

  request.verbose = verbose_;
  // The result is held back until the context has been checked, because an interrupted
  // installation may return any error, or none.
  Error err = reinstaller_->ReinstallCharts(ctx, request);
  // The context ending while the installation ran means it was stopped, not
  // finished, whatever its own error says.
  if (Error stopped = ctx.Err()) return Errorf("%w: %v", ErrReinstallStopped(), stopped);
  if (err) {
    // The installation reports the user's refusal in words only.
    if (containsWord(err.Message(), "cancelled")) return platform::errors::New("chart installation cancelled");
    // Any other failure is wrapped, so its cause stays available to the caller.
    return Errorf("chart installation failed: %w", err);
  }
  term::Success(*io_, "ArgoCD Applications reinstalled");
  return {};
}

}  // namespace tarnwick::dev::providers::chart
