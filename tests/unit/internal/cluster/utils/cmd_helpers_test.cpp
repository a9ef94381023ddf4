/*
 * Checks how a command handler is wrapped so that its failure is printed once and returned marked
 * as handled, and how the flag records and the command service are set up. The wrapper tests share
 * a helper that runs a handler returning a chosen error and hands back both the wrapper's result
 * and the printed text. Both halves matter: the mark is right only if the text was really shown.
 */
#include "internal/cluster/utils/cmd_helpers.h"

#include <gtest/gtest.h>

#include "cmd/cluster/cluster.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/executor/real_executor.h"
#include "platform/errors/format.h"
#include "platform/prompt/prompt.h"
#include "support/test_factory.h"

namespace tarnwick::cluster::utils {
namespace {

namespace cli = platform::cli;
namespace errs = platform::errors;
using tarnwick::testing::TestFactory;

// Runs the wrapped form of a handler that returns err.
struct WrappedRun {
  // What the wrapper gave back, which can be a different error from the one the handler returned.
  errs::Error returned;
  std::string out;
};

// Builds its own factory and streams on each call, so text printed for one case cannot be counted
// in the next.
WrappedRun runWrapped(const errs::Error& err, bool verbose = false) {
  TestFactory t;
  cli::Command cmd;
  auto global = std::make_shared<shared::flags::CommonFlags>();
  global->Verbose = verbose;
  auto wrapped =
      WrapCommandWithCommonSetup(t.f, global, [err](cli::Command&, const std::vector<std::string>&) { return err; });
  WrappedRun run;
  run.returned = wrapped(cmd, {});
  // Both streams are joined, so a message printed once on each would be found twice. Standard
  // output comes first, whatever the real order of printing was.
  run.out = t.io->OutText() + t.io->ErrText();
  return run;
}

TEST(WrapCommandWithCommonSetup, EveryFailureIsPrintedOnceAndMarkedHandled) {
  struct Case {
    const char* name;
    errs::Error err;
    // What the printed block must carry once (the message when empty).
    std::string printed = "";
  };
  const Case cases[] = {
      {"validation error", shared::errors::NewValidationError("nodes", "0", "must be positive"),
       "Issue: must be positive"},
      {"not found", errs::New("cluster 'ghost' not found")},
      {"listing failure", errs::New("failed to list clusters: exit status 1")},
      {"prompt without terminal",
       errs::Errorf("failed to choose: %w", errs::Make<platform::prompt::NotTerminalError>("Mode", "use --skip-wizard"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WrappedRun run = runWrapped(c.err);
    ASSERT_TRUE(run.returned);
    // The mark is a type of its own that carries the handler's error, so the cause is still at
    // hand after printing.
    const auto* handled = run.returned.Get<shared::errors::AlreadyHandledError>();
    ASSERT_NE(handled, nullptr);
    EXPECT_TRUE(handled->OriginalError.SameAs(c.err));
    const std::string message = c.printed.empty() ? c.err.Message() : c.printed;
    const auto first = run.out.find(message);
    ASSERT_NE(first, std::string::npos) << run.out;
    // Starting one character past the first match finds a second copy of the message if there is
    // one.
    EXPECT_EQ(run.out.find(message, first + 1), std::string::npos) << run.out;
  }
}

TEST(WrapCommandWithCommonSetup, SuccessAndAlreadyHandledErrorsPrintNothing) {
  // An empty error stands for success.
  WrappedRun ok = runWrapped({});
  EXPECT_FALSE(ok.returned);
  EXPECT_EQ(ok.out, "");

  const errs::Error handledBefore = shared::errors::NewAlreadyHandledError(errs::New("helm failed"));
  WrappedRun handled = runWrapped(handledBefore);
  // An error that was marked before comes back as it is instead of being wrapped a second time.
  EXPECT_TRUE(handled.returned.SameAs(handledBefore));
  EXPECT_EQ(handled.out, "");
}

TEST(WrapCommandWithCommonSetup, AnInterruptIsShownAsOneLineAndReturnedAsAReportedCancellation) {
  // The first error shows the interrupt just in its text, the second wraps a context cancellation.
  // Both forms have to be recognised.
  for (const errs::Error& err : {errs::New("cluster selection failed: ^C"),
                                 errs::Errorf("failed to list clusters: %w", platform::context::Canceled())}) {
    SCOPED_TRACE(err.Message());
    WrappedRun run = runWrapped(err);
    // The result answers to both questions: it still counts as a cancellation, and it is known to
    // have been shown.
    EXPECT_TRUE(shared::errors::IsCancellation(run.returned));
    EXPECT_TRUE(shared::errors::IsReported(run.returned));
    // Comparing the full text also proves that the error's own message is left out.
    EXPECT_EQ(run.out, "\nINFO: Operation cancelled by user.\n");
  }
}

TEST(FlagContainer, StartsFromTheInitialCreateValues) {
  FlagContainer fresh = NewFlagContainer();
  EXPECT_EQ(fresh.Create->ClusterType, "k3d");
  EXPECT_EQ(fresh.Create->NodeCount, 3);
  EXPECT_EQ(fresh.Create->K8sVersion, "v1.31.5-k3s1");
  // The records have different types, so their addresses are compared as untyped pointers. Create
  // is not listed because the lines above already read through it.
  for (const void* record : {static_cast<const void*>(fresh.Global.get()), static_cast<const void*>(fresh.List.get()),
                             static_cast<const void*>(fresh.Status.get()), static_cast<const void*>(fresh.Delete.get()),
                             static_cast<const void*>(fresh.Cleanup.get())}) {
    EXPECT_NE(record, nullptr);
  }
}

TEST(GetCommandService, UsesTheFactoryExecutorWithTheGroupSwitches) {
  TestFactory t;
  auto service = GetCommandService(t.f, shared::flags::CommonFlags{.Verbose = true, .DryRun = true, .Force = false});
  // A single pair means the factory was asked for an executor once; both values are true because
  // Verbose and DryRun are set.
  EXPECT_EQ(t.switches(), (std::vector<std::pair<bool, bool>>{{true, true}}));
  EXPECT_TRUE(service->Executor()->DryRun());
  EXPECT_FALSE(service->SuppressUI());
}

}  // namespace
}  // namespace tarnwick::cluster::utils
