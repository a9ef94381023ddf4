#include "platform/sys/signals.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/context/context.h"

namespace platform::sys {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until flag is set.
bool Await(const std::atomic<int>& flag) {
  for (int i = 0; i < 1000 && flag.load() == 0; ++i) std::this_thread::sleep_for(5ms);
  return flag.load() != 0;
}

// In a child process: the watcher, a scope that claims signals, a hang-up
// (the first signal: the scope's), then an interrupt, which must end the
// process with status 130 even though the scope is still held.
void ScopeGetsOneSignalTheNextEndsTheProcess() {
  StartSignalWatcher();
  std::atomic<int> got{0};
  std::atomic<int> calls{0};
  InterruptScope scope([&](int sig) {
    ++calls;
    got = sig;
  });
  EmergencyHook hook([&] { std::fprintf(stderr, "forced exit after %d call(s) for signal %d\n", calls.load(), got.load()); });
  ::kill(::getpid(), SIGHUP);
  if (!Await(got)) std::exit(2);
  ::kill(::getpid(), SIGINT);
  std::this_thread::sleep_for(10s);
  std::exit(3);  // the second signal did not end the process
}

// Without a scope the first signal cancels the root context (the command
// unwinds calmly) and the second ends the process.
void FirstCancelsTheRootSecondEndsTheProcess() {
  StartSignalWatcher();
  ::kill(::getpid(), SIGTERM);
  if (!context::Background().WaitFor(10s)) std::exit(2);
  std::fprintf(stderr, "root cancelled\n");
  ::kill(::getpid(), SIGTERM);
  std::this_thread::sleep_for(10s);
  std::exit(3);
}

TEST(SignalWatcherDeathTest, AScopeGetsTheFirstSignalOnlyTheSecondIsAlwaysAForcedExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ScopeGetsOneSignalTheNextEndsTheProcess(), ::testing::ExitedWithCode(130),
              "forced exit after 1 call\\(s\\) for signal 1\n");
  EXPECT_EXIT(FirstCancelsTheRootSecondEndsTheProcess(), ::testing::ExitedWithCode(130), "root cancelled\n");
}

}  // namespace
}  // namespace platform::sys
