#include "platform/process/process.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/errors/format.h"
#include "platform/sys/fs.h"
#include "platform/sys/signals.h"

namespace platform::process {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

Options Prog(const std::string& program, std::vector<std::string> args = {}) {
  Options o;
  o.program = program;
  o.args = std::move(args);
  return o;
}

Options Sh(const std::string& script) {
  Options o;
  o.program = "sh";
  o.args = {"-c", script};
  o.kill_grace = 100ms;
  o.drain_window = 50ms;
  return o;
}

// Processes of group pgid that are still running (zombies waiting for their
// new parent to reap them do not count: they hold nothing open).
int LiveMembers(pid_t pgid) {
  int live = 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return -1;
  while (dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream in(std::string("/proc/") + entry->d_name + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    auto close_paren = stat.rfind(')');
    if (close_paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(close_paren + 2));
    char state = 0;
    long ppid = 0, pgrp = 0;
    rest >> state >> ppid >> pgrp;
    if (pgrp == pgid && state != 'Z' && state != 'X') ++live;
  }
  ::closedir(proc);
  return live;
}

// A killed group takes a moment to vanish; give it a bounded time.
bool GroupGone(pid_t pgid) {
  auto until = Clock::now() + 3s;
  while (Clock::now() < until) {
    if (LiveMembers(pgid) == 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

bool Reaped(pid_t pid) {
  int status;
  return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

TEST(ProcessRun, OutcomesAndErrorTexts) {
  sys::TempDirectory tmp;
  ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "proc-test-", tmp));
  std::string not_executable = sys::JoinPath(tmp.path(), "data.txt");
  ASSERT_FALSE(sys::WriteFileAtomic(not_executable, "x", 0644));

  struct Case {
    std::string name;
    Options options;
    std::string out;
    std::string err;
    int exit_code;
    int signal;
    bool started;
    std::string error;  // empty: success
  };
  Options missing_dir = Sh("true");
  missing_dir.dir = sys::JoinPath(tmp.path(), "nope");
  Options bad_env = Prog("true");
  bad_env.extra_env = {{"A=B", "c"}};
  std::vector<Case> cases = {
      {"success keeps output untrimmed", Sh("printf '  a\\n\\n'; echo note >&2"), "  a\n\n", "note\n", 0, 0, true, ""},
      {"stdin reads end of file", Prog("cat"), "", "", 0, 0, true, ""},
      {"non-zero exit", Sh("echo partial; echo boom >&2; exit 2"), "partial\n", "boom\n", 2, 0, true, "exit status 2"},
      {"ended by a signal", Sh("kill -KILL $$"), "", "", -1, SIGKILL, true, "signal: killed"},
      {"program not on PATH", Prog("no-such-program-tw1"), "", "", -1, 0, false,
       "exec: \"no-such-program-tw1\": executable file not found in $PATH"},
      {"path that does not exist", Prog("/nonexistent/prog"), "", "", -1, 0, false,
       "fork/exec /nonexistent/prog: no such file or directory"},
      {"path that is not executable", Prog(not_executable), "", "", -1, 0, false,
       "fork/exec " + not_executable + ": permission denied"},
      {"missing working directory", missing_dir, "", "", -1, 0, false,
       "chdir " + missing_dir.dir + ": no such file or directory"},
      {"no program", Prog(""), "", "", -1, 0, false, "exec: no command"},
      {"bad environment name", bad_env, "", "", -1, 0, false,
       "exec: invalid environment variable name \"A=B\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [r, err] = process::Run(context::Background(), c.options);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.signal, c.signal);
    EXPECT_EQ(r.started, c.started);
    EXPECT_EQ(err.Message(), c.error);
    if (c.started) {
      EXPECT_TRUE(Reaped(r.pid));
    }
  }
}

TEST(ProcessRun, StructuredErrors) {
  auto [r, err] = process::Run(context::Background(), Sh("exit 3"));
  const auto* exit_error = err.Get<ExitError>();
  ASSERT_NE(exit_error, nullptr);
  EXPECT_EQ(exit_error->ExitCode(), 3);
  EXPECT_EQ(exit_error->Signal(), 0);

  auto [r2, err2] = process::Run(context::Background(), Prog("no-such-program-tw1"));
  ASSERT_TRUE(err2.Is<NotFoundError>());
  EXPECT_EQ(err2.Get<NotFoundError>()->Name(), "no-such-program-tw1");
}

TEST(ProcessRun, RefusesProgramFoundOnlyRelativeToWorkingDirectory) {
  sys::TempDirectory tmp;
  ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "proc-test-", tmp));
  std::string script = sys::JoinPath(tmp.path(), "tw-dot-tool");
  ASSERT_FALSE(sys::WriteFileAtomic(script, "#!/bin/sh\necho ran\n", 0755));
  std::string old_path = std::getenv("PATH");
  std::string old_cwd = sys::WorkingDir();
  ASSERT_EQ(::chdir(tmp.path().c_str()), 0);
  ::setenv("PATH", ("." + std::string(":") + old_path).c_str(), 1);
  auto [r, err] = process::Run(context::Background(), Prog("tw-dot-tool"));
  ::setenv("PATH", old_path.c_str(), 1);
  ASSERT_EQ(::chdir(old_cwd.c_str()), 0);
  EXPECT_FALSE(r.started);
  EXPECT_EQ(err.Message(), "exec: \"tw-dot-tool\": cannot run executable found relative to current directory");
}

TEST(ProcessRun, LargeOutputOnBothPipesDoesNotDeadlock) {
  // stderr first: a runner that read stdout to the end before touching stderr
  // would block forever with the child stuck on a full stderr pipe.
  const int lines = 200000;
  Options o = Sh("seq 1 " + std::to_string(lines) + " >&2; head -c 3000000 /dev/zero");
  auto [r, err] = process::Run(context::Background(), o);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(r.out.size(), 3000000u);

  std::string all;
  for (int i = 1; i <= lines; ++i) all += std::to_string(i) + "\n";
  const std::size_t keep = kDefaultStderrKeep;
  ASSERT_GT(all.size(), 2 * keep);
  EXPECT_TRUE(r.err_truncated);
  std::string marker = "\n... [" + std::to_string(all.size() - 2 * keep) + " bytes omitted] ...\n";
  EXPECT_EQ(r.err, all.substr(0, keep) + marker + all.substr(all.size() - keep));
}

TEST(ProcessRun, StderrJustUnderTheLimitIsKeptWhole) {
  Options o = Sh("head -c 2000 /dev/zero | tr '\\0' e >&2");
  o.stderr_keep = 1000;
  auto [r, err] = process::Run(context::Background(), o);
  ASSERT_FALSE(err);
  EXPECT_FALSE(r.err_truncated);
  EXPECT_EQ(r.err, std::string(2000, 'e'));

  o = Sh("head -c 2001 /dev/zero | tr '\\0' e >&2");
  o.stderr_keep = 1000;
  auto [r2, err2] = process::Run(context::Background(), o);
  EXPECT_TRUE(r2.err_truncated);
  EXPECT_EQ(r2.err, std::string(1000, 'e') + "\n... [1 bytes omitted] ...\n" + std::string(1000, 'e'));
}

TEST(ProcessRun, EnvironmentIsInheritedAndExtraEntriesWin) {
  ::setenv("TW_PROC_INHERITED", "kept", 1);
  ::setenv("TW_PROC_OVERRIDE", "old", 1);
  Options o = Sh("echo \"$TW_PROC_INHERITED $TW_PROC_OVERRIDE $TW_PROC_NEW\"; env | grep -c '^TW_PROC_OVERRIDE='");
  auto [plain, err] = process::Run(context::Background(), o);
  ASSERT_FALSE(err);
  EXPECT_EQ(plain.out, "kept old \n1\n");

  o.extra_env = {{"TW_PROC_OVERRIDE", "first"}, {"TW_PROC_NEW", "n"}, {"TW_PROC_OVERRIDE", "last"}};
  auto [merged, err2] = process::Run(context::Background(), o);
  ASSERT_FALSE(err2);
  EXPECT_EQ(merged.out, "kept last n\n1\n");
  ::unsetenv("TW_PROC_INHERITED");
  ::unsetenv("TW_PROC_OVERRIDE");
}

TEST(MergeEnvironment, OneEntryPerNameLastWinsFirstPositionKept) {
  std::vector<std::string> base_entries = {"A=1", "B=2", "A=3", "NOEQUALS"};
  std::vector<char*> base;
  for (auto& e : base_entries) base.push_back(e.data());
  base.push_back(nullptr);
  EXPECT_EQ(MergeEnvironment(base.data(), {{"B", "x"}, {"C", ""}, {"B", "y=z"}}),
            (std::vector<std::string>{"A=3", "B=y=z", "NOEQUALS", "C="}));
  EXPECT_EQ(MergeEnvironment(nullptr, {{"A", "1"}}), (std::vector<std::string>{"A=1"}));
}

TEST(ProcessRun, WorkingDirectory) {
  sys::TempDirectory tmp;
  ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "proc-test-", tmp));
  Options o = Sh("pwd -P");
  o.dir = tmp.path();
  auto [r, err] = process::Run(context::Background(), o);
  ASSERT_FALSE(err);
  char* real = ::realpath(tmp.path().c_str(), nullptr);
  EXPECT_EQ(r.out, std::string(real) + "\n");
  std::free(real);
}

TEST(ProcessRun, ChildGetsDefaultSignalsAndItsOwnGroup) {
  // Put this thread in the state the program runs in: INT/TERM blocked, PIPE ignored.
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGINT);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  auto old_pipe = std::signal(SIGPIPE, SIG_IGN);
  auto [r, err] = process::Run(context::Background(), Prog("cat", {"/proc/self/status", "/proc/self/stat"}));
  std::signal(SIGPIPE, old_pipe);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ASSERT_FALSE(err) << err.Message();

