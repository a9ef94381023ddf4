#pragma once
// A Factory made of fakes, for command tests that build the real command tree
// and run it through the real parser:
//
//   TestFactory t;
//   t.exec->Expect({"k3d", "cluster", "list", "--output", "json"}).Stdout("[]");
//   EXPECT_EQ(t.Run({"cluster", "list"}), 0);
//   EXPECT_EQ(t.io->OutText(), ...);
//
// Output lands in test buffers, questions go to a strict scripted prompter,
// tools to a strict FakeExecutor (shared by every executor the commands ask
// for; the switches they asked with are recorded), time to a FakeClock,
// claimed interrupts to FakeInterrupts. The prerequisite probes ("docker
// ps", "kubectl version --client", "k3d version") are answered apart from
// the strict list: they succeed while the tool is in `installed` and fail
// otherwise, and are only counted.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "cmd/root.h"
#include "internal/shared/factory/factory.h"
#include "support/scripted_prompter.h"
#include "support/fake_clock.h"
#include "support/fake_executor.h"
#include "support/fake_interrupts.h"

namespace tarnwick::testing {

class TestFactory {
 public:
  TestFactory() {
    auto [ctx, cancel] = platform::context::WithCancel(platform::context::Background());
    ctx_ = ctx;
    cancel_ = cancel;
    f.IOStreams = io;
    f.Prompter = prompter;
    f.Clock = clock;
    f.Context = ctx_;
    f.Interrupts = interrupts;
    f.Executor = [this](bool dryRun, bool verbose) -> std::shared_ptr<shared::executor::CommandExecutor> {
      std::lock_guard lock(mu_);
      switches_.emplace_back(dryRun, verbose);
      return std::make_shared<ProbeAnswering>(this, dryRun);
    };
    f.LookPath = [this](const std::string& program) {
      std::lock_guard lock(mu_);
      return installed.contains(program) ? "/usr/bin/" + program : std::string();
    };
  }

  // Builds the whole tree and runs args; returns the exit status main would.
  int Run(const std::vector<std::string>& args) { return cmd::Main(f, args); }

  // The (dry-run, verbose) switches of every executor asked for, in order.
  std::vector<std::pair<bool, bool>> switches() const {
    std::lock_guard lock(mu_);
    return switches_;
  }
  int probes() const { return probes_; }
  // Ends the run's context, as the first Ctrl-C does.
  void Interrupt() { cancel_(); }

  std::shared_ptr<platform::term::IOStreams> io = platform::term::IOStreams::ForTest();
  std::shared_ptr<platform::prompt::ScriptedPrompter> prompter =
      std::make_shared<platform::prompt::ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
  std::shared_ptr<FakeExecutor> exec = std::make_shared<FakeExecutor>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // Ctrl-C for code that claims it (Fire); Interrupt() is the unclaimed one.
  std::shared_ptr<FakeInterrupts> interrupts = std::make_shared<FakeInterrupts>();
  std::set<std::string> installed = {"docker", "kubectl", "k3d"};
  shared::factory::Factory f;

 private:
  // Answers the prerequisite probes itself and passes everything else to
  // the strict fake; reports the dry-run switch it was made with.
  class ProbeAnswering : public shared::executor::CommandExecutor {
   public:
    ProbeAnswering(TestFactory* owner, bool dryRun) : owner_(owner), dryRun_(dryRun) {}
    std::pair<shared::executor::CommandResult, platform::errors::Error> ExecuteWithOptions(
        const platform::context::Context& ctx, const shared::executor::ExecuteOptions& options) override {
      std::vector<std::string> argv{options.Command};
      argv.insert(argv.end(), options.Args.begin(), options.Args.end());
      static const std::set<std::vector<std::string>> kProbes = {
          {"docker", "ps"}, {"kubectl", "version", "--client"}, {"k3d", "version"}};
      if (kProbes.contains(argv)) {
        ++owner_->probes_;
        if (auto err = ctx.Err()) return {shared::executor::CommandResult{.ExitCode = -1, .Stdout = {}, .Stderr = {}}, err};
        bool present;
        {
          std::lock_guard lock(owner_->mu_);
          present = owner_->installed.contains(options.Command);
        }
        if (present) return {{}, {}};
        // What the real executor returns for a program that is not on PATH.
        namespace process = platform::process;
        return {shared::executor::CommandResult{.ExitCode = -1, .Stdout = {}, .Stderr = {}},
                platform::errors::Make<shared::executor::ToolFailure>(
                    shared::executor::DisplayCommand(options.Command, options.Args), -1,
                    platform::errors::Make<process::NotFoundError>(options.Command,
                                                                   process::NotFoundError::Reason::NotOnPath),
                    "")};
      }
      return owner_->exec->ExecuteWithOptions(ctx, options);
    }
    bool DryRun() const override { return dryRun_; }

   private:
    TestFactory* owner_;
    bool dryRun_;
  };

  mutable std::mutex mu_;
  std::vector<std::pair<bool, bool>> switches_;
  std::atomic<int> probes_{0};
  platform::context::Context ctx_;
  platform::context::CancelFunc cancel_;
};

// How many lines of text (standard error, say) are the entry point's
// "Error: ..." line: every failure prints exactly one.
inline size_t ErrorLines(const std::string& text) {
  size_t n = 0;
  for (size_t at = 0; at < text.size();) {
    if (text.compare(at, 7, "Error: ") == 0) ++n;
    size_t next = text.find('\n', at);
    if (next == std::string::npos) break;
    at = next + 1;
  }
  return n;
}

}  // namespace tarnwick::testing
