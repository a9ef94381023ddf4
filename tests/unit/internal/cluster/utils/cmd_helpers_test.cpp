#include "internal/cluster/utils/cmd_helpers.h"

#include <gtest/gtest.h>

#include "platform/prompt/prompt.h"

#include "cmd/cluster/cluster.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/executor/real_executor.h"
#include "platform/errors/format.h"
#include "platform/sys/exit.h"
#include "support/fake_executor.h"

namespace tarnwick::cluster::utils {
namespace {

namespace cli = platform::cli;
namespace errs = platform::errors;
using platform::term::IOStreams;

// Runs the wrapped form of a handler that returns err, on a command whose
// output goes to test buffers.
struct WrappedRun {
  errs::Error returned;
  std::string out;
};

WrappedRun runWrapped(const errs::Error& err) {
  cli::Command cmd;
  cmd.Use = "probe";
  auto io = IOStreams::ForTest();
  cmd.SetIO(io);
  auto wrapped = WrapCommandWithCommonSetup([err](cli::Command&, const std::vector<std::string>&) { return err; });
  WrappedRun run;
  run.returned = wrapped(cmd, {});
  run.out = io->OutText() + io->ErrText();
  return run;
}

TEST(WrapCommandWithCommonSetup, PassesOnOnlyTheListedKindsAfterPrintingOnce) {
  GetGlobalFlags().Global->Verbose = false;
  struct Case {
    const char* name;
    errs::Error err;
    bool returned;
    // What the printed block must carry once (the message when empty).
    std::string printed = "";
  };
  const Case cases[] = {
      {"validation error", shared::errors::NewValidationError("nodes", "0", "must be positive"), true,
       "Issue: must be positive"},
      {"not found", errs::New("cluster 'ghost' not found"), true},
      {"create failure", errs::New("cluster create operation failed for dev: exit status 1"), true},
      {"bad cluster name", errs::New("invalid cluster name 'a_b': use letters, digits and hyphens"), true},
      {"node count", errs::New("node count must be at least 1: 0"), true},
      {"listing failure", errs::New("failed to list clusters: exit status 1"), false},
      {"prompt without terminal",
       errs::Errorf("failed to choose: %w", errs::Make<platform::prompt::NotTerminalError>("Mode", "use --skip-wizard")),
       true},
      // Only the outer value's kind counts; a wrapped validation error whose
      // text names none of the markers is swallowed.
      {"wrapped validation error",
       errs::Errorf("setup failed: %w", shared::errors::NewValidationError("nodes", "0", "must be positive")), false,
       "setup failed: validation failed for field nodes: must be positive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WrappedRun run = runWrapped(c.err);
    if (c.returned) {
      ASSERT_TRUE(run.returned);
      EXPECT_TRUE(run.returned.SameAs(c.err));
    } else {
      EXPECT_FALSE(run.returned);
    }
    // The handler's block carries the error exactly once, whatever the status.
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

  const errs::Error original = errs::New("helm failed");
  WrappedRun handled = runWrapped(shared::errors::NewAlreadyHandledError(original));
  ASSERT_TRUE(handled.returned);
  EXPECT_TRUE(handled.returned.SameAs(original));
  EXPECT_EQ(handled.out, "");
}

TEST(WrapCommandWithCommonSetup, AnInterruptEndsTheProcessWithStatusOne) {
  cli::Command cmd;
  auto io = IOStreams::ForTest();
  cmd.SetIO(io);
  auto wrapped = WrapCommandWithCommonSetup(
      [](cli::Command&, const std::vector<std::string>&) { return errs::New("cluster selection failed: ^C"); });
  try {
    (void)wrapped(cmd, {});
    FAIL() << "the interrupt did not end the process";
  } catch (const platform::sys::ExitRequest& exit) {
    EXPECT_EQ(exit.code(), 1);
  }
  EXPECT_NE(io->OutText().find("Operation cancelled by user."), std::string::npos) << io->OutText();
}

TEST(FlagContainer, SyncCopiesTheGroupSwitchesIntoEveryRecord) {
  FlagContainer& flags = GetGlobalFlags();
  for (const shared::flags::CommonFlags global :
       {shared::flags::CommonFlags{true, false, true}, shared::flags::CommonFlags{false, true, false}}) {
    *flags.Global = global;
    SyncGlobalFlags();
    for (const shared::flags::CommonFlags* copy :
         {&flags.Create->GlobalFlags, &flags.List->GlobalFlags, &flags.Status->GlobalFlags,
          &flags.Delete->GlobalFlags, &flags.Cleanup->GlobalFlags}) {
      EXPECT_EQ(copy->Verbose, global.Verbose);
      EXPECT_EQ(copy->DryRun, global.DryRun);
      EXPECT_EQ(copy->Force, global.Force);
    }
  }
  flags.Reset();
}

TEST(FlagContainer, RegistrationOverwritesTheInitialCreateValues) {
  FlagContainer& flags = GetGlobalFlags();
  flags.Reset();
  EXPECT_EQ(flags.Create->ClusterType, "k3d");
  EXPECT_EQ(flags.Create->NodeCount, 3);
  EXPECT_EQ(flags.Create->K8sVersion, "v1.31.5-k3s1");

  auto group = cmd::cluster::GetClusterCmd();
  EXPECT_EQ(flags.Create->ClusterType, "");
  EXPECT_EQ(flags.Create->NodeCount, 3);
  EXPECT_EQ(flags.Create->K8sVersion, "");
  EXPECT_FALSE(flags.Create->SkipWizard);
}

// Parses args (after the group name) the way the parser does for the command
// they lead to, without running any hook.
cli::Command* parseUnderGroup(cli::Command& group, const std::vector<std::string>& args) {
  cli::FindResult found = group.Find(args);
  EXPECT_FALSE(found.err);
  std::vector<std::string> positional;
  EXPECT_FALSE(found.cmd->MergedFlags().Parse(found.args, &positional));
  return found.cmd;
}

TEST(FlagContainer, LocalForceHidesTheGroupForceAndGroupVerboseIsGlobal) {
  FlagContainer& flags = GetGlobalFlags();
  struct Case {
    std::vector<std::string> args;
    bool globalForce, deleteForce, cleanupForce, globalVerbose, globalDryRun;
  };
  const Case cases[] = {
      {{"delete", "-f", "dev"}, false, true, false, false, false},
      {{"delete", "--force", "-v"}, false, true, false, true, false},
      {{"c", "dev", "--force"}, false, false, true, false, false},
      {{"list", "-v", "--dry-run"}, false, false, false, true, true},
      {{"create", "-f"}, true, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    auto group = cmd::cluster::GetClusterCmd();
    flags.Reset();
    parseUnderGroup(*group, c.args);
    EXPECT_EQ(flags.Global->Force, c.globalForce);
    EXPECT_EQ(flags.Delete->Force, c.deleteForce);
    EXPECT_EQ(flags.Cleanup->Force, c.cleanupForce);
    EXPECT_EQ(flags.Global->Verbose, c.globalVerbose);
    EXPECT_EQ(flags.Global->DryRun, c.globalDryRun);
  }
  flags.Reset();
}

TEST(GetCommandService, UsesTheOverrideOrARealExecutorWithTheGroupSwitches) {
  FlagContainer& flags = GetGlobalFlags();
  flags.Reset();
  flags.Global->DryRun = true;
  flags.Global->Verbose = false;
  auto real = std::dynamic_pointer_cast<shared::executor::RealCommandExecutor>(GetCommandService()->Executor());
  ASSERT_TRUE(real);
  EXPECT_TRUE(real->DryRun());
  EXPECT_FALSE(real->Verbose());
  EXPECT_FALSE(GetCommandService()->SuppressUI());

  auto fake = std::make_shared<tarnwick::testing::FakeExecutor>();
  flags.Executor = fake;
  EXPECT_EQ(GetCommandService()->Executor(), fake);
  flags.Reset();
  EXPECT_FALSE(flags.Executor);
}

}  // namespace
}  // namespace tarnwick::cluster::utils