  auto field = [&](const std::string& name) {
    auto at = r.out.find("\n" + name + ":\t");
    return at == std::string::npos ? ~0ull : std::stoull(r.out.substr(at + name.size() + 3, 16), nullptr, 16);
  };
  auto bit = [](int sig) { return 1ull << (sig - 1); };
  EXPECT_EQ(field("SigBlk"), 0u);
  EXPECT_EQ(field("SigIgn") & (bit(SIGINT) | bit(SIGTERM) | bit(SIGPIPE)), 0u);
  // /proc/self/stat: "pid (comm) state ppid pgrp ..."
  std::istringstream stat(r.out.substr(r.out.rfind(')') + 2));
  char state;
  long ppid, pgrp;
  stat >> state >> ppid >> pgrp;
  EXPECT_EQ(pgrp, r.pid);
}

TEST(ProcessRun, CancellationStopsTheWholeGroupPromptly) {
  auto [ctx, cancel] = context::WithCancel(context::Background());
  std::thread canceller([&] {
    std::this_thread::sleep_for(150ms);
    cancel();
  });
  auto start = Clock::now();
  // The grandchild ignores SIGTERM and survives the first signal; it must
  // still be gone when the call returns.
  auto [r, err] = process::Run(ctx, Sh("(trap '' TERM; sleep 30) & sleep 30"));
  canceller.join();
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(errors::Is(err, context::Canceled())) << err.Message();
  EXPECT_EQ(err.Message(), "context canceled");
  EXPECT_TRUE(r.started);
  EXPECT_EQ(r.signal, SIGTERM);
  EXPECT_EQ(r.exit_code, -1);
  EXPECT_TRUE(Reaped(r.pid));
  EXPECT_TRUE(GroupGone(r.pid));
}

