/*
 * Runs the root command in many forms and compares standard output, standard error and the
 * resulting error or status with exact text. The fixture gives each of its tests a private TMPDIR,
 * because start-up creates the log directory there even for a plain version request. Every program
 * run gets its own TestFactory, so the captured text belongs to that run alone. The mapping from
 * error value to status and message is tested apart from the commands, by handing ExitStatus built
 * errors and in-memory streams.
 */
#include "cmd/root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "internal/shared/errors/handler.h"
#include "internal/shared/executor/executor.h"
#include "platform/context/context.h"
#include "platform/errors/format.h"
#include "platform/prompt/prompt.h"
#include "platform/sys/fs.h"
#include "support/test_factory.h"

namespace tarnwick::cmd {
namespace {

namespace sys = platform::sys;
using platform::term::IOStreams;

// Points TMPDIR at a fresh directory for the test (the log directory is
// created there) and puts the old value back afterwards.
class RootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Created while TMPDIR still has its old value, so the new directory lies in the usual
    // temporary place. An Error converts to true on failure, hence ASSERT_FALSE for success.
    ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "root-test", tmp_));
    // The text is copied because setenv may invalidate the pointer from getenv. If the variable
    // was not set, old_tmpdir_ stays empty and TearDown unsets it again, which differs from
    // restoring an empty string.
    if (const char* old = std::getenv("TMPDIR")) old_tmpdir_ = old;
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    // Fixes the mask so the mode check on the log directory does not depend on the caller's shell:
    // 0777 or 0755 under 022 both give 0755.
    old_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(old_umask_);
    if (old_tmpdir_) {
      ::setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  // Has to match the path start-up builds under TMPDIR, and is meaningful only once SetUp has
  // filled tmp_.
  std::string LogDir() const { return sys::JoinPath(tmp_.path(), "tarnwick-deployment-logs"); }

  sys::TempDirectory tmp_;
  std::optional<std::string> old_tmpdir_;
  mode_t old_umask_ = 0;
};

TEST_F(RootTest, VersionPrintsTheVersionLineOnly) {
  struct Case {
    std::vector<std::string> args;
    VersionInfo info;
    std::string want;
  };
  // The second case shows that --silent does not swallow the version line, since that line is the
  // requested result and not narration.
  const Case cases[] = {
      {{"--version"}, DefaultVersionInfo, "dev (none) built on unknown\n"},
      {{"--silent", "--version"}, DefaultVersionInfo, "dev (none) built on unknown\n"},
      {{"--version"}, {"1.4.0", "abc123", "2024-05-01"}, "1.4.0 (abc123) built on 2024-05-01\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    tarnwick::testing::TestFactory t;
    EXPECT_FALSE(ExecuteWithVersion(t.f, c.info, c.args));
    EXPECT_EQ(t.io->OutText(), c.want);
    EXPECT_EQ(t.io->ErrText(), "");
  }
}

TEST_F(RootTest, BareRunShowsLogoLongTextAndUsageInOrder) {
  // A lone -v names no command, so it must give the same screen as no arguments at all.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"-v"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    tarnwick::testing::TestFactory t;
    // The logo is drawn only for a terminal; the pipe test below leaves this call out and expects
    // none.
    t.io->SetStdoutTTY(true);
    EXPECT_EQ(t.Run(args), 0);
    auto& io = t.io;
    const std::string out = io->OutText();
    const std::vector<std::string> in_order = {
        "Tarnwick Platform Bootstrapper",  // the logo's frame
        "Tarnwick CLI - Interactive Kubernetes Platform Bootstrapper\n\n",
        "Key Features:\n",
        "for automation and power users.\n\nUsage:\n  tarnwick [flags]\n  tarnwick [command]\n",
        "\nAvailable Commands:\n",
        "  help        Help about any command\n",
        "\nFlags:\n",
        "  -v, --verbose             Enable verbose output\n",
        "\nUse \"tarnwick [command] --help\" for more information about a command.\n",
    };
    // Each search starts where the previous piece ended, so pieces must appear in this order and
    // cannot overlap: a 10-character piece found at 50 makes the next search start at 60. After
    // the last piece, at must equal the output's length, which rules out trailing text.
    size_t at = 0;
    for (const auto& piece : in_order) {
      size_t found = out.find(piece, at);
      ASSERT_NE(found, std::string::npos) << "missing or out of order: " << piece << "\n" << out;
      at = found + piece.size();
    }
    EXPECT_EQ(at, out.size()) << "output goes on after the footer";
    EXPECT_EQ(io->ErrText(), "");
  }
}

