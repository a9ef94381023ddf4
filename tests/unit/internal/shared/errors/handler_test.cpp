#include "internal/shared/errors/handler.h"

#include <gtest/gtest.h>

#include <string>

#include "internal/shared/executor/executor.h"
#include "platform/errors/format.h"
#include "platform/context/context.h"
#include "platform/prompt/prompt.h"

namespace tarnwick::shared::errors {
namespace {

using platform::errors::Errorf;
using platform::errors::New;

class DiskFull : public ErrorObject {
 public:
  std::string Message() const override { return "disk full"; }
};

const std::string kCancelled = "\nINFO: Operation cancelled by user.\n";

// What a handler hands back after showing an interrupt: reported, a
// cancellation, with the cause's text.
void ExpectReportedCancellation(const Error& got, const std::string& text) {
  EXPECT_TRUE(IsReported(got)) << text;
  EXPECT_TRUE(IsCancellation(got)) << text;
  EXPECT_EQ(got.Message(), text);
}

TEST(ErrorRecords, TextsTypeTestsAndCauses) {
  Error cause = New("exit status 1");
  Error cmd = NewCommandError("k3d", {"cluster", "create"}, cause);
  EXPECT_EQ(cmd.Message(), "command k3d failed: exit status 1");
  EXPECT_TRUE(platform::errors::Is(cmd, cause));

  EXPECT_EQ(NewBranchNotFoundError("dev").Message(),
            "branch 'dev' does not exist in repository. Please check if the branch name is correct or use 'main' "
            "branch");
  EXPECT_EQ(NewValidationError("port", "abc", "must be a number").Message(),
            "validation failed for field port: must be a number");

  Error handled = NewAlreadyHandledError(cause);
  EXPECT_EQ(handled.Message(), "exit status 1");
  EXPECT_TRUE(handled.Unwrap().SameAs(cause));

  Error validation = NewValidationError("port", "", "required");
  EXPECT_TRUE(IsValidationError(validation));
  EXPECT_FALSE(IsValidationError(Errorf("config: %w", validation)));
  EXPECT_FALSE(IsValidationError(cause));
  EXPECT_FALSE(IsValidationError(Error()));
}

TEST(ErrorHandler, PrintsTheBlockForEachKindOfError) {
  struct Case {
    const char* name;
    Error err;
    bool verbose;
    std::string want;
  };
  const std::string branchHint = "ERROR: Please check if the branch name is correct or use 'main' branch\n";
  const std::string troubleshooting =
      "ERROR: ❌ Failed to create cluster\n"
      "  Issue: k3d cluster creation failed\n"
      "\n"
      "INFO: 🔧 Troubleshooting steps:\n"
      "  1. Check Docker is running: docker info\n"
      "  2. Check available ports: lsof -i :6550\n"
      "  3. Try with different name: tarnwick cluster create my-test\n"
      "  4. Check k3d directly: k3d version\n";
  Case cases[] = {
      {"no error", Error(), true, ""},
      {"validation with value", NewValidationError("port", "abc", "must be a number"), false,
       "ERROR: ⚠️ Validation failed\n  Field: port\n  Value: abc\n  Issue: must be a number\n"},
      {"validation without value", NewValidationError("name", "", "is required"), false,
       "ERROR: ⚠️ Validation failed\n  Field: name\n  Issue: is required\n"},
      {"command, quiet", NewCommandError("k3d", {"cluster", "create", "dev"}, New("exit status 2")), false,
       "ERROR: ❌ Command execution failed\n  Command: k3d\n  Arguments: [cluster create dev]\n  Error: exit status "
       "2\n"},
      {"command, verbose, no arguments", NewCommandError("docker", {}, New("not running")), true,
       "ERROR: ❌ Command execution failed\n  Command: docker\n  Details: not running\n"},
      {"missing branch", NewBranchNotFoundError("feature"), false, branchHint},
      {"wrapped missing branch is generic", Errorf("clone failed: %w", NewBranchNotFoundError("x")), false,
       "ERROR: ❌ Operation failed\n  Error: clone failed: branch 'x' does not exist in repository. Please check if "
       "the branch name is correct or use 'main' branch\n"},
      {"wrapped validation is generic", Errorf("config: %w", NewValidationError("a", "b", "c")), false,
       "ERROR: ❌ Operation failed\n  Error: config: validation failed for field a: c\n"},
      {"generic, quiet", New("helm exploded"), false, "ERROR: ❌ Operation failed\n  Error: helm exploded\n"},
      {"generic, verbose", platform::errors::Make<DiskFull>(), true,
       "ERROR: ❌ Operation failed\n  Details: disk full\n  Type: DiskFull\n"},
      {"cluster create with k3d exit status 1",
       New("cluster create operation failed: command 'k3d cluster create dev' failed: exit status 1"), false,
       troubleshooting},
      {"cluster create without exit status 1",
       New("cluster create operation failed: k3d cluster create dev: signal: killed"), true,
       "ERROR: ❌ Failed to create cluster\n  Details: cluster create operation failed: k3d cluster create dev: signal: "
       "killed\n"},
  };
  for (const auto& c : cases) {
    auto io = platform::term::IOStreams::ForTest();
    Error reported = NewErrorHandler(c.verbose, *io).HandleError(c.err);
    EXPECT_EQ(io->OutText(), c.want) << c.name;
    EXPECT_EQ(io->ErrText(), "") << c.name;
    // The same error comes back, marked as shown; a failure is no
    // cancellation.
    EXPECT_EQ(bool(reported), bool(c.err)) << c.name;
    if (c.err) {
      EXPECT_TRUE(IsReported(reported)) << c.name;
      EXPECT_FALSE(IsCancellation(reported)) << c.name;
      EXPECT_EQ(reported.Message(), c.err.Message()) << c.name;
      EXPECT_TRUE(platform::errors::Is(reported, c.err)) << c.name;
    }
  }
}

TEST(ErrorHandler, SaysNothingMoreAboutAnErrorAlreadyShown) {
  auto io = platform::term::IOStreams::ForTest();
  Error shown = NewAlreadyHandledError(New("helm exploded"));
  EXPECT_TRUE(NewErrorHandler(false, *io).HandleError(shown).SameAs(shown));
  Error wrapped = Errorf("chart install failed: %w", shown);
  EXPECT_TRUE(HandleGlobalError(wrapped, true, *io).SameAs(wrapped));
  // A cancellation shown by an inner question is not shown twice.
  Error cancelled = WrapConfirmationError(New("interrupt"), "confirm", *io);
  EXPECT_TRUE(HandleGlobalError(Errorf("delete: %w", cancelled), false, *io));
  EXPECT_EQ(io->OutText(), kCancelled);
}

TEST(ErrorHandler, OnStandardErrorTheMessageIsLeftToTheEntryPointsLine) {
  // Streams that keep standard output for data get the block on standard
  // error, where the entry point's "Error: <message>" line follows it.
  auto io = platform::term::IOStreams::ForTest();
  io->SetNarration(platform::term::IOStreams::Narration::Off);
  (void)NewErrorHandler(false, *io).HandleError(New("helm exploded"));
  EXPECT_EQ(io->OutText(), "");
  EXPECT_EQ(io->ErrText(), "ERROR: ❌ Operation failed\n");
}

// Where the entry point's line shows on the same screen as the block, the
// message is said by that line only; with standard error in a pipe or a
// file, the screen keeps it.
TEST(ErrorHandler, TheMessageIsSaidOnceOnTheScreen) {
  struct Case {
    bool stdoutTTY, stderrTTY;
    std::string out;
  };
  for (const auto& c : std::vector<Case>{
           {true, true, "ERROR: ❌ Operation failed\n"},
           {true, false, "ERROR: ❌ Operation failed\n  Error: helm exploded\n"},
           {false, false, "ERROR: ❌ Operation failed\n  Error: helm exploded\n"},
       }) {
    auto io = platform::term::IOStreams::ForTest();
    io->SetStdoutTTY(c.stdoutTTY);
    io->SetStderrTTY(c.stderrTTY);
    (void)HandleGlobalError(New("helm exploded"), false, *io);
    EXPECT_EQ(io->OutText(), c.out) << c.stdoutTTY << c.stderrTTY;
  }
}

TEST(ErrorHandler, ShowsAFailedToolsLastWordsBelowTheBlock) {
  using executor::ToolFailure;
  const Error exit1 = New("exit status 1");
  // k3d's own reason, below the unchanged message; its words do not change
  // the kind of block (no cancellation although it says "interrupted").
  const Error create = Errorf(
      "cluster create operation failed for 'dev': %w",
      platform::errors::Make<ToolFailure>("k3d cluster create --config x --timeout 300s", 1, exit1,
                                          "INFO[0000] Prep: Network\nERRO[0001] port 6550 is already allocated\n"
                                          "ERRO[0001] interrupted \x1b]0;pwned\x07 https://u:secret@host/x\n"));
  auto io = platform::term::IOStreams::ForTest();
  NewErrorHandler(false, *io).HandleError(create);
  const std::string out = io->OutText();
  EXPECT_TRUE(out.starts_with("ERROR: ❌ Failed to create cluster\n  Issue: k3d cluster creation failed\n")) << out;
  EXPECT_TRUE(out.ends_with("  Tool output: INFO[0000] Prep: Network\n"
                            "  Tool output: ERRO[0001] port 6550 is already allocated\n"
                            "  Tool output: ERRO[0001] interrupted \\x1b]0;pwned\\x07 https://host/x\n"))
      << out;
  EXPECT_EQ(out.find("secret"), std::string::npos);

  // A message that already quotes the tool does not repeat it; a tool that
  // said nothing adds nothing.
  auto quoted = platform::term::IOStreams::ForTest();
  NewErrorHandler(false, *quoted)
      .HandleError(Errorf("helm failed: Error: no release: %w",
                          platform::errors::Make<ToolFailure>("helm status x", 1, exit1, "Error: no release\n")));
  EXPECT_EQ(quoted->OutText(), "ERROR: ❌ Operation failed\n  Error: helm failed: Error: no release: command failed: "
                               "helm status x (exit code: 1): exit status 1\n");
}

TEST(ErrorHandler, ColoursFieldAndValueWhenColourIsOn) {
  auto io = platform::term::IOStreams::ForTest();
  io->SetColorEnabled(true);
  NewErrorHandler(false, *io).HandleError(NewValidationError("port", "abc", "bad"));
  const std::string out = io->OutText();
  EXPECT_NE(out.find("  Field: \x1b[33mport\x1b[0m\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Value: \x1b[31mabc\x1b[0m\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  Issue: bad\n"), std::string::npos) << out;
}

TEST(UserInterruption, MatchesMarkersAnywhereIgnoringCase) {
  struct Case {
    const char* message;
    bool want;
  };
  Case cases[] = {
      {"interrupted", true},
      {"failed to read answer: prompt interrupted", true},
      {"Operation Cancelled by the user", true},
      {"cluster selection failed: ^C", true},
      {"read: ^c", true},
      {"failed to list clusters: context canceled", true},
      {"USER CANCELLED", true},
      {"Interrupt received", true},
      {"deployment canceled by server", false},
      {"request cancelled", false},
      {"^D", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsUserInterruption(c.message), c.want) << c.message;
}

TEST(ErrorHandler, InterruptsShowOnlyTheCancelledLineAndComeBackAsCancellations) {
  const char* messages[] = {"install failed: user interrupted", "OPERATION CANCELLED", "selection failed: ^C",
                            "wait: context canceled"};
  for (const char* message : messages) {
    for (bool verbose : {false, true}) {
      auto viaHandler = platform::term::IOStreams::ForTest();
      ExpectReportedCancellation(NewErrorHandler(verbose, *viaHandler).HandleError(New(message)), message);
      EXPECT_EQ(viaHandler->OutText(), kCancelled) << message;

      auto viaGlobal = platform::term::IOStreams::ForTest();
      ExpectReportedCancellation(HandleGlobalError(Errorf("outer: %w", New(message)), verbose, *viaGlobal),
                                 std::string("outer: ") + message);
      EXPECT_EQ(viaGlobal->OutText(), kCancelled) << message;
    }
  }
  // A sentinel keeps its identity through the report.
  auto io = platform::term::IOStreams::ForTest();
  Error prompt = Errorf("selection failed: %w", platform::prompt::ErrInterrupt());
  Error reported = HandleGlobalError(prompt, false, *io);
  EXPECT_TRUE(platform::errors::Is(reported, platform::prompt::ErrInterrupt()));
  EXPECT_TRUE(IsReported(reported));
}

TEST(HandleGlobalError, PrintsTheBlockAndReturnsTheErrorReported) {
  // The interrupt test looks at the text before any dispatch on the kind, so
  // a failed command that was interrupted is a cancellation, not a failure.
  auto interrupted = platform::term::IOStreams::ForTest();
  ExpectReportedCancellation(
      HandleGlobalError(NewCommandError("helm", {"install"}, New("signal: interrupt")), false, *interrupted),
      "command helm failed: signal: interrupt");
  EXPECT_EQ(interrupted->OutText(), kCancelled);

  auto io = platform::term::IOStreams::ForTest();
  EXPECT_FALSE(HandleGlobalError(Error(), true, *io));
  EXPECT_EQ(io->OutText(), "");

  Error failed = HandleGlobalError(New("helm exploded"), false, *io);
  EXPECT_TRUE(IsReported(failed));
  EXPECT_FALSE(IsCancellation(failed));
  EXPECT_EQ(failed.Message(), "helm exploded");
  EXPECT_EQ(io->OutText(), "ERROR: ❌ Operation failed\n  Error: helm exploded\n");

  auto verbose = platform::term::IOStreams::ForTest();
  EXPECT_TRUE(IsReported(HandleGlobalError(platform::errors::Make<DiskFull>(), true, *verbose)));
  EXPECT_EQ(verbose->OutText(), "ERROR: ❌ Operation failed\n  Details: disk full\n  Type: DiskFull\n");
}

TEST(HandleConfirmationError, OnlyTheExactInterruptTextsAreCancellations) {
  for (const char* message : {"interrupted", "interrupt"}) {
    auto io = platform::term::IOStreams::ForTest();
    ExpectReportedCancellation(HandleConfirmationError(New(message), *io), message);
    EXPECT_EQ(io->OutText(), kCancelled) << message;
  }
  for (const char* message : {"prompt interrupted", "Interrupted", "interrupt ", "^C", "context canceled"}) {
    auto io = platform::term::IOStreams::ForTest();
    EXPECT_FALSE(HandleConfirmationError(New(message), *io)) << message;
    EXPECT_EQ(io->OutText(), "") << message;
  }
  auto io = platform::term::IOStreams::ForTest();
  EXPECT_FALSE(HandleConfirmationError(Error(), *io));
}

TEST(WrapConfirmationError, AddsContextAndKeepsTheCause) {
  auto io = platform::term::IOStreams::ForTest();
  EXPECT_FALSE(WrapConfirmationError(Error(), "confirm deletion", *io));

  Error cause = New("terminal closed");
  Error wrapped = WrapConfirmationError(cause, "confirm deletion", *io);
  EXPECT_EQ(wrapped.Message(), "confirm deletion: terminal closed");
  EXPECT_TRUE(platform::errors::Is(wrapped, cause));
  EXPECT_EQ(io->OutText(), "");

  // An interrupt is shown and comes back without the context: it is not a
  // failure to explain.
  ExpectReportedCancellation(WrapConfirmationError(New("interrupt"), "confirm deletion", *io), "interrupt");
  EXPECT_EQ(io->OutText(), kCancelled);
}

}  // namespace
}  // namespace tarnwick::shared::errors