TEST(ProcessRun, ChildIgnoringTermIsKilledAfterGrace) {
  Options o = Sh("trap '' TERM; sleep 30 & wait; sleep 30");
  o.timeout = 150ms;
  auto start = Clock::now();
  auto [r, err] = process::Run(context::Background(), o);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_TRUE(errors::Is(err, context::DeadlineExceeded())) << err.Message();
  EXPECT_EQ(r.signal, SIGKILL);
  EXPECT_TRUE(Reaped(r.pid));
  EXPECT_TRUE(GroupGone(r.pid));
}

TEST(ProcessRun, ContextEndedBeforeStartRunsNothing) {
  auto [ctx, cancel] = context::WithCancel(context::Background());
  cancel();
  auto [r, err] = process::Run(ctx, Sh("echo should-not-run"));
  EXPECT_TRUE(errors::Is(err, context::Canceled()));
  EXPECT_FALSE(r.started);
  EXPECT_EQ(r.out, "");
}

TEST(ProcessRun, GrandchildHoldingThePipeDoesNotHangTheCall) {
  auto start = Clock::now();
  auto [r, err] = process::Run(context::Background(), Sh("sleep 30 & echo hi"));
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(r.out, "hi\n");
  // The background sleep was left alone (the child exited normally); clean it up.
  EXPECT_GT(LiveMembers(r.pid), 0);
  ::kill(-r.pid, SIGKILL);
  EXPECT_TRUE(GroupGone(r.pid));
}

