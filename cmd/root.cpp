#include "cmd/root.h"

#include <filesystem>
#include <map>

#include "cmd/bootstrap/bootstrap.h"
#include "cmd/chart/chart.h"
#include "cmd/cluster/cluster.h"
#include "cmd/dev/dev.h"
#include "cmd/doctor/doctor.h"
#include "cmd/exit_status.h"
#include "cmd/status/status.h"
#include "cmd/wiring.h"
#include "cmd/man/man.h"
#include "internal/shared/config/system.h"
#include "internal/shared/errors/handler.h"
#include "platform/text/escape.h"
#include "internal/shared/executor/environment.h"
#include "internal/shared/executor/executor.h"
#include "internal/shared/executor/last_words.h"
#include "internal/shared/ui/logo.h"
#include "platform/errors/format.h"

namespace tarnwick::cmd {

namespace cli = platform::cli;
namespace errs = platform::errors;

const VersionInfo DefaultVersionInfo{"dev", "none", "unknown"};

namespace {

constexpr const char* kLong =
    "Tarnwick CLI - Interactive Kubernetes Platform Bootstrapper\n"
    "\n"
    "This tool replaces shell scripts with an interactive terminal UI for managing\n"
    "Tarnwick Kubernetes deployments, built with wizard-style interactive prompts.\n"
    "\n"
    "Key Features:\n"
    "  - Interactive Wizard - Step-by-step guided setup\n"
    "  - Cluster Management - K3d, Kind, and cloud provider support\n"
    "  - Helm Integration - App-of-Apps pattern with ArgoCD\n"
    "  - Developer Tools - Telepresence intercepts and scaffold deployments\n"
    "  - Prerequisite Checking - Validates tools before running\n"
    "  - One-Step Bootstrap - Cluster creation and chart installation in one command\n"
    "\n"
    "The CLI provides both interactive modes for new users and flag-based operation\n"
    "for automation and power users.";

}  // namespace

std::vector<GroupBuilder> CommandGroups() {
  // Each group module provides a builder, attached in this order. The tree
  // works with any subset of them.
  return {cluster::GetClusterCmd, chart::GetChartCmd, bootstrap::GetBootstrapCmd, dev::GetDevCmd,
          [](shared::factory::Factory& f) { return doctor::NewDoctorCmd(f); },
          [](shared::factory::Factory& f) { return status::NewStatusCmd(f); }};
}

namespace {

// Output meant for a script carries nothing else: --quiet and --output keep
// standard output for data and send the rest (warnings, questions' context,
// errors) to standard error; --silent drops everything but errors.
errs::Error applyOutputMode(shared::factory::Factory& f, cli::Command& running) {
  using Narration = platform::term::IOStreams::Narration;
  auto output = running.GetString("output");
  if (BoolFlag(running, "silent")) {
    f.IOStreams->SetNarration(Narration::Off);
  } else if (BoolFlag(running, "quiet") || (output && !output->empty())) {
    f.IOStreams->SetNarration(Narration::Stderr);
  }
  return {};
}

// --kubeconfig FILE: every tool of the run reads and writes that file (and
// no other), passed as KUBECONFIG in each child's environment by the
// executors the factory makes from here on. The process's own environment
// is left alone.
errs::Error applyKubeconfig(shared::factory::Factory& f, cli::Command& running) {
  auto given = running.GetString("kubeconfig");
  if (!given || given->empty()) return {};
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(*given, ec);
  if (ec) return errs::Errorf("--kubeconfig %s: %s", *given, ec.message());
  if (std::filesystem::is_directory(path, ec)) return errs::Errorf("--kubeconfig %s: is a directory", *given);
  std::map<std::string, std::string> env{{"KUBECONFIG", path.lexically_normal().string()}};
  f.Executor = [inner = std::move(f.Executor), env](bool dryRun, bool verbose) -> std::shared_ptr<shared::executor::CommandExecutor> {
    return std::make_shared<shared::executor::EnvironmentExecutor>(inner(dryRun, verbose), env);
  };
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> buildRootCommand(shared::factory::Factory& f, const VersionInfo& versionInfo) {
  auto root = std::make_unique<cli::Command>();
  root->Use = "tarnwick";
  root->Short = "Tarnwick CLI - Kubernetes cluster bootstrapping and development tools";
  root->Long = kLong;
  root->Example =
      "  tarnwick doctor                              # what this machine is missing\n"
      "  tarnwick cluster create dev --skip-wizard    # a local k3d cluster \"dev\"\n"
      "  tarnwick chart install dev                   # Argo CD and the app-of-apps chart on it\n"
      "  tarnwick dev skaffold dev                    # the Skaffold loop for the service in this folder";
  root->Version = version::VersionLine(versionInfo);
  root->VersionTemplate = [](cli::Command& cmd) { return errs::Sprintf("%s\n", cmd.Version); };
  // Errors are printed once, by Main; the usage text would bury them.
  root->SilenceErrors = true;
  root->SilenceUsage = true;
  root->SetIO(f.IOStreams);
  root->OnParsedE = [&f](cli::Command& running, const std::vector<std::string>&) -> errs::Error {
    if (errs::Error err = applyKubeconfig(f, running)) return err;
    return applyOutputMode(f, running);
  };
  root->RunE = [&f](cli::Command& cmd, const std::vector<std::string>&) -> errs::Error {
    shared::ui::ShowLogoConditional(*f.IOStreams, f.TestMode);
    return cmd.Help();
  };

  // Read by name only (commands look them up in their merged flags); the
  // storage belongs to the flag set.
  root->PersistentFlags().BoolP("verbose", "v", false, "Enable verbose output");
  root->PersistentFlags().Bool("silent", false, "Suppress all output except errors");
  root->PersistentFlags().StringP("kubeconfig", "", "",
                                 "Kubeconfig file every tool of the run reads and writes (default: KUBECONFIG or "
                                 "~/.kube/config)");

  for (const auto& build : CommandGroups()) root->AddCommand(build(f));
  root->AddCommand(version::NewVersionCmd(f, versionInfo));
  root->AddCommand(man::NewManCmd(f, versionInfo));
  return root;
}

errs::Error ExecuteWithVersion(shared::factory::Factory& f, const VersionInfo& versionInfo,
                               const std::vector<std::string>& args) {
  auto root = buildRootCommand(f, versionInfo);

  auto system = shared::config::NewSystemService();
  if (auto err = system.Initialize()) {
    f.IOStreams->PrintErr(errs::Sprintf("Warning: initialization failed: %v\n", err));
  }
  return root->ExecuteContext(f.Context, args);
}

int ExitStatus(const errs::Error& err, platform::term::IOStreams& io) {
  if (!err) return 0;
  const bool reported = shared::errors::IsReported(err);
  // Ctrl-C: the calm cancelled line (unless a handler showed it already),
  // then the one error line. Told by identity, never by words.
  if (shared::errors::IsCancellation(err)) {
    if (!reported) (void)shared::errors::ReportCancelled(io, err);
    io.PrintErr("Error: operation cancelled by user\n");
    return 1;
  }
  // Every failure says why on standard error, once, also when its block was
  // shown on standard output already.
  // The line carries the failed tool's own last words (bounded, escaped),
  // also when a block on standard output showed them already: scripts and
  // logs keep standard error only.
  std::string line = platform::text::EscapeControls(err.Message(), platform::text::LineBreaks::Keep);
  const std::string words = shared::executor::ToolLastWords(err);
  if (!words.empty() && line.find(words) == std::string::npos) {
    // On the first line, beside the failure it explains, when the message
    // goes on with lines of its own (what is left, what to run).
    const size_t end = line.find('\n');
    line.insert(end == std::string::npos ? line.size() : end, ": " + words);
  }
  io.PrintErr(errs::Sprintf("Error: %s\n", line));
  // Read, and not ready: a status of its own, so scripts can tell it from
  // a failure to read.
  if (errs::As<NotReadyError>(err)) return NotReadyExitStatus;
  // A failed tool's own last words, each on a line of its own below, unless
  // the block showed them.
  if (reported) return 1;
  if (const auto* failure = errs::As<shared::executor::ToolFailure>(err)) {
    const std::string& message = line;
    for (const auto& line : shared::executor::StderrTail(failure->Stderr)) {
      if (message.find(line) == std::string::npos) io.PrintErr("  Tool output: " + line + "\n");
    }
  }
  return 1;
}

int Main(shared::factory::Factory& f, const std::vector<std::string>& args, const VersionInfo& versionInfo) {
  return ExitStatus(ExecuteWithVersion(f, versionInfo, args), *f.IOStreams);
}

}  // namespace tarnwick::cmd
