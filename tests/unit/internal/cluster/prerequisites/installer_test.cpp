/*
 * Tests the check for Docker, kubectl and k3d, from the probes through the offer to start Docker
 * to the text shown for a missing tool. Most tests use FakeHost, which replaces path lookup,
 * command runner and sleep with functions over one shared state, so no real program starts and no
 * time passes. A test scripts the answers, runs the code, then compares the commands run, the
 * output and the returned error. Two tests go through HostFor instead, one with real child
 * processes and one with a fake executor.
 */
#include "internal/cluster/prerequisites/installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>

#include <unistd.h>

#include "internal/cluster/prerequisites/docker.h"
#include "support/scripted_prompter.h"
#include "internal/shared/errors/handler.h"
#include "internal/shared/executor/executor.h"
#include "platform/clock/clock.h"
#include "platform/sys/fs.h"
#include "support/fake_executor.h"
#include "support/fake_clock.h"
#include "internal/shared/executor/real_executor.h"

namespace tarnwick::cluster::prerequisites {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using platform::errors::Error;
using platform::prompt::ScriptedPrompter;
using Calls = std::vector<std::string>;

// These are keys into the scripted answers and must match the program and its arguments joined by
// single spaces. A changed argument in the tested code shows up as an unexpected command.
const char* const kDockerPs = "docker ps";
const char* const kKubectlCheck = "kubectl version --client";
const char* const kK3dCheck = "k3d version";
const char* const kSystemStart = "systemctl start docker --no-ask-password";
const char* const kUserStart = "systemctl --user start docker-desktop";

// Stands for a command that ran and failed. Its text returns at the end of messages that wrap it,
// as in "failed to start Docker: exit status 1".
Error Failed() { return platform::errors::New("exit status 1"); }

// A scripted machine: which programs are on the search path and what each
// command line answers. A command answers its scripted results in turn, the
// last one repeating; a command that was not scripted is a test failure.
class FakeHost {
 public:
  struct State {
    // Only the lookup reads this set. The runner does not, so a removed program that is started
    // anyway still answers and is recorded.
    std::set<std::string> onPath;
    std::map<std::string, std::deque<Error>> answers;
    std::mutex mu;  // the checks probe side by side
    Calls runs;
    std::vector<std::chrono::nanoseconds> sleeps;
    // Returned by each sleep. Empty means that the wait went through; a set error plays a wait
    // that was cancelled.
    Error sleepError;
  };

  // Docker running, kubectl and k3d working.
  static FakeHost Healthy() {
    FakeHost fake;
    // A single answer repeats for each call. A later Answer for the same line replaces the whole
    // script, so a test changes only the tool it is about.
    fake.Answer(kDockerPs, {Error()});
    fake.Answer(kKubectlCheck, {Error()});
    fake.Answer(kK3dCheck, {Error()});
    return fake;
  }

  // Puts program on the path (the first word of line) with these answers.
  void Answer(const std::string& line, std::deque<Error> results) {
    // A failing answer still puts the program on the path. That is how a stopped Docker differs
    // from a missing one, which needs Remove.
    state->onPath.insert(line.substr(0, line.find(' ')));
    state->answers[line] = std::move(results);
  }
  void Remove(const std::string& program) { state->onPath.erase(program); }

  // Reads the record without the lock, so call it only after the code under test has returned.
  int Count(const std::string& line) const {
    return static_cast<int>(std::count(state->runs.begin(), state->runs.end(), line));
  }