TEST(ProcessRun, ConcurrentCallsKeepTheirOwnOutput) {
  std::vector<std::thread> threads;
  std::vector<std::string> outs(6);
  for (int i = 0; i < 6; ++i) {
    threads.emplace_back([i, &outs] {
      auto [r, err] = process::Run(context::Background(), Sh("echo " + std::to_string(i) + "; sleep 0.1"));
      outs[i] = err ? err.Message() : r.out;
    });
  }
  for (auto& t : threads) t.join();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(outs[i], std::to_string(i) + "\n");
}

TEST(ProcessRunInteractive, SharesOurGroupAndIsStoppedOnTimeout) {
  sys::TempDirectory tmp;
  ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "proc-test-", tmp));
  std::string file = sys::JoinPath(tmp.path(), "pgrp");
  Options o = Sh("cut -d' ' -f5 /proc/$$/stat > " + file + "; exit 3");
  auto [r, err] = process::RunInteractive(context::Background(), o);
  EXPECT_EQ(err.Message(), "exit status 3");
  EXPECT_EQ(r.exit_code, 3);
  std::string pgrp;
  ASSERT_FALSE(sys::ReadFile(file, pgrp));
  EXPECT_EQ(pgrp, std::to_string(::getpgrp()) + "\n");

  // exec: the sleep itself must be our direct child, since only the child is
  // signalled in this mode and a leftover sleep would hold our stdout.
  Options slow = Sh("trap '' TERM; exec sleep 30");
  slow.timeout = 100ms;
  auto start = Clock::now();
  auto [r2, err2] = process::RunInteractive(context::Background(), slow);
  EXPECT_LT(Clock::now() - start, 5s);
  EXPECT_EQ(err2.Message(), "context deadline exceeded");
  EXPECT_EQ(r2.signal, SIGKILL);
  EXPECT_TRUE(Reaped(r2.pid));
}

// Polls (bounded) until pred holds.
template <class Pred>
bool Eventually(Pred pred) {
  for (auto until = Clock::now() + 10s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
    if (pred()) return true;
  }
  return pred();
}

TEST(ProcessRunInteractive, InItsOwnGroupSignalsAndStopsReachEverythingItStarted) {
  sys::TempDirectory tmp;
  ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "proc-test-", tmp));
  auto path = [&](const char* name) { return sys::JoinPath(tmp.path(), name); };
  // A helper that shrugs off SIGTERM, standard input read to its end, the
  // interrupts it gets noted, then a wait until stopped.
  Options o = Sh("cd " + tmp.path() + "; cut -d' ' -f5 /proc/$$/stat > pgrp; (trap '' TERM INT; exec sleep 30) & "
                 "echo $! > helper; if read line; then echo line > stdin; else echo eof > stdin; fi; "
                 "trap 'echo INT >> sigs' INT; touch ready; while :; do sleep 0.05; done");
  o.own_group = true;
  pid_t started = -1;
  o.on_start = [&](pid_t pid) { started = pid; };
  auto [ctx, cancel] = context::WithCancel(context::Background());
  std::thread driver([&] {
    EXPECT_TRUE(Eventually([&] { return sys::Exists(path("ready")); }));
    EXPECT_TRUE(SignalChild(started, SIGINT));
    EXPECT_TRUE(Eventually([&] { return sys::Exists(path("sigs")); })) << "the interrupt reached it";
    cancel();
  });
  auto [r, err] = process::RunInteractive(ctx, o);
  driver.join();
  EXPECT_EQ(err.Message(), "context canceled");
  EXPECT_EQ(r.pid, started);
  std::string pgrp, in, helper;
  ASSERT_FALSE(sys::ReadFile(path("pgrp"), pgrp));
  EXPECT_EQ(pgrp, std::to_string(started) + "\n") << "it leads a group of its own";
  ASSERT_FALSE(sys::ReadFile(path("stdin"), in));
  EXPECT_EQ(in, "eof\n") << "standard input is not the terminal's";
  ASSERT_FALSE(sys::ReadFile(path("helper"), helper));
  const pid_t helperPid = std::stoi(helper);
  EXPECT_TRUE(Eventually([&] { return ::kill(helperPid, 0) != 0; })) << "the helper that ignores SIGTERM was killed";
  EXPECT_FALSE(SignalChild(started, SIGINT)) << "a reaped child is never signalled";
}

