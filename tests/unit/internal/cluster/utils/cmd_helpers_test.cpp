#include "internal/cluster/utils/cmd_helpers.h"

#include <gtest/gtest.h>

#include "cmd/cluster/cluster.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/executor/real_executor.h"
#include "platform/errors/format.h"
#include "platform/prompt/prompt.h"
#include "platform/sys/exit.h"
#include "support/test_factory.h"

namespace tarnwick::cluster::utils {
namespace {

namespace cli = platform::cli;
namespace errs = platform::errors;
using tarnwick::testing::TestFactory;

// Runs the wrapped form of a handler that returns err.
struct WrappedRun {
  errs::Error returned;
  std::string out;
};

WrappedRun runWrapped(const errs::Error& err, bool verbose = false) {
  TestFactory t;
  cli::Command cmd;
  auto global = std::make_shared<shared::flags::CommonFlags>();
  global->Verbose = verbose;
  auto wrapped =
      WrapCommandWithCommonSetup(t.f, global, [err](cli::Command&, const std::vector<std::string>&) { return err; });
  WrappedRun run;
  run.returned = wrapped(cmd, {});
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
    const auto* handled = run.returned.Get<shared::errors::AlreadyHandledError>();
    ASSERT_NE(handled, nullptr);
    EXPECT_TRUE(handled->OriginalError.SameAs(c.err));
    const std::string message = c.printed.empty() ? c.err.Message() : c.printed;
    const auto first = run.out.find(message);
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(message, first + 1), std::string::npos) << run.out;
  }
}

TEST(WrapCommandWithCommonSetup, SuccessAndAlreadyHandledErrorsPrintNothing) {
  WrappedRun ok = runWrapped({});
  EXPECT_FALSE(ok.returned);
  EXPECT_EQ(ok.out, "");

  const errs::Error handledBefore = shared::errors::NewAlreadyHandledError(errs::New("helm failed"));
  WrappedRun handled = runWrapped(handledBefore);
  EXPECT_TRUE(handled.returned.SameAs(handledBefore));
  EXPECT_EQ(handled.out, "");
}

TEST(WrapCommandWithCommonSetup, AnInterruptEndsTheProcessWithStatusOne) {
  for (const errs::Error& err : {errs::New("cluster selection failed: ^C"),
                                 errs::Errorf("failed to list clusters: %w", platform::context::Canceled())}) {
    SCOPED_TRACE(err.Message());
    try {
      (void)runWrapped(err);
      FAIL() << "the interrupt did not end the process";
    } catch (const platform::sys::ExitRequest& exit) {
      EXPECT_EQ(exit.code(), 1);
    }
  }
}

TEST(FlagContainer, SyncCopiesTheGroupSwitchesIntoEveryRecord) {
  FlagContainer flags = NewFlagContainer();
  for (const shared::flags::CommonFlags global :
       {shared::flags::CommonFlags{true, false, true}, shared::flags::CommonFlags{false, true, false}}) {
    *flags.Global = global;
    flags.SyncGlobalFlags();
    for (const shared::flags::CommonFlags* copy :
         {&flags.Create->GlobalFlags, &flags.List->GlobalFlags, &flags.Status->GlobalFlags,
          &flags.Delete->GlobalFlags, &flags.Cleanup->GlobalFlags}) {
      EXPECT_EQ(copy->Verbose, global.Verbose);
      EXPECT_EQ(copy->DryRun, global.DryRun);
      EXPECT_EQ(copy->Force, global.Force);
    }
  }
}

TEST(FlagContainer, TheProcessWideViewShowsTheLastTreeAfterRegistration) {
  FlagContainer fresh = NewFlagContainer();
  EXPECT_EQ(fresh.Create->ClusterType, "k3d");
  EXPECT_EQ(fresh.Create->NodeCount, 3);
  EXPECT_EQ(fresh.Create->K8sVersion, "v1.31.5-k3s1");

  TestFactory t;
  auto group = cmd::cluster::GetClusterCmd(t.f);
  FlagContainer& view = GetGlobalFlags();
  EXPECT_EQ(view.Create->ClusterType, "");
  EXPECT_EQ(view.Create->NodeCount, 3);
  EXPECT_EQ(view.Create->K8sVersion, "");
  ASSERT_FALSE(group->Find({"delete"}).cmd->MergedFlags().Parse({"-f"}, nullptr));
  EXPECT_TRUE(view.Delete->Force);
  EXPECT_FALSE(view.Global->Force);
}

TEST(GetCommandService, UsesTheFactoryExecutorWithTheGroupSwitches) {
  TestFactory t;
  auto service = GetCommandService(t.f, shared::flags::CommonFlags{.Verbose = true, .DryRun = true, .Force = false});
  EXPECT_EQ(t.switches(), (std::vector<std::pair<bool, bool>>{{true, true}}));
  EXPECT_TRUE(service->Executor()->DryRun());
  EXPECT_FALSE(service->SuppressUI());

  // The adapter over the process-wide view: a real executor, or the override.
  FlagContainer& view = GetGlobalFlags();
  view.Global = std::make_shared<shared::flags::CommonFlags>(shared::flags::CommonFlags{.DryRun = true});
  auto real = std::dynamic_pointer_cast<shared::executor::RealCommandExecutor>(GetCommandService()->Executor());
  ASSERT_TRUE(real);
  EXPECT_TRUE(real->DryRun());
  EXPECT_FALSE(real->Verbose());
  view.Executor = t.exec;
  EXPECT_EQ(GetCommandService()->Executor(), t.exec);
  view.Reset();
  EXPECT_FALSE(view.Executor);
}

}  // namespace
}  // namespace tarnwick::cluster::utils
