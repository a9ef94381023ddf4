// Drives the chart installation engine with real executors and the real
// clock, so end-to-end tests and benchmarks can run it against the fake (or
// real) helm, kubectl and git on PATH.
//
//   chart_engine_probe install [--dry-run] [--verbose] [--budget DUR] [--repo URL]
//                              [--branch NAME] [--kill-grace DUR]
//       Argo CD, the app-of-apps chart and the application wait, retried as
//       an installation is (installation retry policy within the budget).
//       Prints "attempts: N" on standard error.
//   chart_engine_probe clone URL BRANCH CHART_PATH
//       Clones, prints the clone's .git/config, removes the clone. A URL of
//       the form "env:NAME" is read from that environment variable, so a
//       test can hand over an address with a password without putting it in
//       any process's command line.
//   chart_engine_probe wait [--budget DUR] [--verbose]
//       One application wait; prints the CPU time it used on standard error.
//
// Durations: 500ms, 12s, 30m, 1h. Ctrl-C cancels the run as it would the
// program's. Errors go to standard error as "error: <message>", status 1.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "internal/chart/providers/argocd/wait.h"
#include "internal/chart/providers/git/repository.h"
#include "internal/chart/providers/helm/manager.h"
#include "internal/chart/services/attempts.h"
#include "internal/chart/services/budget.h"
#include "internal/chart/utils/errors/chart_errors.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/errors/retry.h"
#include "internal/shared/executor/real_executor.h"
#include "platform/clock/clock.h"
#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/sys/signals.h"
#include "platform/term/iostreams.h"

namespace chart = tarnwick::chart;
namespace services = tarnwick::chart::services;
using platform::errors::Error;
using Duration = std::chrono::nanoseconds;

namespace {

struct Options {
  bool dryRun = false;
  bool verbose = false;
  Duration budget = services::DefaultInstallationBudget;
  Duration killGrace = chart::providers::helm::HelmKillGrace;
  std::string repo = "https://github.com/tarnwick/tarnwick-platform-oss.git";
  std::string branch = "main";
  std::vector<std::string> positional;
};

Duration ParseDuration(const std::string& text) {
  std::size_t end = 0;
  long long n = std::stoll(text, &end);
  std::string unit = text.substr(end);
  if (unit == "ms") return std::chrono::milliseconds(n);
  if (unit == "s") return std::chrono::seconds(n);
  if (unit == "m") return std::chrono::minutes(n);
  if (unit == "h") return std::chrono::hours(n);
  throw std::invalid_argument("bad duration: " + text);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&] {
      if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
      return std::string(argv[++i]);
    };
    if (a == "--dry-run") {
      o.dryRun = true;
    } else if (a == "--verbose") {
      o.verbose = true;
    } else if (a == "--budget") {
      o.budget = ParseDuration(value());
    } else if (a == "--kill-grace") {
      o.killGrace = ParseDuration(value());
    } else if (a == "--repo") {
      o.repo = value();
    } else if (a == "--branch") {
      o.branch = value();
    } else {
      o.positional.push_back(a);
    }
  }
  return o;
}

int Fail(const Error& err) {
  std::fprintf(stderr, "error: %s\n", err.Message().c_str());
  // The failed tool's own last words, as the program's entry point shows them.
  if (const auto* failure = platform::errors::As<tarnwick::shared::executor::ToolFailure>(err)) {
    for (const auto& line : tarnwick::shared::executor::StderrTail(failure->Stderr)) {
      std::fprintf(stderr, "  Tool output: %s\n", line.c_str());
    }
  }
  return 1;
}

chart::utils::types::ChartInstallConfig Config(const Options& o) {
  chart::utils::types::ChartInstallConfig config;
  config.ClusterName = "probe";
  config.DryRun = o.dryRun;
  config.Verbose = o.verbose;
  config.Silent = true;
  config.NonInteractive = true;
  config.AppOfApps = tarnwick::chart::models::NewAppOfAppsConfig();
  config.AppOfApps->GitHubRepo = o.repo;
  config.AppOfApps->GitHubBranch = o.branch;
  return config;
}

int Install(const Options& o) {
  auto io = platform::term::DefaultShared();
  auto clock = platform::clock::RealClock();
  auto chartExec = tarnwick::shared::executor::NewRealCommandExecutor(o.dryRun, o.verbose, io);
  services::AttemptSteps steps{
      .helm = chart::providers::helm::NewHelmManager(chartExec, io, "", o.killGrace),
      .repository = chart::providers::git::NewRepository(chartExec, io),
      .waitExecutor = tarnwick::shared::executor::NewRealCommandExecutor(false, false, io),
      .pathResolver = {},
      .io = io,
      .clock = clock,
  };
  int attempts = 0;
  // The installation's own attempts, as the workflow runs them.
  Error err = services::InstallWithRetries(platform::context::Background(), Config(o), o.budget, steps, &attempts);
  std::fprintf(stderr, "attempts: %d\n", attempts);
  return err ? Fail(err) : 0;
}

int Clone(const Options& o) {
  if (o.positional.size() != 3) return Fail(platform::errors::New("clone URL BRANCH CHART_PATH"));
  auto io = platform::term::DefaultShared();
  chart::providers::git::Repository repo(tarnwick::shared::executor::NewRealCommandExecutor(false, o.verbose, io), io);
  chart::models::AppOfAppsConfig record;
  record.GitHubRepo = o.positional[0];
  if (record.GitHubRepo.starts_with("env:")) {
    const char* value = std::getenv(record.GitHubRepo.c_str() + 4);
    record.GitHubRepo = value ? value : "";
  }
  record.GitHubBranch = o.positional[1];
  record.ChartPath = o.positional[2];
  auto clone = repo.CloneChartRepository(platform::context::Background(), record);
  if (!clone) return Fail(clone.error());
  std::string config;
  Error readErr = platform::sys::ReadFile(clone->TempDir + "/.git/config", config);
  std::fputs(config.c_str(), stdout);
  repo.Cleanup(clone->TempDir);
  return readErr ? Fail(readErr) : 0;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

int Wait(const Options& o) {
  auto io = platform::term::DefaultShared();
  chart::providers::argocd::Manager manager(tarnwick::shared::executor::NewRealCommandExecutor(false, false, io), io,
                                            platform::clock::RealClock(), chart::providers::argocd::GracePeriod);
  auto config = Config(o);
  auto start = std::chrono::steady_clock::now();
  Error err = manager.WaitForApplications(platform::context::Background(), config, o.budget);
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage self{};
  rusage children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  double cpu = Seconds(self.ru_utime) + Seconds(self.ru_stime);
  std::fprintf(stderr,
               "wall %.1fs; cpu self %.3fs (user %.3fs, sys %.3fs) = %.3f%% of one core; "
               "children %.3fs (user %.3fs, sys %.3fs)\n",
               wall, cpu, Seconds(self.ru_utime), Seconds(self.ru_stime), 100.0 * cpu / wall,
               Seconds(children.ru_utime) + Seconds(children.ru_stime), Seconds(children.ru_utime),
               Seconds(children.ru_stime));
  return err ? Fail(err) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  platform::sys::StartSignalWatcher();
  if (argc < 2) {
    std::fprintf(stderr, "usage: chart_engine_probe install|clone|wait ...\n");
    return 2;
  }
  try {
    Options o = Parse(argc, argv);
    std::string what = argv[1];
    if (what == "install") return Install(o);
    if (what == "clone") return Clone(o);
    if (what == "wait") return Wait(o);
    std::fprintf(stderr, "unknown: %s\n", what.c_str());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 2;
  }
}