// Waits (bounded) until n children of ours are registered as running.
bool RunningCountReaches(int n) {
  auto until = Clock::now() + 10s;
  while (Clock::now() < until) {
    if (RunningChildCount() == n) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

// Waits (bounded) until path has content: the child has reached its hold point.
bool FileAppears(const std::string& path) {
  auto until = Clock::now() + 10s;
  while (Clock::now() < until) {
    std::string text;
    if (!sys::ReadFile(path, text) && !text.empty()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST(KillRunningChildren, KillsEveryRunningChildEvenOneIgnoringTerm) {
  sys::TempDirectory tmp;
  ASSERT_FALSE(sys::TempDirectory::Create(sys::TempDir(), "proc-kill-", tmp));
  ASSERT_EQ(RunningChildCount(), 0);
  // Two captured children whose whole group shrugs off SIGTERM (one also has
  // a grandchild), and an interactive one on our own terminal: nothing ends
  // them but SIGKILL, and their context never ends. Each writes its pid when
  // it is ready.
  const std::string ready[3] = {sys::JoinPath(tmp.path(), "a"), sys::JoinPath(tmp.path(), "b"),
                                sys::JoinPath(tmp.path(), "c")};
  Options a = Sh("trap '' TERM; echo $$ > " + ready[0] + "; while :; do sleep 1; done");
  Options b = Sh("trap '' TERM; (trap '' TERM; sleep 600) & echo $$ > " + ready[1] + "; wait; sleep 600");
  Options c = Sh("trap '' TERM; echo $$ > " + ready[2] + "; exec sleep 600");
  for (Options* o : {&a, &b, &c}) o->kill_grace = 600s;
  Result results[3];
  Error errs[3];
  std::vector<std::thread> threads;
  // Should the registry fail, the children are killed here instead of
  // keeping this test (and its threads) waiting for ten minutes.
  struct SafetyNet {
    const std::string* ready;
    std::vector<std::thread>& threads;
    ~SafetyNet() {
      for (int i = 0; i < 3; ++i) {
        std::string pid;
        if (sys::ReadFile(ready[i], pid) || pid.empty()) continue;
        int n = std::atoi(pid.c_str());
        if (n > 0) ::kill(i < 2 ? -n : n, SIGKILL);
      }
      for (auto& t : threads) t.join();
    }
  } net{ready, threads};
  threads.emplace_back([&] { std::tie(results[0], errs[0]) = process::Run(context::Background(), a); });
  threads.emplace_back([&] { std::tie(results[1], errs[1]) = process::Run(context::Background(), b); });
  threads.emplace_back([&] { std::tie(results[2], errs[2]) = process::RunInteractive(context::Background(), c); });
  ASSERT_TRUE(FileAppears(ready[0]) && FileAppears(ready[1]) && FileAppears(ready[2]));
  ASSERT_TRUE(RunningCountReaches(3));

  EXPECT_EQ(KillRunningChildren(), 3);
  ASSERT_TRUE(RunningCountReaches(0));
  for (auto& t : threads) t.join();
  threads.clear();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(errs[i].Message(), "signal: killed") << i;
    EXPECT_EQ(results[i].signal, SIGKILL) << i;
    EXPECT_TRUE(Reaped(results[i].pid)) << i;
  }
  // The grandchild went with its group.
  EXPECT_TRUE(GroupGone(results[0].pid));
  EXPECT_TRUE(GroupGone(results[1].pid));
  EXPECT_EQ(RunningChildCount(), 0);

  // A child that is done is no longer there to be killed, and later children still start.
  auto [r, err] = process::Run(context::Background(), Sh("exit 0"));
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(KillRunningChildren(), 0);
}

// After a stopping kill nothing starts: exits 0 when both modes refuse.
[[noreturn]] void StopThenTryToStart() {
  KillRunningChildren(Spawning::Stop);
  auto [r, err] = process::Run(context::Background(), Sh("exit 0"));
  auto [r2, err2] = process::RunInteractive(context::Background(), Sh("exit 0"));
  bool refused = err.Message() == "exec: the program is exiting" && !r.started &&
                 err2.Message() == "exec: the program is exiting" && !r2.started;
  std::_Exit(refused ? 0 : 1);
}

TEST(KillRunningChildrenDeathTest, StoppingRefusesLaterChildren) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Runs in a forked copy of this test, so this process can go on spawning.
  EXPECT_EXIT(StopThenTryToStart(), ::testing::ExitedWithCode(0), "");
}

// The race of a second Ctrl-C, made certain: a forced-exit action after the
// registry's pauses 200 ms between the kill and the end of the process, a
// span in which the thread running the child would reap it and return. The
// registry stays locked until the process ends, so the run never returns and
// the status is the forced exit's.
void PauseAfterTheKill() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

[[noreturn]] void SecondSignalWhileAChildRuns() {
  sys::StartSignalWatcher();
  sys::TempDirectory tmp;
  if (sys::TempDirectory::Create(sys::TempDir(), "proc-forced-", tmp)) std::_Exit(3);
  const std::string ready = sys::JoinPath(tmp.path(), "ready");
  std::thread signaller([ready] {
    // The child says when it ignores SIGTERM: a SIGTERM that came before its
    // trap would end it, and the run would return for that reason instead.
    // The registry's action is added when the first child starts; ours
    // comes after it.
    if (!FileAppears(ready)) std::_Exit(2);
    sys::AddForcedExitAction(&PauseAfterTheKill);
    ::kill(::getpid(), SIGINT);  // cancels the run: SIGTERM, which the child ignores
    if (!context::Background().WaitFor(std::chrono::seconds(10))) std::_Exit(2);
    ::kill(::getpid(), SIGINT);  // the forced exit
  });
  signaller.detach();
  Options o = Sh("trap '' TERM; echo ready > " + ready + "; while :; do sleep 1; done");
  o.kill_grace = std::chrono::seconds(30);
  process::Run(context::Background(), o);
  std::_Exit(1);  // the run returned: its command would carry on and end with its own status
}

// main's own way out, once the forced exit has begun, waits for it.
[[noreturn]] void MainEndsDuringTheForcedExit() {
  sys::StartSignalWatcher();
  static std::atomic<bool> begun{false};
  sys::EmergencyHook hook([] { begun = true; });
  sys::AddForcedExitAction(&PauseAfterTheKill);
  ::kill(::getpid(), SIGTERM);
  // Signals of one kind do not queue: the second is sent once the first is taken.
  if (!context::Background().WaitFor(std::chrono::seconds(10))) std::_Exit(2);
  ::kill(::getpid(), SIGTERM);
  while (!begun) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::_Exit(sys::FinishProcess(0));
}

TEST(ForcedExitDeathTest, TheSecondSignalDecidesTheStatusWhateverTheCommandDoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(SecondSignalWhileAChildRuns(), ::testing::ExitedWithCode(130), "");
  EXPECT_EXIT(MainEndsDuringTheForcedExit(), ::testing::ExitedWithCode(130), "");
}

TEST(SignalName, ReadsLikeErrorTexts) {
  EXPECT_EQ(SignalName(SIGKILL), "killed");
  EXPECT_EQ(SignalName(SIGTERM), "terminated");
  EXPECT_EQ(SignalName(SIGINT), "interrupt");
  EXPECT_EQ(ExitError(-1, SIGSEGV, true).Message(), "signal: segmentation fault (core dumped)");
}

}  // namespace
}  // namespace platform::process