TEST_F(RootTest, SilentBareRunShowsTheHelpWithoutTheLogo) {
  tarnwick::testing::TestFactory t;
  EXPECT_EQ(t.Run({"--verbose", "--silent"}), 0);
  EXPECT_TRUE(t.io->OutText().starts_with("Tarnwick CLI - Interactive Kubernetes Platform Bootstrapper\n"))
      << t.io->OutText();
  EXPECT_EQ(t.io->ErrText(), "");
}

TEST_F(RootTest, LongTextListsSixFeaturesWithinEightyColumns) {
  tarnwick::testing::TestFactory t;
  auto root = buildRootCommand(t.f, DefaultVersionInfo);
  int features = 0;
  size_t start = 0;
  // The last line may lack a newline, so end falls back to the text's size and start then moves
  // one past it, ending the loop. For "ab\ncd" (size 5) start goes 0, 3, 6.
  while (start <= root->Long.size()) {
    size_t end = root->Long.find('\n', start);
    if (end == std::string::npos) end = root->Long.size();
    std::string line = root->Long.substr(start, end - start);
    EXPECT_LE(line.size(), 80u) << line;
    if (line.starts_with("  - ")) {
      ++features;
      // The bullet's own " - " begins at index 1, so searching from 4 finds only a second dash,
      // the one between a feature's name and its description.
      EXPECT_NE(line.find(" - ", 4), std::string::npos) << line;
    }
    start = end + 1;
  }
  EXPECT_EQ(features, 6);
  EXPECT_EQ(root->Short, "Tarnwick CLI - Kubernetes cluster bootstrapping and development tools");
  EXPECT_TRUE(root->SilenceErrors);
  EXPECT_TRUE(root->SilenceUsage);
}

TEST_F(RootTest, BareRunIntoAPipeOrFileCarriesNoLogo) {
  tarnwick::testing::TestFactory t;
  EXPECT_EQ(t.Run({}), 0);
  EXPECT_TRUE(t.io->OutText().starts_with("Tarnwick CLI - Interactive Kubernetes Platform Bootstrapper\n"))
      << t.io->OutText();
  EXPECT_EQ(t.io->OutText().find("Tarnwick Platform Bootstrapper"), std::string::npos);
}

TEST_F(RootTest, ErrorsReachTheEntryPointOnceWithTheUsageHint) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // With both a bad command and a bad flag, the command is the one reported. The usage hint names
  // the deepest command that was matched, here "tarnwick completion bash", and a near miss puts
  // its suggestion between the error and the hint.
  const Case cases[] = {
      {{"x"}, "Error: unknown command \"x\" for \"tarnwick\"\nRun 'tarnwick --help' for usage.\n"},
      {{"--bogus"}, "Error: unknown flag: --bogus\nRun 'tarnwick --help' for usage.\n"},
      {{"-v", "nope", "--more"}, "Error: unknown command \"nope\" for \"tarnwick\"\nRun 'tarnwick --help' for usage.\n"},
      {{"completion", "bash", "extra"},
       "Error: unknown command \"extra\" for \"tarnwick completion bash\"\nRun 'tarnwick completion bash --help' for "
       "usage.\n"},
      {{"clustr", "list"},
       "Error: unknown command \"clustr\" for \"tarnwick\"\n\nDid you mean this?\n  cluster\n\nRun 'tarnwick --help' for "
       "usage.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    tarnwick::testing::TestFactory t;
    EXPECT_EQ(t.Run(c.args), 1);
    EXPECT_EQ(t.io->ErrText(), c.err);
    EXPECT_EQ(t.io->OutText(), "");
  }
}

