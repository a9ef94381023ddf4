#include "platform/sys/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/context/context.h"

namespace platform::sys {

namespace {

std::mutex mu;
std::map<unsigned long, std::function<void(int)>> scopes;  // newest = largest id
std::map<unsigned long, std::function<void()>> hooks;
std::vector<void (*)()> forced_exit_actions;
std::vector<void (*)()> forced_exit_cleanups;
unsigned long next_id = 1;
// Signals received so far: only the first is anyone's to handle.
int received = 0;
// The scope whose handler is running right now (0: none), so that a scope
// going away waits for its own handler instead of leaving it running.
unsigned long running_scope = 0;
std::condition_variable running_done;
std::thread::id watcher_thread;

// Who ends the process: nobody yet, main with the command's own status, or
// the forced exit with 130. Whichever claims it first decides; the other
// never ends the process in its place.
enum class Ending { None, Main, Forced };
std::atomic<Ending> ending{Ending::None};

void ForcedExit();

void Dispatch(int sig) {
  std::function<void(int)> handler;
  bool first;
  {
    std::lock_guard lock(mu);
    first = ++received == 1;
    if (first && !scopes.empty()) {
      handler = scopes.rbegin()->second;
      running_scope = scopes.rbegin()->first;
    }
  }
  if (!first) {
    ForcedExit();
    return;
  }
  if (handler) {
    handler(sig);
    {
      std::lock_guard lock(mu);
      running_scope = 0;
    }
    running_done.notify_all();
    return;
  }
  context::CancelBackground();
}

// Ends the process with status 130, unless main has already claimed the
// exit: then the command has unwound and main is ending the process with the
// status it earned, and this signal comes too late to change it.
void ForcedExit() {
  Ending expected = Ending::None;
  if (!ending.compare_exchange_strong(expected, Ending::Forced)) return;
  std::map<unsigned long, std::function<void()>> to_run;
  std::vector<void (*)()> actions;
  {
    std::lock_guard lock(mu);
    to_run = hooks;
    actions = forced_exit_actions;
    actions.insert(actions.end(), forced_exit_cleanups.begin(), forced_exit_cleanups.end());
  }
  for (auto& [id, hook] : to_run) hook();
  // The command may still be running on other threads and about to print
  // how it ended ("completed", "cancelled"): it did not end that way, so
  // nothing more of it reaches the user. The hooks above have had their say.
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  // Children that ignore SIGTERM (or have not yet been stopped) would
  // otherwise outlive us, re-parented to init.
  for (auto action : actions) action();
  ::_exit(130);
}

}  // namespace

void StartSignalWatcher() {
  static std::once_flag once;
  std::call_once(once, [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A closed terminal must not end us on the spot either: the same calm
    // unwinding (and clean-up) as for Ctrl-C.
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::thread([set] {
      {
        std::lock_guard lock(mu);
        watcher_thread = std::this_thread::get_id();
      }
      for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) == 0) Dispatch(sig);
      }
    }).detach();
  });
}

InterruptScope::InterruptScope(std::function<void(int)> handler) {
  std::lock_guard lock(mu);
  id_ = next_id++;
  scopes.emplace(id_, std::move(handler));
}

InterruptScope::~InterruptScope() {
  std::unique_lock lock(mu);
  scopes.erase(id_);
  // A handler may drop its own scope; only other threads wait for it.
  if (std::this_thread::get_id() != watcher_thread) {
    running_done.wait(lock, [this] { return running_scope != id_; });
  }
}

EmergencyHook::EmergencyHook(std::function<void()> hook) {
  std::lock_guard lock(mu);
  id_ = next_id++;
  hooks.emplace(id_, std::move(hook));
}

EmergencyHook::~EmergencyHook() {
  std::lock_guard lock(mu);
  hooks.erase(id_);
}

int FinishProcess(int status) {
  Ending expected = Ending::None;
  if (ending.compare_exchange_strong(expected, Ending::Main) || expected == Ending::Main) return status;
  // The forced exit has begun on the watcher thread and ends the process
  // with 130; returning would race it with this status.
  for (;;) ::pause();
}

namespace {
void AddOnce(std::vector<void (*)()>& list, void (*fn)()) {
  std::lock_guard lock(mu);
  for (auto existing : list) {
    if (existing == fn) return;
  }
  list.push_back(fn);
}
}  // namespace

void AddForcedExitAction(void (*action)()) { AddOnce(forced_exit_actions, action); }

void AddForcedExitCleanup(void (*cleanup)()) { AddOnce(forced_exit_cleanups, cleanup); }

}  // namespace platform::sys