  // The command lines run so far. The first checks run side by side, so
  // their order is not fixed: they are listed in the order the checker
  // defines them.
  Calls Runs() const {
    static const Calls kProbeOrder = {kDockerPs, kKubectlCheck, kK3dCheck};
    Calls runs = state->runs;
    // Only the first three entries, or fewer if less was run, are put in order. Later calls keep
    // their place, so the docker ps lines of the wait are not pulled to the front.
    const size_t probes = std::min<size_t>(runs.size(), kProbeOrder.size());
    // A line that is no probe gets rank 3, behind the probes. In the start tests both systemctl
    // lines rank 3, and the stable sort keeps them in the order in which they ran.
    auto rank = [](const std::string& line) {
      return std::find(kProbeOrder.begin(), kProbeOrder.end(), line) - kProbeOrder.begin();
    };
    std::stable_sort(runs.begin(), runs.begin() + probes,
                     [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
    return runs;
  }

  // The platform changes no behaviour of the fake itself; it steers which starter and which texts
  // the tested code picks.
  Host host(Platform platform = Platform::Linux) const {
    Host h;
    h.platform = platform;
    h.lookPath = [s = state](const std::string& program) {
      // An empty string means not found. No lock is taken here, so tests change the path only
      // while no check is running.
      return s->onPath.contains(program) ? "/fake/bin/" + program : std::string();
    };
    h.run = [s = state](const std::string& program, const std::vector<std::string>& args) {
      std::string line = program;
      for (const auto& a : args) line += " " + a;
      // Held to the end of the call, because probes that run at the same time change both the
      // record and the answer queues.
      std::lock_guard lock(s->mu);
      // Recorded before the answer is looked up, so an unscripted command appears in the record
      // too.
      s->runs.push_back(line);
      auto it = s->answers.find(line);
      if (it == s->answers.end() || it->second.empty()) {
        // The fatal assertions of GoogleTest need a function that returns void, so this one notes
        // the failure and hands back an error for the caller to deal with.
        ADD_FAILURE() << "unexpected command: " << line;
        return platform::errors::New("unexpected command");
      }
      Error result = it->second.front();
      // The last answer stays in the queue. With {Failed(), Failed(), Error()} the first two calls
      // fail and each later one succeeds.
      if (it->second.size() > 1) it->second.pop_front();
      return result;
    };
    // Notes the length and returns at once, so thirty waits of one second cost no time.
    h.sleep = [s = state](std::chrono::nanoseconds d) {
      s->sleeps.push_back(d);
      return s->sleepError;
    };
    return h;
  }

  // Shared with the functions that host() hands out, so they stay valid after the FakeHost is
  // replaced or gone. Copies of a FakeHost share one record as well.
  std::shared_ptr<State> state = std::make_shared<State>();
};

// How a check ended: 0 without error, 1 with an error it showed itself (the
// command then fails with status 1 and no second block), -1 with an error
// left to its caller to show.
int Outcome(const Error& err) {
  if (!err) return 0;
  return tarnwick::shared::errors::IsReported(err) ? 1 : -1;
}

// Each test begins with a healthy host, an output kept for the test and a prompter of its own.
// Tests that loop over cases replace fake and io for each case, while the prompter lasts for the
// whole test.
class InstallerTest : public ::testing::Test {
 protected:
  // Takes fake, io and prompter as they are at the call, so set them up first. Answers changed
  // later still reach the installer through the shared state; assigning a new FakeHost or io does
  // not.
  Installer Make(Platform platform = Platform::Linux) {
    return Installer(NewPrerequisiteChecker(fake.host(platform)), io, prompter);
  }
  void TearDown() override { EXPECT_FALSE(prompter->Verify()); }

  FakeHost fake = FakeHost::Healthy();
  std::shared_ptr<platform::term::IOStreams> io = platform::term::IOStreams::ForTest();
  // The callback turns each problem the prompter reports into a failure of the running test,
  // without ending it.
  std::shared_ptr<ScriptedPrompter> prompter =
      std::make_shared<ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
};

// CheckAll does not tell missing from broken: a tool off the path and one whose probe fails land
// in the same list. The names come in the order Docker, kubectl, k3d, whichever probe ends first.
TEST(CheckAllTest, RunsEveryCheckAndNamesTheFailuresInOrder) {
  struct Case {
    std::string name;
    std::function<void(FakeHost&)> setup;
    std::vector<std::string> missing;
    Calls runs;
  };
  const std::vector<Case> cases = {
      {"all present", [](FakeHost&) {}, {}, {kDockerPs, kKubectlCheck, kK3dCheck}},
      {"docker stopped and kubectl broken",
       [](FakeHost& f) {
         f.Answer(kDockerPs, {Failed()});
         f.Answer(kKubectlCheck, {Failed()});
       },
       {"Docker", "kubectl"},
       {kDockerPs, kKubectlCheck, kK3dCheck}},
      // A program that is not on the search path is never started.
      {"k3d and docker not on path",
       [](FakeHost& f) {
         f.Remove("docker");
         f.Remove("k3d");
       },
       {"Docker", "k3d"},
       {kKubectlCheck}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fake = FakeHost::Healthy();
    c.setup(fake);
    auto [allPresent, missing] = PrerequisiteChecker(fake.host()).CheckAll();
    EXPECT_EQ(allPresent, c.missing.empty());
    EXPECT_EQ(missing, c.missing);
    EXPECT_EQ(fake.Runs(), c.runs);
  }
}

TEST(CheckAllTest, DockerHelpTellsAMissingDockerFromAStoppedOne) {
  FakeHost fake = FakeHost::Healthy();
  PrerequisiteChecker checker(fake.host());
  // Docker is expected to be the first requirement; the check on its name stops the test if that
  // order changes. The reference is into checker, which has to outlive it.
  const Requirement& docker = checker.Requirements().front();
  ASSERT_EQ(docker.Name, "Docker");
  // docker ps would succeed on this host, so the text depends on the path lookup alone. The lookup
  // is made anew at each call, which is why the same requirement gives the install link after
  // Remove.
  EXPECT_EQ(docker.InstallHelp(),
            "Docker is installed but not running. Please start Docker Desktop or the Docker daemon.");
  fake.Remove("docker");
  EXPECT_EQ(docker.InstallHelp(), "Docker: Install Docker Engine from https://docs.docker.com/engine/install/");
}

// Puts PATH and the working directory back when a test ends.
class EnvironmentGuard {
 public:
  // PATH and the working directory belong to the whole process, so a change left behind would
  // reach the tests that run later.
  EnvironmentGuard() : cwd_(platform::sys::WorkingDir()) {
    const char* path = std::getenv("PATH");
    // getenv gives null for an unset variable, from which no string can be built. The text is
    // copied because a later setenv may invalidate the pointer.
    path_ = path ? path : "";
  }
  ~EnvironmentGuard() {
    ::setenv("PATH", path_.c_str(), 1);
    // A destructor cannot use a fatal assertion, so the failure is only noted.
    if (::chdir(cwd_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << cwd_;
  }

 private:
  std::string cwd_;
  std::string path_;
};

// The real host: PATH lookup and real child processes. Only absolute PATH
// entries count, so a k3d reachable only through a relative entry (that is,
// through the working directory) is not found.
TEST(CheckAllTest, RealHostRunsTheProgramsOnThePath) {
  platform::sys::TempDirectory dir;
  ASSERT_FALSE(platform::sys::TempDirectory::Create(platform::sys::TempDir(), "prereq-", dir));
  ASSERT_FALSE(platform::sys::MakeDirs(platform::sys::JoinPath(dir.path(), "rel"), 0755));
  // Each script does nothing but exit with its status. docker passes, kubectl is found but its
  // probe fails with 3, and k3d would pass but lies in rel. Mode 0755 lets them be started.
  for (auto [name, status] : {std::pair{"docker", 0}, {"kubectl", 3}, {"rel/k3d", 0}}) {
    ASSERT_FALSE(platform::sys::WriteFileAtomic(platform::sys::JoinPath(dir.path(), name),
                                                "#!/bin/sh\nexit " + std::to_string(status) + "\n", 0755));
  }
  // Declared after dir and so destroyed before it: the process has left the directory by the time
  // dir goes away.
  EnvironmentGuard guard;
  // Makes the relative entry rel lead to the k3d script. Without this step k3d would be missing
  // simply because the entry points nowhere, and the test would prove nothing about relative
  // entries.
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  ::setenv("PATH", ("rel:" + dir.path()).c_str(), 1);

  // LookPathAbsolute is the lookup that passes over rel. The executor is the real one, so the
  // statuses come from child processes.
  const Host real = HostFor(shared::executor::NewRealCommandExecutor(false, false, platform::term::IOStreams::ForTest()),
                            platform::sys::LookPathAbsolute, std::make_shared<tarnwick::testing::FakeClock>(),
                            platform::context::Background());
  auto [allPresent, missing] = NewPrerequisiteChecker(real)->CheckAll();

  EXPECT_FALSE(allPresent);
  EXPECT_EQ(missing, (std::vector<std::string>{"kubectl", "k3d"}));
  // Installed-but-stopped is told from missing by the lookup alone.
  EXPECT_TRUE(commandExists(real, "docker"));
  EXPECT_FALSE(commandExists(real, "k3d"));
}

// A tool on the path whose probe fails, hangs or is killed is broken, not
// missing: it is reported as such, with its own words kept beside the
// message, and nothing is offered. Docker whose client cannot reach its
// daemon is the one failure a start mends.
TEST(BrokenToolTest, AProbeThatFailsHangsOrIsKilledIsReportedAsSuch) {
  namespace errors = platform::errors;
  using shared::executor::ToolFailure;
  using shared::executor::ToolTimeout;
  using namespace std::chrono_literals;
  // Builds a failure from command line, exit code, cause and the tool's error output. In the table
  // below the code -1 goes with a probe that hung or was killed, where no exit status exists.
  auto failure = [](const std::string& line, int code, const std::string& cause, const std::string& stderrText) {
    return errors::Make<ToolFailure>(line, code, errors::New(cause), stderrText);
  };
  const struct {
    std::string name;
    std::vector<std::string> probe;
    Error probeError;
    std::string want;  // empty: Docker is only not running
  } cases[] = {
      {"k3d fails", {"k3d", "version"},
       failure("k3d version", 1, "exit status 1", "k3d: error while loading shared libraries\n"),
       "k3d is installed but `k3d version` failed: exit status 1"},
      {"k3d hangs", {"k3d", "version"},
       errors::Make<ToolFailure>("k3d version", -1,
                                 errors::Make<ToolTimeout>("k3d version", 30s, "", shared::executor::CallBound::Query),
                                 ""),
       "k3d is installed but `k3d version` did not answer within 30s (TARNWICK_QUERY_TIMEOUT)"},
      {"kubectl killed", {"kubectl", "version", "--client"},
       failure("kubectl version --client", -1, "signal: killed", ""),
       "kubectl is installed but `kubectl version --client` failed: signal: killed"},
      {"docker fails", {"docker", "ps"},
       failure("docker ps", 1, "exit status 1", "Error response from daemon: client version 1.99 is too new\n"),
       "docker is installed but `docker ps` failed: exit status 1"},
      {"docker prints escapes and fails", {"docker", "ps"},
       failure("docker ps", 1, "exit status 1", "\x1b]0;pwned\x07docker broke\n"),
       "docker is installed but `docker ps` failed: exit status 1"},
      {"docker daemon down", {"docker", "ps"},
       failure("docker ps", 1, "exit status 1",
               "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?\n"),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto exec = std::make_shared<tarnwick::testing::FakeExecutor>();
    // The probes run side by side, so the executor has to accept them in whatever order they
    // arrive.
    exec->AnyOrder();
    for (const auto& probe : std::vector<std::vector<std::string>>{{"docker", "ps"}, {"kubectl", "version", "--client"},
                                                                   {"k3d", "version"}}) {
      // The reference matters: the result and error are set on the scripted call itself, and a
      // copy would leave it successful. Only the probe named by the case fails; the other two go
      // through.
      auto& call = exec->Expect(probe);
      if (probe != c.probe) continue;
      call.result.ExitCode = 1;
      call.error = c.probeError;
    }
    auto io = platform::term::IOStreams::ForTest();
    auto prompter = std::make_shared<ScriptedPrompter>([](const std::string& problem) { ADD_FAILURE() << problem; });
    // The rows for a failing Docker and for a daemon that is down share command, exit code and
    // cause. Only the error output differs, so that text decides between reporting a broken tool
    // and offering a start.
    if (c.want.empty()) prompter->ExpectConfirm("Would you like me to start Docker for you?").No();
    // Finds whatever program is asked for, so no tool counts as missing and the failure can come
    // only from a probe.
    Host host = HostFor(exec, [](const std::string& program) { return "/usr/bin/" + program; },
                        std::make_shared<tarnwick::testing::FakeClock>(), platform::context::Background());
    Installer installer(NewPrerequisiteChecker(host), io, prompter);

    Error err = installer.CheckAndInstallNonInteractive(false);
    ASSERT_TRUE(err);
    EXPECT_TRUE(errors::Is(err, c.probeError)) << "the probe's error (and the tool's words) stay reachable";
    EXPECT_THAT(io->OutText(), Not(HasSubstr("Missing Prerequisites")));
    EXPECT_THAT(io->OutText(), Not(HasSubstr("install them")));
    if (c.want.empty()) {
      EXPECT_EQ(err.Message(), "Docker is not running");
      EXPECT_THAT(io->OutText(), HasSubstr("Please start Docker manually and try again:"));
    } else {
      EXPECT_EQ(err.Message(), c.want);
      EXPECT_FALSE(tarnwick::shared::errors::IsReported(err)) << "the entry point says why, with the tool's words";
      EXPECT_THAT(io->OutText(), HasSubstr("by hand to see what is wrong; reinstall the tool if it keeps failing. "
                                           "`tarnwick doctor` checks every tool."));
      EXPECT_THAT(io->OutText(), Not(HasSubstr("Docker is not running")));
    }
    EXPECT_FALSE(prompter->Verify());
    exec->Verify();
  }
}

TEST_F(InstallerTest, AllPresentPrintsAndAsksNothing) {
  // Both modes write to the same output, so the single check after the loop covers them together.
  for (bool nonInteractive : {false, true}) {
    EXPECT_FALSE(Make().CheckAndInstallNonInteractive(nonInteractive));
  }
  EXPECT_EQ(io->OutText(), "");
}

TEST_F(InstallerTest, StoppedDockerIsOnlyOfferedAStartAndWaitedFor) {
  fake.Answer(kDockerPs, {Failed(), Failed(), Error()});  // down at the check, up on the second wait check
  fake.Answer(kSystemStart, {Error()});
  prompter->ExpectConfirm("Would you like me to start Docker for you?").AcceptDefault();

  EXPECT_FALSE(Make().CheckAndInstall());

  EXPECT_EQ(io->OutText(),
            "WARNING: Docker is not running.\n"
            "Waiting for Docker to start...\n"
            "SUCCESS: Docker started successfully\n");
  EXPECT_EQ(fake.Runs(), (Calls{kDockerPs, kKubectlCheck, kK3dCheck, kSystemStart, kDockerPs, kDockerPs}));
  // The wait checks first and sleeps only after a failure, so two wait checks have one pause
  // between them. The first of the three scripted answers went to the opening probe.
  EXPECT_EQ(fake.state->sleeps, (std::vector<std::chrono::nanoseconds>{std::chrono::seconds(1)}));
  // The size is asserted because the next line indexes the list. The default is yes, so an answer
  // that only accepts it starts Docker.
  ASSERT_EQ(prompter->ConfirmCalls().size(), 1u);
  EXPECT_TRUE(prompter->ConfirmCalls()[0].default_value);
}

TEST_F(InstallerTest, DeclinedDockerStartShowsInstructionsAndExits) {
  fake.Answer(kDockerPs, {Failed()});
  prompter->ExpectConfirm("Would you like me to start Docker for you?").No();

  // Declining is no success: the caller gets an error that has already been shown, and so must not
  // go on or print it again.
  EXPECT_EQ(Outcome(Make().CheckAndInstall()), 1);

  EXPECT_EQ(io->OutText(), "WARNING: Docker is not running.\n\nINFO: Please start Docker manually and try again:\n" +
                               dockerStartInstructions(Platform::Linux, false));
  EXPECT_THAT(io->OutText(), HasSubstr("\n  sudo systemctl start docker\n"));
  EXPECT_EQ(fake.Count(kSystemStart), 0);
}

TEST_F(InstallerTest, DockerThatNeverComesUpIsWaitedForThirtyTimes) {
  struct Case {
    bool nonInteractive;
    int exitCode;
    std::string tail;
  };
  const std::vector<Case> cases = {
      {false, 1, "ERROR: Docker failed to start\nINFO: Please start Docker Desktop manually and try again.\n"},
      {true, 1,
       "WARNING: Docker failed to start automatically\n"
       "INFO: Please ensure Docker is running before cluster operations.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nonInteractive ? "non-interactive" : "interactive");
    // A new FakeHost drops the commands and sleeps of the case before, which the counts below
    // would otherwise include.
    fake = FakeHost::Healthy();
    fake.Answer(kDockerPs, {Failed()});
    fake.Answer(kSystemStart, {Error()});
    io = platform::term::IOStreams::ForTest();
    // Non-interactive mode starts Docker without asking, so only the other mode scripts an answer.
    if (!c.nonInteractive) prompter->ExpectConfirm().Yes();

    EXPECT_EQ(Outcome(Make().CheckAndInstallNonInteractive(c.nonInteractive)), c.exitCode);
    // One probe from the opening check plus thirty from the wait makes 31. The thirty sleeps show
    // that the last failed check is followed by a pause too.
    EXPECT_EQ(fake.Count(kDockerPs), 1 + kDockerWaitAttempts);
    EXPECT_EQ(fake.state->sleeps, std::vector<std::chrono::nanoseconds>(30, std::chrono::seconds(1)));
    // This line proves that the tail follows the waiting message directly, the next one that
    // nothing is printed after it.
    EXPECT_THAT(io->OutText(), HasSubstr("Waiting for Docker to start...\n" + c.tail));
    EXPECT_TRUE(io->OutText().ends_with(c.tail)) << io->OutText();
  }
}

TEST_F(InstallerTest, DockerThatCannotBeStarted) {
  struct Case {
    bool nonInteractive;
    int exitCode;
    std::string output;
  };
  const std::vector<Case> cases = {
      {false, 1,
       "WARNING: Docker is not running.\n"
       "ERROR: Failed to start Docker: failed to start Docker: exit status 1\n"
       "INFO: Please start Docker Desktop manually and try again.\n"},
      {true, 1,
       "WARNING: Docker is not running.\n"
       "INFO: Attempting to start Docker automatically (non-interactive mode)...\n"
       "WARNING: Could not start Docker automatically: failed to start Docker: exit status 1\n"
       "\nINFO: Please start Docker manually and try again:\n" +
           dockerStartInstructions(Platform::Linux, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nonInteractive ? "non-interactive" : "interactive");
    fake = FakeHost::Healthy();
    fake.Answer(kDockerPs, {Failed()});
    // Linux tries the system service first and the user's Docker Desktop second. Both need a
    // failing answer: without the second, the fallback would be an unexpected command.
    fake.Answer(kSystemStart, {Failed()});
    fake.Answer(kUserStart, {Failed()});
    io = platform::term::IOStreams::ForTest();
    if (!c.nonInteractive) prompter->ExpectConfirm().Yes();

    EXPECT_EQ(Outcome(Make().CheckAndInstallNonInteractive(c.nonInteractive)), c.exitCode);
    // The whole output is compared, so a stray waiting message would fail here as well.
    EXPECT_EQ(io->OutText(), c.output);
    EXPECT_EQ(fake.Count(kDockerPs), 1) << "no wait after a failed start";
  }
}

TEST_F(InstallerTest, DockerStartQuestionErrors) {
  fake.Answer(kDockerPs, {Failed()});
  // An interrupted question is shown by the installer itself and comes back as a reported error,
  // unlike the plain prompt failure in the next step.
  prompter->ExpectConfirm().Interrupt();
  EXPECT_EQ(Outcome(Make().CheckAndInstall()), 1);
  EXPECT_THAT(io->OutText(), HasSubstr("Operation cancelled by user."));

  Error cause = platform::errors::New("stdin is not a terminal");
  // An ordinary prompt failure is wrapped and returned with its cause still reachable.
  prompter->ExpectConfirm().Fails(cause);
  Error err = Make().CheckAndInstall();
  EXPECT_EQ(err.Message(), "failed to get Docker start confirmation: stdin is not a terminal");
  EXPECT_TRUE(platform::errors::Is(err, cause));

  // Without a terminal nobody can answer: how to start Docker instead.
  io = platform::term::IOStreams::ForTest();
  // The error's type makes the difference, not its text. The plain error above also speaks of a
  // terminal but comes back wrapped, while this type leads to the start instructions and a
  // reported error.
  prompter->ExpectConfirm().Fails(platform::errors::Make<platform::prompt::NotTerminalError>(
      "Would you like me to start Docker for you?", ""));
  err = Make().CheckAndInstall();
  EXPECT_EQ(Outcome(err), 1);
  EXPECT_EQ(err.Message(), "Docker is not running");
  EXPECT_THAT(io->OutText(), HasSubstr("\n  sudo systemctl start docker\n"));
  // The fake host is not replaced in this test, so the count covers all three attempts.
  EXPECT_EQ(fake.Count(kSystemStart), 0);
}

// Nothing can be installed for the user, so nothing is offered: only the
// missing tools are named, with where to get them, in both modes, and the
// command cannot go on. A stopped Docker beside them is not started.
TEST_F(InstallerTest, MissingToolsAreNamedWithWhereToGetThemAndNothingIsOffered) {
  struct Case {
    std::string name;
    std::function<void(FakeHost&)> setup;
    std::string error;
    std::vector<std::pair<std::string, std::string>> rows;
    // Texts with which no output line may begin. "Docker " with its space would match a table row
    // for Docker, so its absence shows that a tool which is present gets no row.
    std::vector<std::string> absent;
  };
  const std::vector<Case> cases = {
      {"k3d", [](FakeHost& f) { f.Remove("k3d"); }, "missing prerequisites: k3d",
       {{"k3d", "Download from https://github.com/k3d-io/k3d/releases or follow the install guide at "
                "https://k3d.io/#installation"}},
       {"Docker ", "kubectl "}},
      {"kubectl and k3d beside a stopped Docker",
       [](FakeHost& f) {
         f.Remove("kubectl");
         f.Remove("k3d");
         f.Answer(kDockerPs, {Failed()});
       },
       "missing prerequisites: kubectl, k3d",
       {{"kubectl", "Download from https://kubernetes.io/docs/tasks/tools/install-kubectl-linux/"}},
       {"Docker ", "Docker is not running"}},
      {"docker", [](FakeHost& f) { f.Remove("docker"); }, "missing prerequisites: Docker",
       {{"Docker", "Install Docker Engine from https://docs.docker.com/engine/install/"}},
       {"kubectl ", "Docker is not running"}},
  };
  for (const auto& c : cases) {
    // No question is scripted for either mode, and both are held to the same error and output.
    for (bool nonInteractive : {false, true}) {
      SCOPED_TRACE(c.name + (nonInteractive ? " (non-interactive)" : ""));
      fake = FakeHost::Healthy();
      c.setup(fake);
      io = platform::term::IOStreams::ForTest();

      Error err = Make().CheckAndInstallNonInteractive(nonInteractive);

      EXPECT_EQ(Outcome(err), 1);
      EXPECT_EQ(err.Message(), c.error);
      const std::string out = io->OutText();
      // The tool list is cut out of the expected error: "missing prerequisites: kubectl, k3d"
      // leaves "kubectl, k3d" for the warning.
      EXPECT_THAT(out, HasSubstr("WARNING: Missing Prerequisites: " +
                                 c.error.substr(std::string("missing prerequisites: ").size()) +
                                 "\n\nINFO: Here is where to get them:\n"));
      EXPECT_THAT(out, Not(HasSubstr("automatically")));
      EXPECT_THAT(out, Not(HasSubstr("Installing")));
      EXPECT_THAT(out, HasSubstr("`tarnwick doctor` checks every tool."));
      for (const auto& [tool, instruction] : c.rows) {
        // The row must start a line. The pattern allows one or more spaces because the name column
        // is padded, and the bar is escaped since it would otherwise separate alternatives.
        EXPECT_THAT(out, ::testing::ContainsRegex("\n" + tool + " +\\| " + instruction)) << tool;
      }
      for (const auto& text : c.absent) EXPECT_THAT(out, Not(HasSubstr("\n" + text))) << text;
      EXPECT_EQ(fake.Count(kSystemStart), 0);
    }
  }
}

// Tool names match without regard to case: docker and KUBECTL are recognised, and the message uses
// the usual spelling. An unknown name is repeated as it was given.
TEST_F(InstallerTest, InstallToolNamesThePlatformAndItsPages) {
  struct Case {
    Platform platform;
    std::string tool;
    std::string error;
  };
  const std::vector<Case> cases = {
      {Platform::Linux, "Docker",
       "automatic Docker installation on Linux not supported. Please install Docker Engine from "
       "https://docs.docker.com/engine/install/"},
      {Platform::MacOS, "docker",
       "automatic Docker installation on macOS not supported. Please install Docker Desktop from "
       "https://www.docker.com/products/docker-desktop/"},
      {Platform::MacOS, "KUBECTL",
       "automatic kubectl installation on macOS not supported. Please install from "
       "https://kubernetes.io/docs/tasks/tools/install-kubectl-macos/"},
      {Platform::MacOS, "k3d",
       "automatic k3d installation on macOS not supported. Please install from https://k3d.io/#installation"},
      {Platform::Linux, "Helm", "unknown tool: Helm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(Make(c.platform).installTool(c.tool).Message(), c.error);
  }
  EXPECT_EQ(fake.Runs(), Calls{}) << "installing runs nothing";
}

TEST_F(InstallerTest, MacOSInstructionsAndStart) {
  fake.Answer(kDockerPs, {Failed()});
  // Nothing is started after a No, so the macOS start command needs no scripted answer here.
  prompter->ExpectConfirm().No();
  EXPECT_EQ(Outcome(Make(Platform::MacOS).CheckAndInstall()), 1);
  EXPECT_THAT(io->OutText(), HasSubstr("• Or run from Terminal:\n  open -a Docker\n"));

  io = platform::term::IOStreams::ForTest();
  // k3d is on the fake path at this point and its row is still printed, so these instructions do
  // not depend on what is installed.
  Make(Platform::MacOS).showManualInstructions();
  EXPECT_THAT(io->OutText(), ::testing::ContainsRegex("\nk3d +\\| Download from "
                                                      "https://github.com/k3d-io/k3d/releases or use Homebrew "
                                                      "'brew install k3d'"));
}

TEST(StartDockerTest, UsesThePlatformsOwnStarter) {
  struct Case {
    std::string name;
    Platform platform;
    // The map sorts its lines, so it says nothing about the order of the calls; runs does that.
    std::map<std::string, Error> answers;
    Calls runs;
    std::string error;  // empty: success
  };
  const std::vector<Case> cases = {
      {"linux service", Platform::Linux, {{kSystemStart, Error()}}, {kSystemStart}, ""},
      {"linux desktop fallback",
       Platform::Linux,
       {{kSystemStart, Failed()}, {kUserStart, Error()}},
       {kSystemStart, kUserStart},
       ""},
      {"linux neither",
       Platform::Linux,
       {{kSystemStart, Failed()}, {kUserStart, platform::errors::New("exit status 5")}},
       {kSystemStart, kUserStart},
       "failed to start Docker: exit status 5"},
      {"macos", Platform::MacOS, {{"open -a Docker", Error()}}, {"open -a Docker"}, ""},
      {"macos fails",
       Platform::MacOS,
       {{"open -a Docker", Failed()}},
       {"open -a Docker"},
       "failed to start Docker Desktop: exit status 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts without the healthy answers. A docker ps here would be an unexpected command, so
    // StartDocker is held to starting and must not probe or wait.
    FakeHost fake;
    for (const auto& [line, result] : c.answers) fake.Answer(line, {result});
    Error err = StartDocker(fake.host(c.platform));
    // When both Linux starters fail, the second one's error is reported: exit status 5 from the
    // desktop service, not exit status 1 from the system service.
    EXPECT_EQ(err.Message(), c.error);
    EXPECT_EQ(fake.Runs(), c.runs);
  }
}

TEST(WaitForDockerTest, ChecksUntilUpOrOutOfAttempts) {
  struct Case {
    std::string name;
    std::deque<Error> answers;
    Error sleepError;
    int checks;
    int sleeps;
    std::string error;
  };
  const Error cancelled = platform::errors::New("context canceled");
  // Each failed check is followed by a sleep, so success on the fourth check has 3 sleeps and a
  // full timeout 30. An error from the sleep ends the wait after one check and is returned with
  // its own message, not as a timeout.
  const std::vector<Case> cases = {
      {"up at once", {Error()}, {}, 1, 0, ""},
      {"up on the fourth check", {Failed(), Failed(), Failed(), Error()}, {}, 4, 3, ""},
      {"never up", {Failed()}, {}, 30, 30, "timeout waiting for Docker to start"},
      {"interrupted", {Failed()}, cancelled, 1, 1, "context canceled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost fake;
    fake.Answer(kDockerPs, c.answers);
    // Has to be set before WaitForDocker runs; for the rows with an empty error the sleeps
    // succeed.
    fake.state->sleepError = c.sleepError;
    EXPECT_EQ(WaitForDocker(fake.host()).Message(), c.error);
    EXPECT_EQ(fake.Count(kDockerPs), c.checks);
    EXPECT_EQ(static_cast<int>(fake.state->sleeps.size()), c.sleeps);
  }
}

}  // namespace
}  // namespace tarnwick::cluster::prerequisites