// The exit status is a function of the error that reaches the entry point,
// and every non-zero status comes with exactly one "Error:" line.
TEST(ExitStatus, MapsTheErrorValueAndSaysWhyOnce) {
  namespace errs = platform::errors;
  namespace handled = shared::errors;
  const errs::Error toolFailure =
      errs::Make<shared::executor::ToolFailure>("helm status x", 1, errs::New("exit status 1"), "Error: no release\n");
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += "line " + std::to_string(i) + "\n";
  const errs::Error floodFailure = errs::Make<shared::executor::ToolFailure>(
      "helm status x", 1, errs::New("exit status 1"), flood + "last \x1b[2J words\n");
  struct Case {
    const char* name;
    errs::Error err;
    int status;
    std::string out, errText;
  };
  const std::string cancelledLine = "\nINFO: Operation cancelled by user.\n";
  // The calm line goes to standard output and the error line to standard error. An interrupt is
  // recognised by the value inside the wrapped chain, not by its wording, and its wrapping text is
  // dropped from the message. The already-handled wrapper suppresses only the calm line; the error
  // line and status 1 remain.
  const Case cases[] = {
      {"success", {}, 0, "", ""},
      {"plain failure", errs::New("boom"), 1, "", "Error: boom\n"},
      {"control characters are escaped", errs::New("bad \x1b]0;x\x07 name"), 1, "",
       "Error: bad \\x1b]0;x\\x07 name\n"},
      {"a tool's last words end the error line", errs::Errorf("status: %w", toolFailure), 1, "",
       "Error: status: command failed: helm status x (exit code: 1): exit status 1: Error: no release\n"},
      {"a reported failure keeps its block and gets its line, with the tool's words",
       errs::Errorf("install: %w", handled::NewAlreadyHandledError(toolFailure)), 1, "",
       "Error: install: command failed: helm status x (exit code: 1): exit status 1: Error: no release\n"},
      {"a long tool output: its last line, escaped, on the error line and a few more below",
       errs::Errorf("status: %w", floodFailure), 1, "",
       "Error: status: command failed: helm status x (exit code: 1): exit status 1: last \\x1b[2J words\n"
       "  Tool output: line 996\n  Tool output: line 997\n  Tool output: line 998\n  Tool output: line 999\n"},
      {"an unreported interrupt gets the calm line first",
       errs::Errorf("failed to list clusters: %w", platform::context::Canceled()), 1, cancelledLine,
       "Error: operation cancelled by user\n"},
      {"a prompt's Ctrl-C", errs::Errorf("selection failed: %w", platform::prompt::ErrInterrupt()), 1, cancelledLine,
       "Error: operation cancelled by user\n"},
      {"a reported interrupt is not shown twice",
       handled::NewAlreadyHandledError(errs::Errorf("x: %w", platform::context::Canceled())), 1, "",
       "Error: operation cancelled by user\n"},
      {"words alone are no interrupt here", errs::New("user interrupted"), 1, "", "Error: user interrupted\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto io = IOStreams::ForTest();
    EXPECT_EQ(ExitStatus(c.err, *io), c.status);
    EXPECT_EQ(io->OutText(), c.out);
    EXPECT_EQ(io->ErrText(), c.errText);
  }
  // With --silent the calm line goes to standard error too, before the
  // error line.
  auto silent = IOStreams::ForTest();
  silent->SetNarration(IOStreams::Narration::Off);
  EXPECT_EQ(ExitStatus(platform::context::Canceled(), *silent), 1);
  EXPECT_EQ(silent->ErrText(), cancelledLine + "Error: operation cancelled by user\n");
}

TEST_F(RootTest, StartUpCreatesTheLogDirectoryOnceAndQuietly) {
  // The second run finds the directory already there and must accept it without a warning.
  for (int run = 0; run < 2; ++run) {
    tarnwick::testing::TestFactory t;
    EXPECT_EQ(t.Run({"--version"}), 0);
    EXPECT_EQ(t.io->ErrText(), "");
  }
  struct stat st{};
  ASSERT_EQ(::stat(LogDir().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Masking with 0777 drops the file type bits that st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(RootTest, StartUpFailureWarnsAndTheCommandStillRuns) {
  // A regular file at the log directory's path makes its creation fail without relying on
  // permissions, which would not stop a run as root.
  ASSERT_FALSE(sys::WriteFileAtomic(LogDir(), "not a directory", 0644));
  tarnwick::testing::TestFactory t;
  EXPECT_EQ(t.Run({"--version"}), 0);
  auto& io = t.io;
  EXPECT_EQ(io->ErrText(), "Warning: initialization failed: system initialization failed: failed to setup log "
                           "directory " + LogDir() + ": mkdir " + LogDir() + ": not a directory\n");
  EXPECT_EQ(io->OutText(), "dev (none) built on unknown\n");
  // Start-up must leave the file in its way untouched, neither deleting nor replacing it to make
  // room for the directory.
  std::string kept;
  ASSERT_FALSE(sys::ReadFile(LogDir(), kept));
  EXPECT_EQ(kept, "not a directory");
}

}  // namespace
}  // namespace tarnwick::cmd
