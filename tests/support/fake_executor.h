#pragma once
// A strict stand-in for CommandExecutor. Tests list the command lines they
// expect, in order, with the result each one returns. A call that was not
// expected (or comes out of order) fails the test and returns an error; Verify()
// (run by the destructor too) fails when expectations were left unused.
//
//   FakeExecutor exec;
//   exec.Expect({"k3d", "cluster", "list", "--output", "json"}).Stdout("[]");
//   exec.Expect({"kubectl", "config", "use-context", "k3d-dev"}).Fails(1, "boom");
//   exec.Expect({"helm", "-f", FakeExecutor::Glob("/tmp/argocd-values-*.yaml")});  // an unknown temporary name
//
// Failures are the real executor's: a shared::executor::ToolFailure naming
// the command line as it ran (user information removed), the exit code and
// the tool's standard error, wrapping the process runner's own error
// (process::ExitError "exit status N", process::NotFoundError for a program
// not on the search path).

#include <gtest/gtest.h>

#include <fnmatch.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/shared/executor/executor.h"
#include "internal/shared/executor/real_executor.h"
#include "platform/process/process.h"
#include "platform/errors/format.h"

namespace tarnwick::testing {

using shared::executor::CommandExecutor;
using shared::executor::CommandResult;
using shared::executor::ExecuteOptions;

class FakeExecutor : public CommandExecutor {
 public:
  struct Expectation {
    enum class Outcome { Succeeds, Fails, Missing };
    std::vector<std::string> argv;  // program followed by its arguments
    CommandResult result;
    Outcome outcome = Outcome::Succeeds;
    std::function<void(const ExecuteOptions&)> on_call;  // side effects (write a file, check the env)
    // A particular failure the real executor can return (a time-out, say);
    // when set it is returned instead of the outcome's error.
    platform::errors::Error error;

    Expectation& Stdout(std::string out) {
      result.Stdout = std::move(out);
      return *this;
    }
    // Exits with a non-zero status after writing stderr_text to its standard
    // error; any standard output given stays in the result.
    Expectation& Fails(int exit_code, std::string stderr_text = "") {
      outcome = Outcome::Fails;
      result.ExitCode = exit_code;
      result.Stderr = std::move(stderr_text);
      return *this;
    }
    // The program is not installed: never started, so no output at all.
    Expectation& Missing() {
      outcome = Outcome::Missing;
      result.ExitCode = -1;
      result.Stdout.clear();
      result.Stderr.clear();
      return *this;
    }
    Expectation& Do(std::function<void(const ExecuteOptions&)> f) {
      on_call = std::move(f);
      return *this;
    }
  };

  // When true, calls not in the list succeed with empty output instead of failing the test.
  explicit FakeExecutor(bool allow_unexpected = false) : allow_unexpected_(allow_unexpected) {}

  // Reports itself as a dry-run executor (for code that adapts its plan).
  void SetDryRun(bool dryRun = true) { dry_run_ = dryRun; }
  bool DryRun() const override { return dry_run_; }

  // Matches each call against any expectation still unused rather than only
  // the next one, for code that runs its commands concurrently.
  void AnyOrder(bool any = true) {
    std::lock_guard lock(mu_);
    any_order_ = any;
  }
  ~FakeExecutor() override { Verify(); }

  Expectation& Expect(std::vector<std::string> argv) {
    std::lock_guard lock(mu_);
    Expectation e;
    e.argv = std::move(argv);
    expected_.push_back(std::move(e));
    return expected_.back();
  }

  std::pair<CommandResult, platform::errors::Error> ExecuteWithOptions(const platform::context::Context&,
                                                                        const ExecuteOptions& options) override {
    std::vector<std::string> argv{options.Command};
    argv.insert(argv.end(), options.Args.begin(), options.Args.end());
    Expectation e;
    {
      std::lock_guard lock(mu_);
      calls_.push_back(argv);
      options_.push_back(options);
      auto match = expected_.begin();
      if (any_order_) {
        while (match != expected_.end() && !Matches(match->argv, argv)) ++match;
      } else if (match != expected_.end() && !Matches(match->argv, argv)) {
        match = expected_.end();
      }
      if (match == expected_.end()) {
        if (allow_unexpected_) return {CommandResult{}, {}};
        ADD_FAILURE() << "unexpected command: " << Join(argv)
                      << (expected_.empty() ? std::string(" (no more expected)")
                                            : "\n  expected: " + Join(expected_.front().argv));
        CommandResult failed;
        failed.ExitCode = -1;
        return {failed, platform::errors::New("unexpected command: " + Join(argv))};
      }
      e = *match;
      expected_.erase(match);
    }
    if (e.on_call) e.on_call(options);
    return {e.result, FailureOf(e, options)};
  }

  // The error the real executor returns for the expectation's outcome.
  static platform::errors::Error FailureOf(const Expectation& e, const ExecuteOptions& options) {
    namespace process = platform::process;
    using shared::executor::ToolFailure;
    const std::string display = shared::executor::DisplayCommand(options.Command, options.Args);
    if (e.error) return e.error;
    switch (e.outcome) {
      case Expectation::Outcome::Succeeds:
        return {};
      case Expectation::Outcome::Fails:
        return platform::errors::Make<ToolFailure>(display, e.result.ExitCode,
                                                   platform::errors::Make<process::ExitError>(e.result.ExitCode, 0),
                                                   e.result.Stderr);
      case Expectation::Outcome::Missing:
        return platform::errors::Make<ToolFailure>(
            display, -1,
            platform::errors::Make<process::NotFoundError>(options.Command, process::NotFoundError::Reason::NotOnPath),
            "");
    }
    return {};
  }

  void Verify() {
    std::lock_guard lock(mu_);
    for (const auto& e : expected_) ADD_FAILURE() << "expected command never ran: " << Join(e.argv);
    expected_.clear();
  }

  // Every command line run so far, program first.
  std::vector<std::vector<std::string>> Calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }
  std::vector<ExecuteOptions> Options() const {
    std::lock_guard lock(mu_);
    return options_;
  }

  // An expected argument that matches any argument fitting the shell
  // pattern (fnmatch: "*", "?", "[...]").
  static std::string Glob(const std::string& pattern) { return std::string(kGlobMarker) + pattern; }

  static bool Matches(const std::vector<std::string>& expected, const std::vector<std::string>& actual) {
    if (expected.size() != actual.size()) return false;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const std::string& e = expected[i];
      if (e.rfind(kGlobMarker, 0) == 0) {
        if (::fnmatch(e.c_str() + kGlobMarker.size(), actual[i].c_str(), 0) != 0) return false;
      } else if (e != actual[i]) {
        return false;
      }
    }
    return true;
  }

  static std::string Join(const std::vector<std::string>& argv) {
    std::string s;
    for (const auto& a : argv) s += (s.empty() ? "" : " ") + a;
    return s;
  }

 private:
  static constexpr std::string_view kGlobMarker = "\x01glob:";
  mutable std::mutex mu_;
  bool allow_unexpected_;
  bool any_order_ = false;
  bool dry_run_ = false;
  std::deque<Expectation> expected_;
  std::vector<std::vector<std::string>> calls_;
  std::vector<ExecuteOptions> options_;
};

}  // namespace tarnwick::testing
